// Version objects: parsing, the three string forms, comparison, the syntax
// messages, and the UNIVERSAL methods called through the call-in interface.
#include "harness.h"
#include "stderr_capture.h"

#include <string>
#include <vector>

namespace {

// Whether the hash holds the key (a negative length marks UTF-8 key bytes).
bool key_exists(HV *hv, const char *key, I32 klen) {
    return Zorv_hv_common_key_len(hv, key, klen, HV_ACTION_EXISTS, nullptr, 0) != nullptr;
}

const char kFile[] = "version_test";

// A null pointer and an undefined scalar both read as "<undef>", so an expectation can tell them
// from an empty string. The text is copied by length, so the result does not depend on how long
// the scalar lives.
std::string str(SV *sv) {
    if (!sv || !SvOK(sv))
        return "<undef>";
    STRLEN len;
    const char *p = Zorv_sv_2pv_flags(sv, &len, 0);
    return std::string(p, len);
}

SV *mortal(const char *s) {
    return Zorv_sv_2mortal(Zorv_newSVpv(s, 0));
}

// Nothing traps a die here, so the text must be one that parses; a text expected to die goes
// through VersionTest::call instead.
SV *ver(const char *s) {
    return Zorv_sv_2mortal(Zorv_new_version(mortal(s)));
}

// Joins the stored parts with commas, so "1.02" gives "1,20". It reads the object's hash without
// any check, so v must be a reference to a version object.
std::string parts(SV *v) {
    AV *av = (AV *)SvRV(
        *(SV **)Zorv_hv_common_key_len((HV *)SvRV(v), "version", 7, HV_ACTION_SLOT, nullptr, 0));
    std::string out;
    for (I32 i = 0; i <= AvFILLp(av); i++)
        out += (i ? "," : "") + std::to_string((long)Zorv_sv_2iv_flags(AvARRAY(av)[i], 0));
    return out;
}

bool has(SV *v, const char *key) {
    return key_exists((HV *)SvRV(v), key, (I32)strlen(key));
}

// Fixture whose call method runs native subs by name on the argument stack and turns the outcome
// into text. SetUp has to make the error glob and boot the subs first, since call clears and reads
// the one and looks up the other.
class VersionTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        ZV_errgv = Zorv_gv_fetchpv("@", GVopt_ADD, SVt_PV);
        ZV_defgv = Zorv_gv_fetchpv("_", GVopt_ADD, SVt_PVAV);
        Zorv_boot_core_UNIVERSAL();
    }
    void TearDown() override {
        // These are globals, so they are reset before the base fixture shuts down. The warning
        // switch is included because BadTextDiesAndOddTextWarns turns it on.
        ZV_errgv = ZV_defgv = nullptr;
        ZV_dowarn = 0;
        ZorvTest::TearDown();
    }

    // Calls the named sub (or a method with G_METHOD) trapping dies; the
    // scalar result, or "died: " and the message.
    static std::string call(const char *name, const std::vector<SV *> &args, I32 flags = 0) {
        // An error text left by an earlier call would otherwise be taken for a failure of this
        // one.
        Zorv_sv_setpv(GvSVn(ZV_errgv), "");
        SV **sp = ZV_stack_sp;
        // The mark records the stack height below the arguments, which tells the callee where they
        // begin.
        push_mark(sp);
        sp = extend_arg_stack(sp, (I32)args.size());
        for (SV *a : args)
            *++sp = a;
        ZV_stack_sp = sp;
        // A method is passed as its name and resolved through the first argument; a plain sub is
        // taken from its glob, so it must already be registered.
        SV *what = flags & G_METHOD ? mortal(name) : (SV *)GvCV(Zorv_gv_fetchpv(name, 0, SVt_PVCV));
        const I32 n = Zorv_call_sv(what, G_SCALAR | G_EVAL | flags);
        SV *res = n ? *ZV_stack_sp-- : nullptr;
        // Failure is judged by the error text, not by the result count. The cut is at a full stop
        // followed by a newline, so the dot inside "1.02" stays; without such a pair find returns
        // npos and the whole message is kept.
        const std::string err = str(GvSV_(ZV_errgv));
        if (!err.empty())
            return "died: " + err.substr(0, err.find(".\n"));
        return str(res);
    }
};

// In a decimal version the fraction is read in groups of three digits, padded on the right: "1.5"
// gives 500, and "1.02_03" gives 020 and 300, because the underscore does not start a new group.
// In a dotted version each part is a whole number, and "v1.2" is filled up to 1,2,0.
TEST_F(VersionTest, ParsesIntoPartsAndFormsTheThreeStrings) {
    const struct {
        const char *text, *parts, *numify, *normal, *stringify;
        bool qv, alpha;
    } cases[] = {
        {"1.02", "1,20", "1.020", "v1.20.0", "1.02", false, false},
        {"v1.2", "1,2,0", "1.002000", "v1.2.0", "v1.2", true, false},
        {"1.2.3", "1,2,3", "1.002003", "v1.2.3", "1.2.3", true, false},
        {"1.002003", "1,2,3", "1.002003", "v1.2.3", "1.002003", false, false},
        {"1.5", "1,500", "1.500", "v1.500.0", "1.5", false, false},
        {"1.02_03", "1,20,300", "1.020_300", "v1.20_300", "1.02_03", false, true},
        {"v1.2_3", "1,2,3", "1.002_003", "v1.2_3", "v1.2_3", true, true},
        {"5", "5", "5.000", "v5.0.0", "5", false, false},
        {"1.", "1,0", "1.000", "v1.0.0", "1.", false, false},
        {"  v1.2.3  ", "1,2,3", "1.002003", "v1.2.3", "v1.2.3", true, false},
        {"undef", "0", "0.000", "v0.0.0", "0", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SV *v = ver(c.text);
        EXPECT_TRUE(Zorv_sv_derived_from(v, "version"));
        EXPECT_EQ(parts(v), c.parts);
        EXPECT_EQ(str(Zorv_sv_2mortal(Zorv_vnumify(v))), c.numify);
        EXPECT_EQ(str(Zorv_sv_2mortal(Zorv_vnormal(v))), c.normal);
        EXPECT_EQ(str(Zorv_sv_2mortal(Zorv_vstringify(v))), c.stringify);
        EXPECT_EQ(has(v, "qv"), c.qv);
        EXPECT_EQ(has(v, "alpha"), c.alpha);
        // A copy of an object is deep and keeps every form.
        SV *copy = Zorv_sv_2mortal(Zorv_new_version(v));
        EXPECT_NE(SvRV(copy), SvRV(v));
        EXPECT_EQ(parts(copy), c.parts);
        EXPECT_EQ(str(Zorv_sv_2mortal(Zorv_vstringify(copy))), c.stringify);
    }
}

// The number 1.10 is the same as 1.1, so its text is "1.1", and the one fraction digit is padded
// to 100.
TEST_F(VersionTest, NumbersDropTrailingZerosAndVStringsAreDotted) {
    SV *n = Zorv_sv_2mortal(Zorv_newSVnv(1.10));
    SV *v = Zorv_sv_2mortal(Zorv_new_version(n));
    EXPECT_EQ(parts(v), "1,100");
    EXPECT_EQ(str(Zorv_sv_2mortal(Zorv_vstringify(v))), "1.1");

    // The scalar's own bytes have the codes 1, 2 and 3 and are not digits. The version comes from
    // the literal held in the magic, "1.2.3" of length 5, and its string form gains a leading v.
    SV *vstr = mortal("\x01\x02\x03");
    Zorv_sv_magic(vstr, nullptr, ZORV_MAGIC_vstring, "1.2.3", 5);
    v = Zorv_sv_2mortal(Zorv_new_version(vstr));
    EXPECT_EQ(str(Zorv_sv_2mortal(Zorv_vstringify(v))), "v1.2.3");
    EXPECT_TRUE(has(v, "qv"));
}

// Parts are compared as numbers: "1.02" is 1,20 and "1.1" is 1,100, so the first is lower. With
// equal parts, an underscore ranks below none, as in "v1.2_3" against "v1.2.3". An extra part that
// is not zero makes the longer version higher: "v1.2" is below "1.2.0.0.1".
TEST_F(VersionTest, ComparesPartsThenAlphaThenTrailingZeros) {
    const struct {
        const char *l, *r;
        int want;
    } cases[] = {
        {"1.5", "1.50", 0},       {"v1.2", "1.2.0", 0},      {"1.2.3_4", "1.2.3.4", -1},
        {"v1.2_3", "v1.2.3", -1}, {"1.02", "1.1", -1},       {"v1.20.0", "v1.5.0", 1},
        {"1.2.0.1", "v1.2", 1},   {"v1.2", "1.2.0.0.1", -1}, {"1.2", "1.2.0", 1},
        {"0", "undef", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.l) + " vs " + c.r);
        EXPECT_EQ(Zorv_vcmp(ver(c.l), ver(c.r)), c.want);
        EXPECT_EQ(Zorv_vcmp(ver(c.r), ver(c.l)), -c.want);
    }
}

// The strict flag narrows what is accepted: "1." passes without it and is refused with it.
TEST_F(VersionTest, SyntaxCheckMessages) {
    const struct {
        const char *text;
        bool strict;
        const char *err; // nullptr: accepted
    } cases[] = {
        {"v1.2.3", true, nullptr},
        {"1.02", true, nullptr},
        {"v1.2", true, "dotted-decimal versions require at least three parts"},
        {"v1", true, "dotted-decimal versions require at least three parts"},
        {"v", false, "dotted-decimal versions require at least three parts"},
        {"1.", false, nullptr},
        {"1.", true, "fractional part required"},
        {".5", true, "0 before decimal required"},
        {"01.2", true, "no leading zeros"},
        {"v1.2345.6", true, "maximum 3 digits between decimals"},
        {"v1.2_3.4", true, "no underscores"},
        {"1.2.3", true, "dotted-decimal versions must begin with 'v'"},
        {"1.2_3_4", false, "multiple underscores"},
        {"1_2", false, "alpha without decimal"},
        {"1_", false, "misplaced underscore"},
        {"1.2_", false, "misplaced underscore"},
        {"1.2_3.4", false, "underscores before decimal"},
        {"", false, "version required"},
        {"abc", false, "non-numeric data"},
        {"1.2a", false, "non-numeric data"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const char *err = nullptr;
        const char *end =
            Zorv_prescan_version(c.text, c.strict, &err, nullptr, nullptr, nullptr, nullptr);
        if (c.err) {
            // This compares pointers, not text: a refused version returns the start of the input,
            // an accepted one its terminating NUL. For the empty text these are the same place, so
            // only err shows the refusal.
            EXPECT_EQ(end, c.text);
            EXPECT_EQ(std::string(err ? err : "<none>"),
                      std::string("Invalid version format (") + c.err + ")");
        } else {
            EXPECT_EQ(err, nullptr);
            EXPECT_EQ(*end, '\0');
        }
    }
}

TEST_F(VersionTest, BadTextDiesAndOddTextWarns) {
    EXPECT_EQ(call("version::new", {mortal("version"), mortal("1.2a")}),
              "died: Invalid version format (non-numeric data)");
    ZV_dowarn = G_WARN_ON;
    StderrCapture cap;
    SV *v = mortal("1.2 3");
    // The scalar is upgraded in place, so v itself is the version object that parts reads below.
    // Parsing stops at the space, which leaves "1.2" and so 1,200.
    Zorv_upg_version(v, false);
    // The last part does not fit in a signed 32-bit integer, so it is held at 2147483647, the
    // object gets the vinf key and its string form becomes "v.Inf".
    SV *big = ver("1.2.99999999999");
    const std::string err = cap.take();
    EXPECT_NE(err.find("Version string '1.2 3' contains invalid data; ignoring: ' 3'"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Integer overflow in version"), std::string::npos) << err;
    EXPECT_EQ(parts(v), "1,200");
    EXPECT_EQ(str(Zorv_sv_2mortal(Zorv_vstringify(big))), "v.Inf");
    EXPECT_TRUE(has(big, "vinf"));
    EXPECT_EQ(parts(big), "1,2,2147483647");
}

TEST_F(VersionTest, VersionMethodsAndTheirErrors) {
    EXPECT_EQ(call("version::new", {mortal("version")}), "0");
    EXPECT_EQ(call("version::new", {mortal("version"), Zorv_sv_newmortal()}), "0");
    SV *v = ver("1.02");
    EXPECT_EQ(call("version::numify", {v}), "1.020");
    EXPECT_EQ(call("version::normal", {v}), "v1.20.0");
    // The third argument says whether the operands were swapped: 1.02 (1,20) is below 1.5 (1,500),
    // so the plain result is -1 and the swapped one is 1.
    EXPECT_EQ(call("version::(cmp", {v, mortal("1.5"), &ZV_sv_no}), "-1");
    EXPECT_EQ(call("version::(cmp", {v, mortal("1.5"), &ZV_sv_yes}), "1");
    EXPECT_EQ(call("version::(bool", {ver("0.0")}), "0");
    EXPECT_EQ(call("version::is_alpha", {ver("1.2_3")}), "1");
    // Read as a decimal, "1.2" would be 1,200; qv takes it as dotted instead.
    EXPECT_EQ(call("version::qv", {mortal("1.2")}), "v1.2");
    EXPECT_EQ(call("version::(nomethod", {v, mortal("1"), &ZV_sv_no}),
              "died: operation not supported with version object");
    EXPECT_EQ(call("version::numify", {mortal("x")}), "died: lobj is not of type version");
    EXPECT_EQ(call("version::numify", {mortal("version")}), "died: lobj is not of type version");
    // The class name as the other operand is text, not an object.
    EXPECT_EQ(
        call("version::(cmp", {v, mortal("version"), &ZV_sv_no}),
        "died: Invalid version format (dotted-decimal versions require at least three parts)");
    EXPECT_EQ(call("version::is_qv", {}), "died: Usage: version::is_qv(lobj)");
    // A class other than version gets the object.
    SV *sub = Zorv_sv_2mortal(Zorv_newSVsv(mortal("My::Ver")));
    // The call is made by hand because the object itself is needed and call returns text. There is
    // no G_EVAL here, so a die would not be trapped.
    Zorv_sv_setpv(GvSVn(ZV_errgv), "");
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    *++sp = sub;
    *++sp = mortal("1.2");
    ZV_stack_sp = sp;
    ASSERT_EQ(Zorv_call_sv((SV *)GvCV(Zorv_gv_fetchpv("version::new", 0, SVt_PVCV)), G_SCALAR), 1);
    SV *obj = *ZV_stack_sp--;
    EXPECT_STREQ(Zorv_sv_reftype(SvRV(obj), 1), "My::Ver");
}

// Adds a class Bar whose ISA lists Foo, and a native sub Foo::meth, so that lookups on Bar have
// something to inherit.
class UniversalTest : public VersionTest {
  protected:
    void SetUp() override {
        VersionTest::SetUp();
        // A plain array, without the magic that announces a change.
        AV *isa = (AV *)Zorv_newSV_type(SVt_PVAV);
        Zorv_av_push(isa, Zorv_newSVpv("Foo", 0));
        GvAV(Zorv_gv_fetchpv("Bar::ISA", GVopt_ADD, SVt_PV)) = isa;
        // The body takes its mark off the stack and returns nothing. The tests look this sub up
        // but do not call it.
        foo_meth_ = Zorv_newXS(
            "Foo::meth", [](CV *) { (void)pop_mark(); }, kFile);
    }
    CV *foo_meth_ = nullptr;
};

// An unknown class answers false, while an undefined or empty invocant answers undef. An unblessed
// reference matches by its underlying type, and "main::Foo" names the same class as "Foo".
TEST_F(UniversalTest, IsaFollowsInheritanceAndReferenceTypes) {
    SV *aref = Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSV_type(SVt_PVAV)));
    const struct {
        SV *inv;
        const char *kind, *want;
    } cases[] = {
        {mortal("Bar"), "Foo", "1"},
        {mortal("Bar"), "Bar", "1"},
        {mortal("Bar"), "UNIVERSAL", "1"},
        {mortal("Bar"), "main::Foo", "1"},
        {mortal("Foo"), "Bar", ""},
        {mortal("NoSuch"), "Foo", ""},
        {aref, "ARRAY", "1"},
        {aref, "HASH", ""},
        {Zorv_sv_newmortal(), "Foo", "<undef>"},
        {mortal(""), "Foo", "<undef>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(str(c.inv)) + " isa " + c.kind);
        EXPECT_EQ(call("UNIVERSAL::isa", {c.inv, mortal(c.kind)}), c.want);
    }
    EXPECT_EQ(call("UNIVERSAL::isa", {mortal("Bar")}),
              "died: Usage: UNIVERSAL::isa(reference, kind)");
    // Blessed objects answer by their class.
    SV *obj = Zorv_sv_2mortal(Zorv_newSV(0));
    Zorv_newSVrv(obj, "Bar");
    EXPECT_EQ(call("UNIVERSAL::isa", {obj, mortal("Foo")}), "1");
}

TEST_F(UniversalTest, CanFindsInheritedMethods) {
    // Called by hand so that the returned reference can be checked to point at foo_meth_ itself,
    // not just to be defined.
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    *++sp = mortal("Bar");
    *++sp = mortal("meth");
    ZV_stack_sp = sp;
    ASSERT_EQ(Zorv_call_sv((SV *)GvCV(Zorv_gv_fetchpv("UNIVERSAL::can", 0, SVt_PVCV)), G_SCALAR),
              1);
    SV *res = *ZV_stack_sp--;
    ASSERT_TRUE(SvROK(res));
    EXPECT_EQ(SvRV(res), (SV *)foo_meth_);
    EXPECT_EQ(call("UNIVERSAL::can", {mortal("Bar"), mortal("missing")}), "<undef>");
    EXPECT_EQ(call("UNIVERSAL::can", {mortal("NoSuch"), mortal("meth")}), "<undef>");
    EXPECT_EQ(call("UNIVERSAL::can", {mortal("Bar")}),
              "died: Usage: UNIVERSAL::can(object-ref, method)");
    // Through method dispatch.
    EXPECT_NE(call("can", {mortal("Bar"), mortal("meth")}, G_METHOD), "<undef>");
}

TEST_F(UniversalTest, DoesAsksIsa) {
    EXPECT_EQ(call("UNIVERSAL::DOES", {mortal("Bar"), mortal("Bar")}), "1");
    EXPECT_EQ(call("UNIVERSAL::DOES", {mortal("Bar"), mortal("Foo")}), "1");
    EXPECT_EQ(call("UNIVERSAL::DOES", {mortal("Bar"), mortal("Baz")}), "");
    EXPECT_EQ(call("UNIVERSAL::DOES", {mortal("Bar")}), "died: Usage: invocant->DOES(kind)");
    // An unblessed reference reaches the isa call, whose error names DOES.
    SV *aref = Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSV_type(SVt_PVAV)));
    EXPECT_EQ(call("UNIVERSAL::DOES", {aref, mortal("Foo")}),
              "died: Can't call method \"DOES\" on unblessed reference");
}

TEST_F(UniversalTest, VersionCheckMessages) {
    // These checks must stay ahead of the line that sets $Foo::VERSION. Asking without a required
    // version gives undef; asking for one dies, with another message when the package does not
    // exist.
    EXPECT_EQ(call("UNIVERSAL::VERSION", {mortal("Foo")}), "<undef>");
    EXPECT_EQ(call("UNIVERSAL::VERSION", {mortal("Foo"), mortal("1")}),
              "died: Foo does not define $Foo::VERSION--version check failed");
    EXPECT_EQ(call("UNIVERSAL::VERSION", {mortal("NoSuch"), mortal("1")}),
              "died: NoSuch defines neither package nor VERSION--version check failed");
    Zorv_sv_setpv(GvSVn(Zorv_gv_fetchpv("Foo::VERSION", GVopt_ADD, SVt_PV)), "1.02");
    const struct {
        SV *req;
        const char *want;
    } cases[] = {
        {nullptr, "1.02"},
        {mortal("1.5"), "died: Foo version 1.5 required--this is only version 1.02"},
        {mortal("v1.50.0"), "died: Foo version v1.50.0 required--this is only version v1.20.0"},
        {mortal("v1.5.0"), "1.02"},
        {mortal("1.01"), "1.02"},
    };
    // "1.5" is 1,500 and above the package's 1,20, while "v1.5.0" is 1,5,0 and below it, so only
    // the first is refused. A dotted request has both versions reported in normal form, which
    // turns 1.02 into v1.20.0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        std::vector<SV *> args{mortal("Foo")};
        if (c.req)
            args.push_back(c.req);
        EXPECT_EQ(call("UNIVERSAL::VERSION", args), c.want);
    }
    SV *aref = Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSV_type(SVt_PVAV)));
    EXPECT_EQ(call("UNIVERSAL::VERSION", {aref}),
              "died: Cannot find version of an unblessed reference");
}

} // namespace
