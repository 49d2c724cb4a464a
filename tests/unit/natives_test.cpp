// The utf8:: and Internals:: native subs and the layer query, called directly
// where a program cannot set the state up: malformed flagged strings, the
// caller's pad target, get-magic, and layers with arguments and flags.
#include "harness.h"

#include <cstring>
#include <string>
#include <vector>

#include "interp/xs_internal.h"

namespace {

// Calls a native sub the way the sub-call op does and returns its results.
std::vector<SV *> call(XSUBADDR_t fn, std::vector<SV *> args) {
    SV **sp = ZV_stack_sp;
    // Remembered as an offset, since both extending the stack and the sub itself may move it.
    const I32 base = (I32)(sp - ZV_stack_base);
    push_mark(sp);
    sp = extend_arg_stack(sp, (I32)args.size());
    for (SV *a : args)
        *++sp = a;
    ZV_stack_sp = sp;
    // The sub receives a null CV, so this helper suits only subs that do not look at their own CV.
    fn(nullptr);
    // Results start one above the old top and end at the new top, hence both +1; a sub returning
    // nothing gives an empty range. The vector borrows the scalars and takes no reference to them.
    std::vector<SV *> out(ZV_stack_base + base + 1, ZV_stack_sp + 1);
    ZV_stack_sp = ZV_stack_base + base;
    return out;
}

// Returns raw bytes by length, so embedded NULs survive and the UTF-8 flag is not visible in the
// result; tests that care check the flag separately.
std::string text(SV *sv) {
    if (!SvOK(sv))
        return "undef";
    STRLEN len;
    const char *p = Zorv_sv_2pv_flags(sv, &len, 0);
    return std::string(p, len);
}

std::string texts(const std::vector<SV *> &v) {
    std::string s;
    for (SV *sv : v)
        s += (s.empty() ? "" : ",") + text(sv);
    return s;
}

class NativesTest : public ZorvTest {};

TEST_F(NativesTest, ValidChecksTheBytesOfAFlaggedStringOnly) {
    // The same bytes are tried twice: without the flag they are plain characters, with it they are
    // malformed, as 0xfe cannot continue the sequence that 0xff opens. Results are compared by
    // address against the shared yes and no scalars.
    SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn("a\xff\xfe", 3));
    EXPECT_EQ(call(XS_utf8_valid, {sv}), std::vector<SV *>{&ZV_sv_yes}) << "bytes are valid";
    SvFLAGS(sv) |= SVf_UTF8;
    EXPECT_EQ(call(XS_utf8_valid, {sv}), std::vector<SV *>{&ZV_sv_no}) << "malformed UTF-8";
    SV *good = Zorv_sv_2mortal(Zorv_newSVpvn("\xc3\xa9", 2));
    SvFLAGS(good) |= SVf_UTF8;
    EXPECT_EQ(call(XS_utf8_valid, {good}), std::vector<SV *>{&ZV_sv_yes});
}

int g_gets;
// Turns the flag on as a side effect of being read, so the sub can answer yes only if it runs the
// magic before testing the flag. The counter shows that it runs exactly once.
int S_flag_on_get(SV *sv, MAGIC *) {
    g_gets++;
    SvFLAGS(sv) |= SVf_UTF8;
    return 0;
}
constexpr MGVTBL vt_flag_on_get = {S_flag_on_get, nullptr, nullptr, nullptr,
                                   nullptr,       nullptr, nullptr, nullptr};

TEST_F(NativesTest, IsUtf8RunsGetMagicFirst) {
    SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn("x", 1));
    Zorv_sv_magicext(sv, nullptr, '~', &vt_flag_on_get, nullptr, 0);
    ASSERT_TRUE(SvGMAGICAL(sv));
    g_gets = 0;
    EXPECT_EQ(call(XS_utf8_is_utf8, {sv}), std::vector<SV *>{&ZV_sv_yes});
    EXPECT_EQ(g_gets, 1);
}

TEST_F(NativesTest, UpgradeAnswersInTheCallersTargetWhenItHasOne) {
    SV *targ = Zorv_newSV(0);
    // A made-up pad: op_targ 1 below selects the second slot, and the sub must write its answer
    // there instead of creating a scalar.
    SV *pad[2] = {nullptr, targ};
    SV **saved_pad = ZV_curpad;
    OP *saved_op = ZV_op;
    UNOP o;
    memset(&o, 0, sizeof o);
    o.op_type = OP_ENTERSUB;
    o.op_private = OPpENTERSUB_HASTARG;
    o.op_targ = 1;
    ZV_curpad = pad;
    ZV_op = (OP *)&o;
    SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn("\xe9", 1));
    std::vector<SV *> r = call(XS_utf8_upgrade, {sv});
    // Both globals go back before the first assertion, because a failing ASSERT returns at once
    // and would leave them pointing at locals of this function.
    ZV_op = saved_op;
    ZV_curpad = saved_pad;
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], targ);
    // Byte 0xe9 takes two bytes in UTF-8, so the returned length is 2; "abc" below stays at 3.
    EXPECT_EQ(SvIVX(targ), 2);
    EXPECT_TRUE(SvUTF8(sv));

    // Without a target the answer is a new mortal.
    r = call(XS_utf8_upgrade, {Zorv_sv_2mortal(Zorv_newSVpvn("abc", 3))});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0], targ);
    EXPECT_TRUE(SvTEMP(r[0]));
    EXPECT_EQ(SvIVX(r[0]), 3);
    SvREFCNT_dec(targ);
}

SV *S_getarg(ZorvIO *, CLONE_PARAMS *, int) {
    return Zorv_newSVpvn_flags("\xc3\xa9", 2, SVf_UTF8);
}

ZorvIO_funcs make_table(const char *name, SV *(*getarg)(ZorvIO *, CLONE_PARAMS *, int)) {
    ZorvIO_funcs t;
    // Zeroing first leaves the callbacks that are not set here null. fsize is the size of the
    // table, while size is what one pushed layer needs.
    memset(&t, 0, sizeof t);
    t.fsize = sizeof t;
    t.name = name;
    t.size = sizeof(ZorvIOBase);
    t.Getarg = getarg;
    return t;
}

TEST_F(NativesTest, LayersShowArgumentsAndTheUtf8Flag) {
    // Static, so the tables stay valid for the layers even if an assertion ends the test before
    // they are popped.
    static ZorvIO_funcs base = make_table("base", S_getarg);
    static ZorvIO_funcs top = make_table("top", nullptr);
    static ZorvIO_funcs anon = make_table(nullptr, nullptr);
    ZorvIO *f = ZorvIO_allocate();
    ASSERT_NE(ZorvIO_push(f, &base, "r", nullptr), nullptr);
    ASSERT_NE(ZorvIO_push(f, &anon, "r", nullptr), nullptr);
    ASSERT_NE(ZorvIO_push(f, &top, "r", nullptr), nullptr);
    (*f)->flags |= ZORVIO_F_UTF8;

    GV *gv = Zorv_gv_fetchpv("main::LAYERED", GV_ADD, SVt_PVIO);
    if (!GvIOp(gv))
        GvIOp(gv) = (IO *)Zorv_newSV_type(SVt_PVIO);
    IO *io = GvIOp(gv);
    IoIFP(io) = f;

    save_tmps();
    // Layers are listed from the bottom up. A layer with an argument shows it in parentheses, one
    // without a name gives undef, and the flag set on the top layer adds a final "utf8".
    EXPECT_EQ(texts(call(XS_ZorvIO_get_layers, {(SV *)gv})), "base(\xc3\xa9),undef,top,utf8");

    SV *details = Zorv_sv_2mortal(Zorv_newSVpvn("details", 7));
    std::vector<SV *> d = call(XS_ZorvIO_get_layers, {(SV *)gv, details, &ZV_sv_yes});
    // Details come in threes, name, argument and flags, so three layers give 9 values: base at 0,
    // the unnamed one at 3 and top at 6. Here utf8 is a bit in the flags at 8 and not an entry of
    // its own.
    ASSERT_EQ(d.size(), 9u);
    EXPECT_EQ(text(d[0]), "base");
    EXPECT_EQ(text(d[1]), "\xc3\xa9");
    EXPECT_TRUE(SvUTF8(d[1])) << "the copy keeps the argument's flag";
    EXPECT_EQ(text(d[3]) + text(d[4]), "undefundef") << "a layer without a name";
    EXPECT_EQ(text(d[6]) + text(d[7]), "topundef");
    EXPECT_TRUE(SvIVX(d[8]) & ZORVIO_F_UTF8);
    EXPECT_FALSE(SvIVX(d[2]) & ZORVIO_F_UTF8);

    // The output side of this handle is not open.
    SV *output = Zorv_sv_2mortal(Zorv_newSVpvn("output", 6));
    EXPECT_TRUE(call(XS_ZorvIO_get_layers, {(SV *)gv, output, &ZV_sv_yes}).empty());
    Zorv_free_tmps();

    // Detaches the handle from the glob before its layers go, so that the IO is not left holding a
    // closed one. Popping then continues until the handle is empty.
    IoIFP(io) = nullptr;
    while (*f)
        ZorvIO_pop(f);
}

} // namespace
