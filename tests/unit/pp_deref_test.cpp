// Dereference ops with their strict-refs refusals, and the reference ops:
// \, ref, bless, prototype and *glob{THING}.
#include "pp_run.h"

namespace {

using DerefTest = PpTest;

// Zorv_newRV takes a count of its own on sv, unlike the _noinc form used below, so the caller's
// hold on the referent is untouched when the mortal reference is freed.
SV *rv(SV *sv) {
    return Zorv_sv_2mortal(Zorv_newRV(sv));
}

// GV_ADD makes the glob when the name is unknown, so this helper serves to create and to look up.
// A check that a name does not exist must call Zorv_gv_fetchpv with flags 0 instead, or it would
// create what it looks for.
GV *gvof(const char *name, svtype type = SVt_PV) {
    return Zorv_gv_fetchpv(name, GV_ADD, type);
}

// The operand is kept as a maker function, not as a value, so that run_lone builds it at the
// moment the op runs, in the child that is expected to die.
struct LoneOp {
    I32 type;
    U8 flags;
    U8 priv;
    SV *(*arg)();
};

// Takes a void pointer because run_in_child passes its argument on untyped; p must point to a
// LoneOp that outlives the call.
void run_lone(void *p) {
    const LoneOp *o = (const LoneOp *)p;
    run_lone_op(o->type, o->flags, o->priv, {o->arg()});
}

// Runs one op that must die and returns its message for an exact comparison, final newline
// included. The status check uses EXPECT because the fatal ASSERT macros need a function that
// returns void.
std::string die_text(I32 type, U8 flags, U8 priv, SV *(*arg)()) {
    LoneOp o{type, flags, priv, arg};
    ChildResult r = run_in_child(run_lone, &o);
    EXPECT_EQ(r.status, 255) << r.err;
    return r.err;
}

SV *a_name() { return Zorv_newSVpv("abc", 0); }
// At 36 characters this is longer than the 32 that a strict-refs message quotes, so it shows how
// the text is cut.
SV *a_long_name() { return Zorv_newSVpv("abcdefghijklmnopqrstuvwxyz0123456789", 0); }
SV *nothing() { return Zorv_newSV(0); }
// The _noinc form hands the new hash's only count to the reference, so the two are freed together.
SV *hash_ref() { return Zorv_newRV_noinc(Zorv_newSV_type(SVt_PVHV)); }
SV *array_ref() { return Zorv_newRV_noinc(Zorv_newSV_type(SVt_PVAV)); }
SV *scalar_ref() { return Zorv_newRV_noinc(Zorv_newSViv(1)); }

} // namespace

TEST_F(DerefTest, ArrayAndHashDereference) {
    AV *av = av_of({"x", "y", "z"});
    SV *ref = rv((SV *)av);
    EXPECT_EQ(strs(run(op(OP_RV2AV, OPf_WANT_LIST), {ref})),
              (std::vector<std::string>{"x", "y", "z"}));
    // In scalar context the array gives its element count, here 3, as a new value and not as the
    // container.
    EXPECT_EQ(str(run1(op(OP_RV2AV, OPf_WANT_SCALAR), {ref})), "3");
    // OPf_REF asks for the container itself, so the test compares pointers and not contents.
    EXPECT_EQ(run1(op(OP_RV2AV, OPf_WANT_SCALAR | OPf_REF), {ref}), (SV *)av);
    // Void context does not spread the elements: one item is left where list context gave three.
    EXPECT_EQ(run(op(OP_RV2AV, OPf_WANT_VOID), {ref}).size(), 1u);
    // an array passed straight on is itself the aggregate
    EXPECT_EQ(run1(op(OP_RV2AV, OPf_WANT_SCALAR | OPf_REF), {(SV *)av}), (SV *)av);

    HV *hv = hv_of({{"k", "v"}});
    // A hash in scalar context reports used buckets over allocated ones: one key in a table of
    // eight gives 1/8.
    EXPECT_EQ(str(run1(op(OP_RV2HV, OPf_WANT_SCALAR), {rv((SV *)hv)})), "1/8");
    EXPECT_EQ(run1(op(OP_RV2HV, OPf_WANT_SCALAR | OPf_REF), {rv((SV *)hv)}), (SV *)hv);

    EXPECT_EQ(die_text(OP_RV2AV, OPf_WANT_LIST, 0, hash_ref), "Not an ARRAY reference.\n");
    EXPECT_EQ(die_text(OP_RV2HV, OPf_WANT_LIST, 0, array_ref), "Not a HASH reference.\n");
    // The operand is a valid array reference, so it is the localizing bit together with OPf_MOD
    // that is refused, not the type.
    EXPECT_EQ(die_text(OP_RV2AV, OPf_WANT_LIST | OPf_MOD, OPpLVAL_INTRO, array_ref),
              "Can't localize through a reference.\n");
}

TEST_F(DerefTest, SymbolicNamesWithoutStrictRefs) {
    // rvalue list use of an undefined name: the empty list, with the warning
    ZV_dowarn = G_WARN_ON;
    StderrCapture err;
    // The warning and the empty list belong together: with strict refs off, an undefined operand
    // is no error for a plain read.
    EXPECT_TRUE(run(op(OP_RV2AV, OPf_WANT_LIST), {undef()}).empty());
    EXPECT_NE(err.take().find("Use of uninitialized value"), std::string::npos);
    EXPECT_EQ(run1(op(OP_RV2AV, OPf_WANT_SCALAR), {undef()}), &ZV_sv_undef);
    // A scalar dereference yields one undef even in list context, where the array op above yields
    // nothing at all.
    EXPECT_EQ(run1(op(OP_RV2SV, OPf_WANT_LIST), {undef()}), &ZV_sv_undef);
    err.take();

    // a name designates (creating) the package variable
    SV *arr = run1(op(OP_RV2AV, OPf_WANT_SCALAR | OPf_REF | OPf_MOD), {pv("main::named")});
    // gvof would add a missing glob, but a newly added one could not hold the array the op has
    // returned, so the pointer match shows that the op made it in the package's own slot.
    EXPECT_EQ(arr, (SV *)GvAV(gvof("main::named")));
    SV *sc = run1(op(OP_RV2SV, OPf_WANT_SCALAR), {pv("main::named")});
    EXPECT_EQ(sc, GvSV_(gvof("main::named")));
    // OPf_REF without OPf_MOD is enough to bring the hash into being, as the caller needs a
    // container to work on.
    SV *hh = run1(op(OP_RV2HV, OPf_WANT_SCALAR | OPf_REF), {pv("main::named")});
    EXPECT_EQ(hh, (SV *)GvHV(gvof("main::named")));

    // an rvalue lookup that must not create leaves unknown names alone
    EXPECT_EQ(run1(op(OP_RV2AV, OPf_WANT_LIST | OPf_SPECIAL), {pv("main::absent_one")}),
              &ZV_sv_undef);
    // Looked up with flags 0, so the check does not create the name itself. A null result shows
    // that the op left the symbol table as it was.
    EXPECT_EQ(Zorv_gv_fetchpv("main::absent_one", 0, SVt_PVAV), nullptr);
    EXPECT_EQ(run1(op(OP_RV2GV, OPf_WANT_SCALAR | OPf_SPECIAL), {pv("main::absent_two")}),
              &ZV_sv_undef);
    EXPECT_EQ(Zorv_gv_fetchpv("main::absent_two", 0, SVt_PVGV), nullptr);
    // a magical name is made on demand
    SV *magic = run1(op(OP_RV2GV, OPf_WANT_SCALAR | OPf_SPECIAL), {pv("7")});
    EXPECT_TRUE(isGV_with_GP(magic));

    // OPf_REF needs a container to return, so undef cannot become an empty list here as it did
    // above, and the op dies even without strict refs.
    EXPECT_EQ(die_text(OP_RV2AV, OPf_WANT_LIST | OPf_REF, 0, nothing),
              "Can't use an undefined value as an ARRAY reference.\n");
}

TEST_F(DerefTest, StrictRefsRefusals) {
    // The strictness travels in the op's private flags, so each op here carries it for itself and
    // no surrounding scope has to be set up.
    const U8 strict = HINT_STRICT_REFS;
    EXPECT_EQ(die_text(OP_RV2AV, OPf_WANT_LIST, strict, a_name),
              "Can't use string (\"abc\") as an ARRAY ref while \"strict refs\" in use.\n");
    // The first 32 of the 36 characters are quoted, up to the digit 5, and the dots follow the
    // closing quote to show that the name was cut.
    EXPECT_EQ(die_text(OP_RV2HV, OPf_WANT_LIST, strict, a_long_name),
              "Can't use string (\"abcdefghijklmnopqrstuvwxyz012345\"...) as a HASH ref while "
              "\"strict refs\" in use.\n");
    EXPECT_EQ(die_text(OP_RV2SV, OPf_WANT_SCALAR, strict, a_name),
              "Can't use string (\"abc\") as a SCALAR ref while \"strict refs\" in use.\n");
    EXPECT_EQ(die_text(OP_RV2GV, OPf_WANT_SCALAR, strict, a_name),
              "Can't use string (\"abc\") as a symbol ref while \"strict refs\" in use.\n");
    // Without the strict bit this same read gave an empty list and a warning; with it, undef is
    // fatal even for a plain rvalue.
    EXPECT_EQ(die_text(OP_RV2AV, OPf_WANT_LIST, strict, nothing),
              "Can't use an undefined value as an ARRAY reference.\n");
    EXPECT_EQ(die_text(OP_RV2SV, OPf_WANT_SCALAR, strict, nothing),
              "Can't use an undefined value as a SCALAR reference.\n");
    EXPECT_EQ(die_text(OP_RV2GV, OPf_WANT_SCALAR, strict, nothing),
              "Can't use an undefined value as a symbol reference.\n");
    // references pass under strict refs
    AV *av = av_of({"q"});
    // Reads the count directly from the integer slot instead of through a string, so the op has to
    // answer with an integer value of 1.
    EXPECT_EQ(run1(op(OP_RV2AV, OPf_WANT_SCALAR, strict), {rv((SV *)av)})->sv_u.svu_iv, 1);
}

TEST_F(DerefTest, ScalarDereferenceAndVivification) {
    SV *target = Zorv_sv_2mortal(Zorv_newSViv(3));
    // The op hands back the referent itself, not a copy, so that a later assignment through the
    // result reaches the variable.
    EXPECT_EQ(run1(op(OP_RV2SV, OPf_WANT_SCALAR), {rv(target)}), target);
    EXPECT_EQ(die_text(OP_RV2SV, OPf_WANT_SCALAR, 0, array_ref), "Not a SCALAR reference.\n");
    // scalar_ref is the right kind of reference, which leaves the localizing as the only cause of
    // the refusal.
    EXPECT_EQ(die_text(OP_RV2SV, OPf_WANT_SCALAR | OPf_MOD, OPpLVAL_INTRO, scalar_ref),
              "Can't localize through a reference.\n");
    // $$r->[0] = ...: the scalar becomes an array reference
    SV *inner = Zorv_sv_2mortal(Zorv_newSV(0));
    // OPpDEREF_AV says that an array dereference follows. The result is still inner, which now
    // holds a reference to a new array.
    SV *got = run1(op(OP_RV2SV, OPf_WANT_SCALAR | OPf_MOD, OPpDEREF_AV), {rv(inner)});
    EXPECT_EQ(got, inner);
    // Stops the test here if inner is no reference, because the next line follows SvRV.
    ASSERT_TRUE(SvROK(inner));
    EXPECT_EQ(SvTYPE(SvRV(inner)), SVt_PVAV);
}

TEST_F(DerefTest, GlobDereference) {
    GV *gv = gvof("main::fh1");
    // A reference to the glob, the glob itself and its name are three routes that must end at the
    // same pointer.
    EXPECT_EQ(run1(op(OP_RV2GV, OPf_WANT_SCALAR), {rv((SV *)gv)}), (SV *)gv);
    EXPECT_EQ(run1(op(OP_RV2GV, OPf_WANT_SCALAR), {(SV *)gv}), (SV *)gv);
    EXPECT_EQ(run1(op(OP_RV2GV, OPf_WANT_SCALAR), {pv("main::fh1")}), (SV *)gv);
    // a handle reference gets an anonymous glob around it
    SV *io = Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVIO));
    SV *g = run1(op(OP_RV2GV, OPf_WANT_SCALAR), {rv(io)});
    ASSERT_TRUE(isGV_with_GP(g));
    // The new glob wraps the very handle that was passed, so work done through the glob reaches
    // the original io.
    EXPECT_EQ((SV *)GvIOp((GV *)g), io);
    EXPECT_EQ(die_text(OP_RV2GV, OPf_WANT_SCALAR, 0, scalar_ref), "Not a GLOB reference.\n");

    // open(my $fh, ...): the undefined variable gets a glob named after it
    OP *named = op(OP_RV2GV, OPf_WANT_SCALAR, OPpDEREF_SV);
    // The op takes the variable's name from its own pad entry, so the test writes the name there
    // before running it.
    Zorv_sv_setpv(PAD_SV(named->op_targ), "$fh");
    SV *fh = Zorv_sv_2mortal(Zorv_newSV(0));
    SV *made = run1(named, {fh});
    ASSERT_TRUE(SvROK(fh));
    // The variable receives a reference, while the op returns the glob behind it, so the two are
    // compared through SvRV.
    EXPECT_EQ(SvRV(fh), made);
    EXPECT_EQ(std::string(GvNAME((GV *)made)), "$fh");
    OP *gen = op(OP_RV2GV, OPf_WANT_SCALAR, OPpDEREF_SV);
    // With no target there is no variable name to read, and the op has to generate a name instead.
    gen->op_targ = 0;
    SV *fh2 = Zorv_sv_2mortal(Zorv_newSV(0));
    SV *made2 = run1(gen, {fh2});
    // rfind with position 0 can match at the start only, so this is a prefix test; what follows
    // _GEN_ is left open.
    EXPECT_EQ(std::string(GvNAME((GV *)made2)).rfind("_GEN_", 0), 0u);

    // the target of a code-reference assignment stays a string
    SV *name = pv("main::later");
    // With OPpDONT_INIT_GV the operand comes back as the same scalar, not turned into a glob.
    EXPECT_EQ(run1(op(OP_RV2GV, OPf_WANT_SCALAR, OPpDONT_INIT_GV), {name}), name);
    EXPECT_EQ(run1(op(OP_RV2GV, OPf_WANT_SCALAR), {undef()}), &ZV_sv_undef);
    // As with arrays, undef passes for a plain read on the line above but dies once OPf_REF
    // demands a real glob.
    EXPECT_EQ(die_text(OP_RV2GV, OPf_WANT_SCALAR | OPf_REF, 0, nothing),
              "Can't use an undefined value as a symbol reference.\n");
}

TEST_F(DerefTest, CodeArrayLengthAndPos) {
    GV *gv = gvof("main::somesub", SVt_PVCV);
    CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    // The slot is filled by plain assignment with no extra count, so from here on the glob owns
    // the sub.
    GvCV(gv) = cv;
    EXPECT_EQ(run1(op(OP_RV2CV, OPf_WANT_SCALAR), {rv((SV *)cv)}), (SV *)cv);
    EXPECT_EQ(run1(op(OP_RV2CV, OPf_WANT_SCALAR), {(SV *)gv}), (SV *)cv);
    // OPf_SPECIAL forbids creating the name, so an unknown sub gives undef and no stub.
    EXPECT_EQ(run1(op(OP_RV2CV, OPf_WANT_SCALAR | OPf_SPECIAL), {pv("main::nosub")}),
              &ZV_sv_undef);

    AV *av = av_of({"a", "b", "c"});
    // This is the last index, not the length: three elements give 2.
    EXPECT_EQ(str(run1(op(OP_AV2ARYLEN, OPf_WANT_SCALAR), {(SV *)av})), "2");
    SV *len = run1(op(OP_AV2ARYLEN, OPf_WANT_SCALAR | OPf_MOD), {(SV *)av});
    // A second op returns the same scalar, so the modifiable length belongs to the array and not
    // to the op that fetched it.
    EXPECT_EQ(run1(op(OP_AV2ARYLEN, OPf_WANT_SCALAR | OPf_MOD), {(SV *)av}), len);
    Zorv_sv_setiv(len, 0);
    // Storing 0 changes only the scalar. The set magic then carries the value to the array, and
    // without this call the array would keep its three elements.
    Zorv_mg_set(len);
    EXPECT_EQ(AvFILLp(av), 0); // $#a = 0 truncates

    OP *pos = op(OP_POS, OPf_WANT_SCALAR);
    SV *s = pv("h\xc3\xa9llo", true);
    // A string that has not been matched has no position yet, which is reported as undef and not
    // as 0.
    EXPECT_EQ(run1(pos, {s}), &ZV_sv_undef);
    Zorv_sv_magic(s, nullptr, ZORV_MAGIC_regex_global, nullptr, 0);
    // The stored offset counts bytes: h takes one and é takes two, which makes 3. The op converts
    // that to characters, hence the 2 expected next.
    Zorv_mg_find(s, ZORV_MAGIC_regex_global)->mg_len = 3; // bytes: after the é
    EXPECT_EQ(str(run1(pos, {s})), "2");
    // In a modifying context the op returns an lvalue proxy that remembers s as its target, so
    // that an assignment can set the position later.
    SV *lv = run1(op(OP_POS, OPf_WANT_SCALAR | OPf_MOD), {s});
    EXPECT_EQ(SvTYPE(lv), SVt_PVLV);
    EXPECT_EQ(LvTARG(lv), s);
}

TEST_F(DerefTest, ReferenceConstructors) {
    SV *x = Zorv_sv_2mortal(Zorv_newSViv(1));
    SV *r = run1(op(OP_SREFGEN, OPf_WANT_SCALAR), {x});
    EXPECT_EQ(SvRV(r), x);
    EXPECT_FALSE(SvTEMP(x)); // the reference keeps it alive
    // an op's target is copied, so the reference does not see it reused
    SV *padtmp = PAD_SV(op(OP_ADD, OPf_WANT_SCALAR)->op_targ);
    Zorv_sv_setiv(padtmp, 9);
    SV *r2 = run1(op(OP_SREFGEN, OPf_WANT_SCALAR), {padtmp});
    EXPECT_NE(SvRV(r2), padtmp);
    EXPECT_EQ(str(SvRV(r2)), "9");

    AV *b = av_of({"e"});
    OP *list = op(OP_REFGEN, OPf_WANT_LIST);
    std::vector<SV *> out = run(list, {x, (SV *)b}, 1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(SvRV(out[0]), x);
    // An array put on the stack as itself gets one reference to the whole array, not one for each
    // element.
    EXPECT_EQ(SvRV(out[1]), (SV *)b);
    SV *y = Zorv_sv_2mortal(Zorv_newSViv(2));
    // In scalar context the last operand alone is kept, so the reference to x is dropped.
    SV *last = run1(op(OP_REFGEN, OPf_WANT_SCALAR), {x, y}, 1);
    EXPECT_EQ(SvRV(last), y);
    // With an empty list there is still one result, a reference to the shared undef.
    EXPECT_EQ(SvRV(run1(op(OP_REFGEN, OPf_WANT_SCALAR), {}, 1)), &ZV_sv_undef);
    // @_ is made to own its elements first
    AV *args = av_of({"p"});
    // Puts the array in the state that @_ has: the elements are borrowed without counts, and REIFY
    // marks that counts must be added before the array may outlive the call.
    SvFLAGS(args) = (SvFLAGS(args) & ~SVpav_REAL) | SVpav_REIFY;
    SvREFCNT_inc(AvARRAY(args)[0]); // as the caller's variable would hold it
    run1(op(OP_SREFGEN, OPf_WANT_SCALAR), {(SV *)args});
    EXPECT_TRUE(AvREAL(args));
}

TEST_F(DerefTest, RefNamesEveryReferentType) {
    OP *ref = op(OP_REF, OPf_WANT_SCALAR);
    SV *lv = Zorv_sv_2mortal(Zorv_newSV(0));
    Zorv_sv_upgrade(lv, SVt_PVLV);
    // The lvalue's kind is set by hand, since upgrading the scalar only gives it room for one.
    LvTYPE(lv) = 'x';
    // Each row pairs a referent with the name that its body type must give. A scalar that itself
    // holds a reference is named REF, while one holding a plain number is SCALAR.
    struct Case {
        SV *referent;
        const char *want;
    } cases[] = {
        {Zorv_sv_2mortal(Zorv_newSViv(1)), "SCALAR"},
        {(SV *)av_of({}), "ARRAY"},
        {(SV *)hv_of({}), "HASH"},
        {Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVCV)), "CODE"},
        {rv(Zorv_sv_2mortal(Zorv_newSViv(1))), "REF"},
        {(SV *)gvof("main::reftest"), "GLOB"},
        {lv, "LVALUE"},
        {Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVIO)), "IO::File"}, // handles are objects
    };
    for (const Case &c : cases)
        EXPECT_EQ(str(run1(ref, {rv(c.referent)})), c.want);
    // A non-reference gives the shared false value and not undef, so the result can be used as a
    // string without a warning.
    EXPECT_EQ(run1(ref, {iv(1)}), &ZV_sv_no);
    EXPECT_EQ(run1(ref, {nullptr}), &ZV_sv_no);

    SV *obj = rv(Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVHV)));
    // The private value 2 is the argument count and tells the op that a class name lies on the
    // stack above the reference.
    OP *bless2 = op(OP_BLESS, OPf_WANT_SCALAR, 2);
    // Blessing marks the referent, so the same reference comes back and other references to that
    // hash see the class too.
    EXPECT_EQ(run1(bless2, {obj, pv("My::Class")}), obj);
    EXPECT_EQ(str(run1(ref, {obj})), "My::Class");
    // one argument: the current package
    SV *obj2 = rv(Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV)));
    run1(op(OP_BLESS, OPf_WANT_SCALAR, 1), {obj2});
    EXPECT_EQ(str(run1(ref, {obj2})), "main");
    ZV_dowarn = G_WARN_ON;
    StderrCapture err;
    run1(bless2, {obj2, pv("")});
    EXPECT_EQ(str(run1(ref, {obj2})), "main");
    EXPECT_NE(err.take().find("Explicit blessing to '' (assuming package main)"),
              std::string::npos);
}

namespace {
// The class operand is an unblessed reference, which has no class name to offer, while the object
// operand is a valid one.
void bless_into_ref(void *) {
    SV *obj = Zorv_newRV_noinc(Zorv_newSV_type(SVt_PVHV));
    push_mark(ZV_stack_sp);
    run_lone_op(OP_BLESS, OPf_WANT_SCALAR, 2, {obj, Zorv_newRV_noinc(Zorv_newSViv(1))});
}
// The class name is acceptable here, so the plain integer in the object's place is what gets
// refused.
void bless_plain(void *) {
    run_lone_op(OP_BLESS, OPf_WANT_SCALAR, 2, {Zorv_newSViv(1), Zorv_newSVpv("K", 0)});
}
// The CORE:: prefix sends the name to the table of built-ins, where an unknown one is fatal. An
// unknown ordinary sub only gives undef.
void prototype_of_nosuch(void *) {
    run_lone_op(OP_PROTOTYPE, OPf_WANT_SCALAR, 0, {Zorv_newSVpv("CORE::nosuch", 0)});
}
} // namespace

TEST_F(DerefTest, BlessRefusals) {
    EXPECT_EQ(run_in_child(bless_into_ref, nullptr).err, "Attempt to bless into a reference.\n");
    EXPECT_EQ(run_in_child(bless_plain, nullptr).err, "Can't bless non-reference value.\n");
}

TEST_F(DerefTest, Prototypes) {
    OP *proto = op(OP_PROTOTYPE, OPf_WANT_SCALAR);
    // The names need their CORE:: prefix to reach the built-ins. In a prototype a semicolon starts
    // the optional arguments and an underscore stands for a scalar that defaults to $_, so mkdir
    // reads as one defaulting argument and one optional one. Built-ins whose syntax no prototype
    // can express give undef.
    struct Case {
        const char *name;
        const char *want;
    } cases[] = {
        {"CORE::length", "_"},    {"CORE::push", "\\@@"},   {"CORE::if", "<undef>"},
        {"CORE::mkdir", "_;$"},   {"CORE::keys", "\\[@%]"}, {"CORE::system", "<undef>"},
        {"CORE::substr", "$$;$$"}, {"CORE::atan2", "$$"},   {"CORE::bless", "$;$"},
        {"CORE::readpipe", "_"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(str(run1(proto, {pv(c.name)})), c.want) << c.name;
    EXPECT_EQ(run_in_child(prototype_of_nosuch, nullptr).err,
              "Can't find an opnumber for \"nosuch\".\n");

    GV *gv = gvof("main::withproto", SVt_PVCV);
    CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    // A sub keeps its prototype as its own string value, so setting the string on the CV is enough
    // to declare one.
    Zorv_sv_setpvn((SV *)cv, "$$", 2);
    GvCV(gv) = cv;
    EXPECT_EQ(str(run1(proto, {rv((SV *)cv)})), "$$");
    // The same sub is found by name, so a reference and a string must agree.
    EXPECT_EQ(str(run1(proto, {pv("main::withproto")})), "$$");
    EXPECT_EQ(run1(proto, {pv("main::noproto_here")}), &ZV_sv_undef);
}

TEST_F(DerefTest, GlobElements) {
    GV *gv = gvof("Pkg::thing");
    // Called for its side effect: it fills the scalar slot, which the SCALAR lookup below needs.
    GvSVn(gv);
    GvAV(Zorv_gv_add_by_type(gv, SVt_PVAV));
    OP *gelem = op(OP_GELEM, OPf_WANT_SCALAR);
    EXPECT_EQ(SvRV(run1(gelem, {(SV *)gv, pv("ARRAY")})), (SV *)GvAV(gv));
    EXPECT_EQ(SvRV(run1(gelem, {(SV *)gv, pv("SCALAR")})), GvSV_(gv));
    EXPECT_EQ(SvRV(run1(gelem, {(SV *)gv, pv("GLOB")})), (SV *)gv);
    EXPECT_EQ(run1(gelem, {(SV *)gv, pv("HASH")}), &ZV_sv_undef); // empty slot
    // Slot names are matched by case, so this gives undef although the array exists.
    EXPECT_EQ(run1(gelem, {(SV *)gv, pv("array")}), &ZV_sv_undef);
    // NAME leaves the package out and PACKAGE supplies it, which splits Pkg::thing into its two
    // halves.
    EXPECT_EQ(str(run1(gelem, {(SV *)gv, pv("NAME")})), "thing");
    EXPECT_EQ(str(run1(gelem, {(SV *)gv, pv("PACKAGE")})), "Pkg");

    // a sub slot that only caches a method is not the glob's own sub
    GvCV(gv) = (CV *)Zorv_newSV_type(SVt_PVCV);
    EXPECT_EQ(SvRV(run1(gelem, {(SV *)gv, pv("CODE")})), (SV *)GvCV(gv));
    // A nonzero generation marks the sub as a cached method lookup. The pointer stays in the slot,
    // yet the op must treat the slot as empty.
    GvCVGEN(gv) = 5;
    EXPECT_EQ(run1(gelem, {(SV *)gv, pv("CODE")}), &ZV_sv_undef);
    // Makes the sub the glob's own again before the test goes on to the handle slot.
    GvCVGEN(gv) = 0;

    GvIOp(gv) = (IO *)Zorv_newSV_type(SVt_PVIO);
    ZV_dowarn = G_WARN_ON;
    StderrCapture err;
    // The old name still reaches the handle, so the warning comes in addition to the result and
    // does not replace it.
    EXPECT_EQ(SvRV(run1(gelem, {(SV *)gv, pv("FILEHANDLE")})), (SV *)GvIOp(gv));
    EXPECT_NE(err.take().find("Use of *glob{FILEHANDLE} is deprecated"), std::string::npos);
}
