// Op tables, constructors, op lifetime, context propagation and constant folding.
#include <vector>

#include "op_fixture.h"

// Checks the op tables first by reading their entries, then the functions that build, null, free,
// fold and set the context of op trees. The tree tests use the OpTest fixture for a pad and mix
// real constructors with rawop and stateop, which skip the check functions, so that a tree has
// exactly the shape under test. Cases that may end the process run in a child, and their exit
// status or stderr text is compared. Trees are freed by the test that built them, while changed
// globals go back through TearDown, TableSwap or the test itself.
TEST(OpTables, EntriesComeFromTheDataFile) {
    EXPECT_EQ(ZV_maxo, 366);
    EXPECT_STREQ(ZV_op_desc[OP_SASSIGN], "scalar assignment");
    EXPECT_STREQ(ZV_op_name[OP_CUSTOM], "custom");
    EXPECT_STREQ(ZV_op_desc[OP_DOFILE], "do \"file\"");
    EXPECT_STREQ(ZV_op_desc[OP_BACKTICK], "quoted execution (``, qx)");
    // Shared run functions and the ops that must never run.
    EXPECT_EQ(ZV_ppaddr[OP_SGT], ZV_ppaddr[OP_SLE]);
    EXPECT_EQ(ZV_ppaddr[OP_KEYS], (Zorv_ppaddr_t)Zorv_do_kv);
    EXPECT_EQ(ZV_ppaddr[OP_PADANY], (Zorv_ppaddr_t)Zorv_unimplemented_op);
    EXPECT_EQ(ZV_ppaddr[OP_CONST], (Zorv_ppaddr_t)Zorv_pp_const);
    EXPECT_EQ(ZV_check[OP_STRINGIFY], (Zorv_check_t)Zorv_ck_fun);
    // Descriptors: flags, class and operand fields.
    EXPECT_EQ(ZV_opargs[OP_JOIN] & 0x1ff, (U32)(OA_MARK | OA_RETSCALAR | OA_TARGET));
    EXPECT_EQ(ZV_opargs[OP_JOIN] & OA_CLASS_MASK, (U32)OA_LISTOP);
    // Operand kinds are packed four bits each above OASHIFT, the first operand lowest: join's
    // scalar sits in bits 0 to 3 and its list in bits 4 to 7.
    EXPECT_EQ(ZV_opargs[OP_JOIN] >> OASHIFT, (U32)(OA_SCALAR | OA_LIST << 4));
    EXPECT_EQ(ZV_opargs[OP_SUBSTR] >> OASHIFT,
              (U32)(1 | 1 << 4 | (1 | OA_OPTIONAL) << 8 | (1 | OA_OPTIONAL) << 12));
    // The extra shift of 16 drops four operands of four bits each, so what remains is the fifth,
    // and it must not have been cut off at the top of the word.
    EXPECT_EQ(ZV_opargs[OP_MSGRCV] >> (OASHIFT + 16), 1u); // a fifth operand still fits
    EXPECT_EQ(ZV_opargs[OP_ADD] & (OA_FOLDCONST | OA_OTHERINT), (U32)(OA_FOLDCONST | OA_OTHERINT));
}

// One op is changed step by step. op_private keeps its OP_TRANS bit when the type becomes OP_NULL,
// which shows that the bit counts for the translation op alone; for a nulled op, OPf_KIDS chooses
// between the two classes.
TEST(OpTables, ClassOfAnOpFollowsItsBits) {
    OP o{};
    o.op_type = OP_TRANS;
    EXPECT_EQ(OP_CLASS(&o), (U32)OA_PVOP);
    o.op_private = OPpTRANS_TO_UTF;
    EXPECT_EQ(OP_CLASS(&o), (U32)OA_SVOP);
    o.op_type = OP_NULL;
    EXPECT_EQ(OP_CLASS(&o), (U32)OA_BASEOP);
    o.op_flags = OPf_KIDS;
    EXPECT_EQ(OP_CLASS(&o), (U32)OA_UNOP);
}

namespace {
void run_padany(void *) {
    OP o{};
    o.op_type = OP_PADANY;
    // The panic text takes the op's name and number from ZV_op, so it has to be set before the
    // direct call.
    ZV_op = &o;
    Zorv_unimplemented_op();
}
} // namespace

// Every op has its run function now; an op that must never run still panics.
TEST_F(OpTest, OpsThatNeverRunPanic) {
    ChildResult r = run_in_child(run_padany, nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "panic: unimplemented op padany (#12) called.\n");
}

TEST_F(OpTest, UnaryConstructorSuppliesItsChild) {
    OP *o = Zorv_newUNOP(OP_SCALAR, 0, nullptr); // ck_fun passes a stub
    ASSERT_EQ(o->op_type, OP_SCALAR);
    EXPECT_EQ(o->op_flags & OPf_KIDS, OPf_KIDS);
    EXPECT_EQ(o->op_private & 3, 1);
    EXPECT_EQ(cUNOPx(o)->op_first->op_type, OP_STUB);
    Zorv_op_free(o);

    // A list-taking unary op gets its child as a nulled list behind a pushmark.
    TableSwap<Zorv_check_t> ck(&ZV_check[OP_REFGEN], Zorv_ck_null);
    // With the check function swapped for Zorv_ck_null, the op stays as the constructor built it.
    // The swap lasts to the end of the test, so it also covers the free below.
    o = Zorv_newUNOP(OP_REFGEN, 0, strconst("x"));
    OP *list = cUNOPx(o)->op_first;
    EXPECT_EQ(list->op_type, OP_NULL);
    // Nulling stores the former type in op_targ, which is how a nulled list can still be told from
    // other nulled ops.
    EXPECT_EQ(list->op_targ, (PADOFFSET)OP_LIST);
    EXPECT_EQ(cLISTOPx(list)->op_first->op_type, OP_PUSHMARK);
    EXPECT_EQ(cLISTOPx(list)->op_first->op_sibling->op_type, OP_CONST);
    Zorv_op_free(o);
}

TEST_F(OpTest, ListBuilders) {
    // A list written in parentheses is not extended but wrapped.
    OP *l = Zorv_newLISTOP(OP_LIST, 0, strconst("a"), nullptr);
    EXPECT_EQ(cLISTOPx(l)->op_first->op_type, OP_PUSHMARK);
    l->op_flags |= OPf_PARENS;
    // The parentheses flag forces a new list, giving pushmark, l, "b". From here on l belongs to
    // outer and is freed with it.
    OP *outer = Zorv_append_elem(OP_LIST, l, strconst("b"));
    EXPECT_NE(outer, l);
    EXPECT_EQ(cLISTOPx(outer)->op_first->op_sibling, l);
    l->op_flags &= ~OPf_PARENS;
    // With the flag cleared the same call extends l in place and returns it. The new kid is then
    // released through outer, of which l is still a part.
    EXPECT_EQ(Zorv_append_elem(OP_LIST, l, strconst("c")), l);
    EXPECT_EQ(cLISTOPx(l)->op_last->op_type, OP_CONST);
    Zorv_op_free(outer);

    // Prepending to an empty list keeps its last kid right.
    OP *empty = Zorv_newLISTOP(OP_LIST, 0, nullptr, nullptr);
    OP *k = strconst("k");
    // The kid goes in behind the pushmark. As nothing followed the pushmark, op_last has to move
    // to k as well, or the append below would link the second list at the wrong place.
    EXPECT_EQ(Zorv_prepend_elem(OP_LIST, k, empty), empty);
    EXPECT_EQ(cLISTOPx(empty)->op_first->op_sibling, k);
    EXPECT_EQ(cLISTOPx(empty)->op_last, k);

    // Joining two lists takes the second's kids, its pushmark included.
    OP *second = Zorv_newLISTOP(OP_LIST, 0, strconst("z"), nullptr);
    // z is fetched before the join because second gives up its kids there and is not used again;
    // freeing empty releases the joined kids.
    OP *z = cLISTOPx(second)->op_last;
    EXPECT_EQ(Zorv_append_list(OP_LIST, empty, second), empty);
    EXPECT_EQ(k->op_sibling->op_type, OP_PUSHMARK);
    EXPECT_EQ(cLISTOPx(empty)->op_last, z);
    Zorv_op_free(empty);
}

TEST_F(OpTest, NullingKeepsTheOldTypeAndFreeingReleasesStatements) {
    OP *o = strconst("gone");
    Zorv_op_null(o);
    EXPECT_EQ(o->op_type, OP_NULL);
    EXPECT_EQ(o->op_targ, (PADOFFSET)OP_CONST);
    EXPECT_EQ(o->op_ppaddr, ZV_ppaddr[OP_NULL]);
    EXPECT_EQ(cSVOPx(o)->op_sv, nullptr);
    Zorv_op_free(o);

    // A nulled statement still frees its statement data.
    COP *cop = (COP *)stateop();
    // A bitfield of one byte takes the place of the WARNINGS_STD marker, so the statement now owns
    // memory that freeing has to release.
    cop->cop_warnings = Zorv_new_warnings_bitfield(WARNINGS_STD, "\x55", 1);
    Zorv_op_null((OP *)cop);
    Zorv_op_free((OP *)cop); // the sanitizer would report the bitfield
}

TEST_F(OpTest, SharedRootSurvivesOneFree) {
    OP *root = Zorv_newLISTOP(OP_LEAVE, 0, Zorv_newOP(OP_ENTER, 0), strconst("x"));
    root->op_private |= OPpREFCOUNTED;
    // For a root marked OPpREFCOUNTED, op_targ is the reference count. The first free takes it
    // from 2 to 1 and touches no kid; the second reaches zero and frees the tree.
    root->op_targ = 2;
    std::vector<OP *> freed;
    // The hook is a plain function pointer, so its lambda cannot capture the local vector and
    // reaches it through this static pointer. The hook must be removed before the vector goes out
    // of scope.
    static std::vector<OP *> *seen;
    seen = &freed;
    ZV_opfreehook = [](OP *o) { seen->push_back(o); };
    Zorv_op_free(root);
    EXPECT_TRUE(freed.empty());
    EXPECT_EQ(root->op_targ, 1u);
    EXPECT_EQ(cLISTOPx(root)->op_first->op_type, OP_ENTER);
    Zorv_op_free(root);
    ZV_opfreehook = nullptr;
    // The three are the OP_LEAVE root, its OP_ENTER and the constant.
    EXPECT_EQ(freed.size(), 3u);
}

TEST_F(OpTest, LatefreeOnlyClears) {
    OP *o = strconst("v");
    // With op_latefree set, freeing releases what the op holds but keeps its memory, so the fields
    // can still be read. Clearing the flag lets the second free release the op itself.
    o->op_latefree = 1;
    Zorv_op_free(o);
    EXPECT_EQ(o->op_latefreed, 1);
    EXPECT_EQ(cSVOPx(o)->op_sv, nullptr);
    o->op_latefree = 0;
    Zorv_op_free(o);
}

TEST_F(OpTest, TargetsComeFromThePadAndGoBack) {
    OP *s1 = Zorv_convert(OP_STRINGIFY, 0, rawop(OP_PADSV, 0));
    OP *s2 = Zorv_convert(OP_STRINGIFY, 0, rawop(OP_PADSV, 0));
    ASSERT_EQ(s1->op_type, OP_STRINGIFY); // not folded: a variable
    const PADOFFSET t = s1->op_targ;
    ASSERT_NE(t, 0u);
    // Both ops are alive, so they may not share a target, and the second gets the next pad slot.
    EXPECT_EQ(s2->op_targ, t + 1);
    SV *slot = PAD_SV(t);
    EXPECT_TRUE(SvFLAGS(slot) & SVs_PADTMP);
    Zorv_op_free(s1);
    EXPECT_FALSE(SvFLAGS(slot) & SVs_PADTMP);
    // Freeing s1 took the temporary mark off its slot but left the SV in the pad. The next request
    // reuses both: if t were 1 and s2 held 2, it would get 1 again with the same SV.
    EXPECT_EQ(Zorv_pad_alloc(OP_NULL, SVs_PADTMP), t);
    EXPECT_EQ(PAD_SV(t), slot);
    Zorv_op_free(s2);
}

namespace {
void mask_const(void *) {
    // The mask has one byte per op type, and a nonzero byte refuses that type as soon as an op of
    // it is constructed. It can live on the stack because the child ends in the refusal.
    U8 mask[OP_max] = {};
    mask[OP_CONST] = 1;
    ZV_op_mask = mask;
    Zorv_newSVOP(OP_CONST, 0, Zorv_newSViv(1));
}
} // namespace

TEST_F(OpTest, OpMaskRefusesTheType) {
    ChildResult r = run_in_child(mask_const, nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "'constant item' trapped by operation mask.\n");
}

TEST_F(OpTest, ConstantOfAStringifyFolds) {
    // Both the op and its operand are known now, so folding runs the stringify at compile time and
    // returns a constant op in its place.
    OP *o = Zorv_convert(OP_STRINGIFY, 0, constop(Zorv_newSViv(5)));
    ASSERT_EQ(o->op_type, OP_CONST);
    SV *sv = cSVOPx(o)->op_sv;
    EXPECT_STREQ(SvPVX(sv), "5");
    EXPECT_TRUE(SvREADONLY(sv));
    // The op holds the sole reference, so the result is no longer shared with a pad slot and goes
    // away with the op.
    EXPECT_EQ(SvREFCNT(sv), 1u);
    // The fold left no frame, scope or argument behind.
    EXPECT_EQ(cxstack_ix, -1);
    EXPECT_EQ(ZV_scopestack_ix, 0);
    EXPECT_EQ(ZV_stack_sp, ZV_stack_base);
    EXPECT_EQ(ZV_in_eval, 0);
    EXPECT_EQ(ZV_curcop, &ZV_compiling);
    Zorv_op_free(o);
}

namespace {
// These two replace the run function of stringify and cover both ways a fold is given up: the
// first leaves by a die that folding must catch, the second returns normally, so the fold must be
// dropped because of the warning alone.
OP *pp_dies() { Zorv_croak("Illegal division by zero"); }
OP *pp_warns() {
    Zorv_warner(ZORV_WARN_NUMERIC, "Argument isn't numeric");
    return ZV_op->op_next;
}
} // namespace

TEST_F(OpTest, FoldThatDiesOrWarnsLeavesTheTree) {
    for (Zorv_ppaddr_t run : {pp_dies, pp_warns}) {
        TableSwap<Zorv_ppaddr_t> pp(&ZV_ppaddr[OP_STRINGIFY], run);
        SV *hook = ZV_warnhook;
        OP *o = Zorv_convert(OP_STRINGIFY, 0, strconst("x"));
        ASSERT_EQ(o->op_type, OP_STRINGIFY);
        EXPECT_NE(o->op_next, nullptr); // the start of its subtree again
        EXPECT_EQ(cxstack_ix, -1);
        EXPECT_EQ(ZV_scopestack_ix, 0);
        EXPECT_EQ(ZV_in_eval, 0);
        EXPECT_EQ(ZV_warnhook, hook);
        // A die during the fold unwinds to a jump level set up for it. If ZV_top_env still pointed
        // there, the next die would jump into a function that has already returned.
        EXPECT_EQ(ZV_top_env, &ZV_start_env);
        Zorv_op_free(o);
    }
}

TEST_F(OpTest, FoldingStopsShortOfNonConstants) {
    // A bareword operand is not folded.
    OP *bare = strconst("foo");
    // This flag is what sets the operand apart from the foldable strings used above.
    bare->op_private |= OPpCONST_BARE;
    OP *o = Zorv_convert(OP_STRINGIFY, 0, bare);
    EXPECT_EQ(o->op_type, OP_STRINGIFY);
    Zorv_op_free(o);

    // use integer picks the integer variant even when nothing folds, but a
    // negated bareword stays a string negation.
    ZV_hints |= HINT_INTEGER;
    o = Zorv_newBINOP(OP_ADD, 0, rawop(OP_PADSV, 0), rawop(OP_PADSV, 0));
    EXPECT_EQ(o->op_type, OP_I_ADD);
    // The run function must change together with the type, or the op would be named an integer add
    // and still run the ordinary one.
    EXPECT_EQ(o->op_ppaddr, ZV_ppaddr[OP_I_ADD]);
    Zorv_op_free(o);
    bare = strconst("foo");
    bare->op_private |= OPpCONST_BARE | OPpCONST_STRICT;
    // HINT_INTEGER is still on, so keeping OP_NEGATE shows that the bareword operand overrides the
    // integer variant.
    o = Zorv_newUNOP(OP_NEGATE, 0, bare);
    EXPECT_EQ(o->op_type, OP_NEGATE);
    EXPECT_EQ(bare->op_private & OPpCONST_STRICT, 0); // allowed under strict subs
    Zorv_op_free(o);
}

namespace {
// make is a function and not a ready SV because the op built from it takes the value over and
// frees it.
struct VoidCase {
    SV *(*make)();
    const char *warning; // null: quiet
};

void void_constants(void *) {
    static const VoidCase cases[] = {
        {[] { return Zorv_newSViv(5); }, "Useless use of a constant (5) in void context.\n"},
        {[] { return Zorv_newSViv(1); }, nullptr},
        {[] { return Zorv_newSVnv(0.0); }, nullptr},
        {[] { return Zorv_newSV(0); }, "Useless use of a constant (undef) in void context.\n"},
        {[] { return Zorv_newSVpv("abc", 0); }, "Useless use of a constant (abc) in void context.\n"},
        {[] { return Zorv_newSVpv("dis", 0); }, nullptr},
    };
    ZV_dowarn = G_WARN_ON;
    for (const VoidCase &c : cases) {
        OP *o = Zorv_newSVOP(OP_CONST, 0, c.make());
        // The brackets fence off the output of one case, so a quiet constant shows as "[]" and a
        // warning cannot be credited to its neighbour. Constants that stay quiet must be nulled
        // too.
        fprintf(stderr, "[");
        Zorv_scalarvoid(o);
        fprintf(stderr, "]");
        if (o->op_type != OP_NULL)
            fprintf(stderr, "not nulled");
        Zorv_op_free(o);
    }
}
} // namespace

TEST_F(OpTest, ConstantInVoidContextWarns) {
    ChildResult r = run_in_child(void_constants, nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "[Useless use of a constant (5) in void context.\n][][]"
                     "[Useless use of a constant (undef) in void context.\n]"
                     "[Useless use of a constant (abc) in void context.\n][]");
}

TEST_F(OpTest, VoidContextRewrites) {
    // $x++; runs as a pre-increment.
    OP *inc = rawop(OP_POSTINC, 0, rawop(OP_PADSV, 0));
    Zorv_scalarvoid(inc);
    EXPECT_EQ(inc->op_type, OP_PREINC);
    EXPECT_EQ(inc->op_flags & OPf_WANT, OPf_WANT_VOID);
    Zorv_op_free(inc);

    // !$a && $b; becomes an or over a nulled not.
    OP *nt = rawop(OP_NOT, 0, rawop(OP_PADSV, 0));
    OP *andop = rawop(OP_AND, 0, nt, rawop(OP_PADSV, 0));
    Zorv_scalarvoid(andop);
    // !$a && $b runs $b when $a is false, and so does $a || $b. The negation can thus be skipped,
    // and the nulled op stays in the tree as a mere wrapper around its operand.
    EXPECT_EQ(andop->op_type, OP_OR);
    EXPECT_EQ(nt->op_type, OP_NULL);
    EXPECT_EQ(nt->op_sibling->op_flags & OPf_WANT, OPf_WANT_VOID);
    Zorv_op_free(andop);

    // A list context already set is kept; statements become the current one.
    OP *st = stateop();
    OP *seq = rawop(OP_LINESEQ, 0, st, rawop(OP_PADSV, OPf_WANT_LIST));
    Zorv_scalarvoid(seq);
    // Warnings raised later in the walk take their position from this statement. It is freed
    // below, and TearDown points ZV_curcop back at ZV_compiling.
    EXPECT_EQ(ZV_curcop, (COP *)st);
    EXPECT_EQ(st->op_sibling->op_flags & OPf_WANT, OPf_WANT_LIST);
    Zorv_op_free(seq);
}

TEST_F(OpTest, ScalarAndListContext) {
    OP *seq = rawop(OP_LINESEQ, 0, rawop(OP_PADSV, 0), rawop(OP_PADSV, 0));
    Zorv_scalar(seq);
    OP *first = cLISTOPx(seq)->op_first;
    // A sequence yields the value of its last kid, so the earlier one is void and the scalar
    // context goes to the last.
    EXPECT_EQ(first->op_flags & OPf_WANT, OPf_WANT_VOID);
    EXPECT_EQ(first->op_sibling->op_flags & OPf_WANT, OPf_WANT_SCALAR);
    Zorv_op_free(seq);

    OP *cond = rawop(OP_COND_EXPR, 0, rawop(OP_PADSV, 0), rawop(OP_PADSV, 0));
    Zorv_list(cond);
    EXPECT_EQ(cUNOPx(cond)->op_first->op_flags & OPf_WANT, 0); // the condition decides itself
    EXPECT_EQ(cUNOPx(cond)->op_first->op_sibling->op_flags & OPf_WANT, OPf_WANT_LIST);
    Zorv_op_free(cond);
}

TEST_F(OpTest, ModifyingAConstantIsACompileError) {
    // With ZV_errors set, messages are collected there and Zorv_mod returns, so both refusals can
    // be checked without a child process.
    ZV_errors = Zorv_newSVpvn("", 0);
    OP *c = strconst("1");
    // Type 0 stands for local, as the first message shows; other callers pass the type of the op
    // that does the modifying.
    EXPECT_EQ(Zorv_mod(c, 0), c);
    OP *c2 = strconst("2");
    Zorv_mod(c2, OP_SASSIGN);
    EXPECT_STREQ(SvPVX(ZV_errors), "Can't modify constant item in local.\n"
                                   "Can't modify constant item in scalar assignment.\n");
    EXPECT_EQ(c->op_flags & OPf_MOD, 0);
    // Under a sub call's arguments the same op is accepted.
    Zorv_mod(c, OP_ENTERSUB);
    EXPECT_EQ(c->op_flags & OPf_MOD, OPf_MOD);
    SvREFCNT_dec(ZV_errors);
    ZV_errors = nullptr;
    Zorv_op_free(c);
    Zorv_op_free(c2);
}

namespace {
void localize_lexical(void *) {
    OP *o = Zorv_newOP(OP_PADSV, 0);
    // The name is entered in the pad and its offset stored in op_targ, from which the message can
    // recover "$x".
    o->op_targ = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    Zorv_mod(o, 0);
}
void localize_empty_list(void *) {
    ZV_dowarn = G_WARN_ON;
    // A stub with OPf_PARENS is an empty list, written (). Localizing it is merely warned about,
    // hence ZV_dowarn.
    OP *o = Zorv_newOP(OP_STUB, OPf_PARENS);
    Zorv_mod(o, 0);
}
} // namespace

TEST_F(OpTest, LocalizationDiagnostics) {
    ChildResult r = run_in_child(localize_lexical, nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Can't localize lexical variable $x.\n");
    r = run_in_child(localize_empty_list, nullptr);
    EXPECT_EQ(r.err, "Useless localization of stub.\n");

    // local on a variable marks it introduced; on an element's array it sets OPf_REF.
    OP *el = rawop(OP_AELEM, 0, rawop(OP_PADAV, 0), strconst("0"));
    Zorv_mod(el, 0);
    EXPECT_EQ(el->op_private & OPpLVAL_INTRO, OPpLVAL_INTRO);
    EXPECT_EQ(cBINOPx(el)->op_first->op_flags & OPf_REF, OPf_REF);
    Zorv_op_free(el);
}

TEST_F(OpTest, DereferenceMarksVivification) {
    OP *pad = rawop(OP_PADSV, 0);
    Zorv_doref(pad, OP_RV2AV, true);
    // The mask covers the whole dereference field, so this also proves that no other reference
    // kind is set. The mark makes an undefined variable turn into an array reference when it is
    // used as one.
    EXPECT_EQ(pad->op_private & OPpDEREF, OPpDEREF_AV);
    EXPECT_EQ(pad->op_flags & (OPf_MOD | OPf_WANT), OPf_MOD | OPf_WANT_SCALAR);
    Zorv_op_free(pad);
}

TEST_F(OpTest, EmptyMainProgramInstallsNothing) {
    // The stub is handed over, so there is no free here. Installing also forgets the unit, but the
    // fixture keeps its own pointer and releases it in TearDown.
    Zorv_newPROG(Zorv_newOP(OP_STUB, 0));
    EXPECT_EQ(ZV_main_root, nullptr);
    EXPECT_EQ(ZV_compcv, nullptr);
    EXPECT_EQ(ZV_comppad_name, nullptr);
}
