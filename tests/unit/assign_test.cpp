// List assignment: which assignments copy their right side first, and the
// run function over hand-built stacks.
#include "pp_run.h"

namespace {

using AssignTest = PpTest;

constexpr U8 LIST = OPf_WANT_LIST;
constexpr U8 SCALAR = OPf_WANT_SCALAR;
constexpr U8 VOID = OPf_WANT_VOID;

GV *glob(const char *name) {
    return Zorv_gv_fetchpvn_flags(name, strlen(name), GV_ADD, SVt_PV);
}

// An op over one kid, bypassing its check (which belongs to another area).
OP *kidop(I32 type, OP *kid, OP *second = nullptr) {
    BINOP *o = (BINOP *)Zorv_safesyscalloc(1, sizeof(LOOP));
    o->op_type = (U16)type;
    o->op_ppaddr = ZV_ppaddr[type];
    o->op_flags = OPf_KIDS;
    o->op_first = kid;
    kid->op_sibling = second;
    o->op_last = second ? second : kid;
    return (OP *)o;
}

// $name as the grammar gives it: rv2sv over a gv.
OP *pkg_scalar(const char *name) { return kidop(OP_RV2SV, Zorv_newGVOP(OP_GV, 0, glob(name))); }
OP *pkg_array(const char *name) { return kidop(OP_RV2AV, Zorv_newGVOP(OP_GV, 0, glob(name))); }

OP *lex(PADOFFSET po, I32 type = OP_PADSV, U8 priv = 0) {
    OP *o = Zorv_newOP(type, 0);
    o->op_targ = po;
    o->op_private |= priv;
    return o;
}

OP *list_of(std::initializer_list<OP *> items) {
    OP *l = nullptr;
    for (OP *o : items)
        l = Zorv_append_elem(OP_LIST, l, o);
    if (l->op_type != OP_LIST)
        l = Zorv_newLISTOP(OP_LIST, 0, l, nullptr);
    l->op_flags |= OPf_PARENS;
    return l;
}

} // namespace

TEST_F(AssignTest, CommonVariablesAreFoundAtCompileTime) {
    const PADOFFSET x = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    const PADOFFSET y = Zorv_pad_add_name("$y", 2, 0, nullptr, nullptr);
    const PADOFFSET z = Zorv_pad_add_name("$z", 2, 0, nullptr, nullptr);
    Zorv_intro_my();
    struct Case {
        const char *what;
        OP *left;
        OP *right;
        bool common;
    } cases[] = {
        {"($a, $b) = ($b, $a)", list_of({pkg_scalar("a"), pkg_scalar("b")}),
         list_of({pkg_scalar("b"), pkg_scalar("a")}), true},
        {"($a, $b) = ($c, $d)", list_of({pkg_scalar("a"), pkg_scalar("b")}),
         list_of({pkg_scalar("c"), pkg_scalar("d")}), false},
        {"($a, $b) = @_", list_of({pkg_scalar("a"), pkg_scalar("b")}), pkg_array("_"), true},
        {"my ($p, $q) = @_", list_of({lex(x, OP_PADSV, OPpLVAL_INTRO), lex(y, OP_PADSV, OPpLVAL_INTRO)}),
         pkg_array("_"), false},
        {"($x, $y) = ($y, $x)", list_of({lex(x), lex(y)}), list_of({lex(y), lex(x)}), true},
        {"($x, $y) = ($z, 1)", list_of({lex(x), lex(y)}), list_of({lex(z), strconst("1")}), false},
        // A value only the short-circuit branch yields is still seen.
        {"($x) = ($z || $x)", list_of({lex(x)}),
         Zorv_newLOGOP(OP_OR, 0, lex(z), lex(x)), true},
        {"@a = ($a[0])", pkg_array("a"),
         list_of({kidop(OP_AELEM, pkg_array("a"), strconst("0"))}), true},
        {"($s, $t) = ($$r, 1)", list_of({pkg_scalar("s"), pkg_scalar("t")}),
         list_of({kidop(OP_RV2SV, lex(z)), strconst("1")}), true},
    };
    for (const Case &c : cases) {
        OP *o = Zorv_newASSIGNOP(0, c.left, 0, c.right);
        ASSERT_EQ(o->op_type, OP_AASSIGN) << c.what;
        EXPECT_EQ((o->op_private & OPpASSIGN_COMMON) != 0, c.common) << c.what;
        Zorv_op_free(o);
    }
}

TEST_F(AssignTest, ScalarAndListFormsAreChosenByTheLeftSide) {
    TableSwap<Zorv_check_t> ck(&ZV_check[OP_SASSIGN], Zorv_ck_null);
    const PADOFFSET x = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    Zorv_intro_my();
    OP *s = Zorv_newASSIGNOP(0, lex(x), 0, strconst("1"));
    EXPECT_EQ(s->op_type, OP_SASSIGN);
    EXPECT_EQ(cBINOPx(s)->op_first->op_type, OP_CONST); // the value comes first
    EXPECT_EQ(cBINOPx(s)->op_last->op_type, OP_PADSV);
    Zorv_op_free(s);
    OP *paren = lex(x);
    paren->op_flags |= OPf_PARENS;
    OP *l = Zorv_newASSIGNOP(0, paren, 0, strconst("1"));
    EXPECT_EQ(l->op_type, OP_AASSIGN);
    Zorv_op_free(l);
    OP *bits = Zorv_newASSIGNOP(0x1200, list_of({lex(x)}), 0, strconst("1"));
    EXPECT_EQ(bits->op_private & 0x12, 0x12); // the flags' high byte is the private byte
    Zorv_op_free(bits);
}

TEST_F(AssignTest, StateVariablesCannotBeInitialisedInListContext) {
    TableSwap<Zorv_check_t> ck(&ZV_check[OP_SASSIGN], Zorv_ck_null);
    const PADOFFSET x = Zorv_pad_add_name("$x", 2, PAD_ADD_STATE, nullptr, nullptr);
    Zorv_intro_my();
    Zorv_push_scope();
    Zorv_lex_start(Zorv_newSVpvn("", 0), nullptr, false);
    OP *o = Zorv_newASSIGNOP(0, list_of({lex(x, OP_PADSV, OPpLVAL_INTRO | OPpPAD_STATE)}), 0,
                             strconst("1"));
    EXPECT_EQ(ZV_parser->error_count, 1);
    Zorv_op_free(o);
    // A scalar assignment initialises it.
    o = Zorv_newASSIGNOP(0, lex(x, OP_PADSV, OPpLVAL_INTRO | OPpPAD_STATE), 0, strconst("1"));
    EXPECT_EQ(o->op_type, OP_SASSIGN);
    EXPECT_EQ(ZV_parser->error_count, 1);
    Zorv_op_free(o);
    Zorv_pop_scope();
}

// Runs aassign over right values R and left targets L.
class AassignRun : public PpTest {
  protected:
    std::vector<SV *> assign(U8 want, U8 priv, const std::vector<SV *> &right,
                             const std::vector<SV *> &left) {
        OP *o = op(OP_AASSIGN, want, priv);
        ZV_stack_sp = ZV_stack_base;
        push_mark(ZV_stack_sp);
        SV **sp = extend_arg_stack(ZV_stack_sp, (I32)(right.size() + left.size()));
        for (SV *r : right)
            *++sp = r;
        push_mark(sp);
        for (SV *l : left)
            *++sp = l;
        ZV_stack_sp = sp;
        ZV_op = o;
        EXPECT_EQ(o->op_ppaddr(), o->op_next);
        std::vector<SV *> out(ZV_stack_base + 1, ZV_stack_sp + 1);
        ZV_stack_sp = ZV_stack_base;
        EXPECT_EQ(ZV_delaymagic, 0);
        return out;
    }
};

TEST_F(AassignRun, SwapNeedsTheCopy) {
    // Variables, held by their array as a pad holds its own: never mortals.
    AV *vars = av_of({"A", "B"});
    SV *a = AvARRAY(vars)[0];
    SV *b = AvARRAY(vars)[1];
    assign(VOID, OPpASSIGN_COMMON, {b, a}, {a, b});
    EXPECT_EQ(str(a), "B");
    EXPECT_EQ(str(b), "A");
    // Without the flag the values are read in place (the compiler promised no overlap).
    assign(VOID, 0, {b, a}, {a, b});
    EXPECT_EQ(str(a), "A");
    EXPECT_EQ(str(b), "A");
}

TEST_F(AassignRun, CommonCopiesNoUnsharedMortal) {
    AV *vars = av_of({"A", "B"});
    SV *a = AvARRAY(vars)[0];
    SV *b = AvARRAY(vars)[1];
    SV *t = Zorv_sv_2mortal(Zorv_newSVpv("T", 0));
    // ($a, $b) = (temp, $a): $b still gets the old $a, and the mortal needs no copy.
    std::vector<SV *> got = assign(LIST, OPpASSIGN_COMMON, {t, a}, {a, b});
    EXPECT_EQ(str(a), "T");
    EXPECT_EQ(str(b), "A");
    EXPECT_EQ(str(t), "T");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], a);
    EXPECT_EQ(got[1], b);
    // Each value is its own variable: nothing to copy, nothing changes.
    assign(VOID, OPpASSIGN_COMMON, {a, b}, {a, b});
    EXPECT_EQ(str(a), "T");
    EXPECT_EQ(str(b), "A");
    // A mortal someone else holds is copied like a variable.
    SV *held = Zorv_sv_2mortal(Zorv_newSVpv("H", 0));
    SvREFCNT_inc(held);
    assign(VOID, OPpASSIGN_COMMON, {b, held}, {held, a});
    EXPECT_EQ(str(held), "A");
    EXPECT_EQ(str(a), "H");
    SvREFCNT_dec(held);
}

TEST_F(AassignRun, ArrayKeepsUnsharedMortals) {
    AV *av = av_of({"old"});
    SV *t = Zorv_sv_2mortal(Zorv_newSVpv("t", 0));
    SV *u = Zorv_sv_2mortal(Zorv_newSVpv("u", 0));
    // The same mortal twice, as a list slice leaves it: one element is the
    // mortal, the other a copy, and they are two values.
    assign(VOID, 0, {t, u, t}, {(SV *)av});
    ASSERT_EQ(Zorv_av_len(av), 2);
    EXPECT_EQ(AvARRAY(av)[0], t);
    EXPECT_EQ(AvARRAY(av)[1], u);
    EXPECT_NE(AvARRAY(av)[2], t);
    EXPECT_FALSE(SvTEMP(t));
    EXPECT_EQ(SvREFCNT(t), 2u);
    Zorv_sv_setpv(AvARRAY(av)[2], "changed");
    EXPECT_EQ(str(t), "t");
    // A mortal held elsewhere is copied.
    SV *held = Zorv_sv_2mortal(Zorv_newSVpv("h", 0));
    SvREFCNT_inc(held);
    assign(VOID, 0, {held}, {(SV *)av});
    EXPECT_NE(AvARRAY(av)[0], held);
    EXPECT_EQ(str(AvARRAY(av)[0]), "h");
    SvREFCNT_dec(held);
}

TEST_F(AassignRun, ArrayTakesTheRestAndPrependsWithCommon) {
    AV *av = av_of({"x", "y"});
    // @a = (1, @a): the right side holds the array's own elements.
    assign(VOID, OPpASSIGN_COMMON, {iv(1), AvARRAY(av)[0], AvARRAY(av)[1]}, {(SV *)av});
    EXPECT_EQ(elems(av), (std::vector<std::string>{"1", "x", "y"}));
    SV *s = undef();
    AV *rest = av_of({"old"});
    std::vector<SV *> got = assign(LIST, 0, {iv(5), iv(6), nullptr}, {s, (SV *)rest});
    EXPECT_EQ(str(s), "5");
    ASSERT_EQ(Zorv_av_len(rest), 1);
    EXPECT_FALSE(Zorv_av_exists(rest, 1)); // a hole stays a hole
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], s);
    EXPECT_EQ(got[1], AvARRAY(rest)[0]);
    // @a = () keeps the storage.
    assign(VOID, 0, {}, {(SV *)av});
    EXPECT_EQ(Zorv_av_len(av), -1);
    EXPECT_NE(AvALLOC(av), nullptr);
}

TEST_F(AassignRun, ScalarContextCountsTheRightSide) {
    SV *a = undef(), *b = undef();
    SV *n = assign(SCALAR, 0, {iv(5), iv(6), iv(7)}, {a, b})[0];
    EXPECT_EQ(SvIVX(n), 3);
    EXPECT_EQ(str(b), "6");
    HV *h = hv_of({});
    n = assign(SCALAR, 0, {pv("a"), iv(1), pv("a"), iv(2)}, {(SV *)h})[0];
    EXPECT_EQ(SvIVX(n), 2);
    EXPECT_EQ(HvUSEDKEYS(h), 1u);
}

TEST_F(AassignRun, ListContextGivesTheLeftSideAsAssigned) {
    SV *x = undef(), *y = Zorv_sv_2mortal(Zorv_newSVpv("keep", 0));
    std::vector<SV *> got = assign(LIST, 0, {iv(1)}, {x, y});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], x);
    EXPECT_EQ(got[1], y);
    EXPECT_EQ(str(y), "<undef>");
    // (undef, $x) = (1, 2)
    SV *z = undef();
    got = assign(LIST, 0, {iv(1), iv(2)}, {&ZV_sv_undef, z});
    EXPECT_EQ(str(z), "2");
    EXPECT_EQ(strs(got), (std::vector<std::string>{"1", "2"}));
}

TEST_F(AassignRun, HashWithRepeatedKeysReturnsOnlyLiveValues) {
    HV *h = hv_of({{"old", "1"}});
    std::vector<SV *> got =
        assign(LIST, 0, {pv("a"), iv(1), pv("b"), iv(2), pv("a"), iv(3)}, {(SV *)h});
    EXPECT_EQ(HvUSEDKEYS(h), 2u);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < got.size(); i += 2) {
        HE *he = (HE *)Zorv_hv_common(h, got[i], nullptr, 0, 0, 0, nullptr, 0);
        ASSERT_NE(he, nullptr);
        EXPECT_EQ(HeVAL(he), got[i + 1]); // the very value the hash holds
    }
    EXPECT_EQ(strs(got), (std::vector<std::string>{"b", "2", "a", "3"}));
}

TEST_F(AassignRun, OddHashListsWarnUnderWarnings) {
    ZV_dowarn = G_WARN_ON;
    HV *h = hv_of({});
    StderrCapture cap;
    assign(VOID, 0, {iv(1), iv(2), iv(3)}, {(SV *)h});
    EXPECT_NE(cap.take().find("Odd number of elements in hash assignment"), std::string::npos);
    HE *he = (HE *)Zorv_hv_common(h, nullptr, "3", 1, 0, 0, nullptr, 0);
    ASSERT_NE(he, nullptr);
    EXPECT_FALSE(SvOK(HeVAL(he)));
    SV *ref = Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSV_type(SVt_PVHV)));
    assign(VOID, 0, {ref}, {(SV *)h});
    EXPECT_NE(cap.take().find("Reference found where even-sized list expected"),
              std::string::npos);
    EXPECT_EQ(HvUSEDKEYS(h), 1u);
}
