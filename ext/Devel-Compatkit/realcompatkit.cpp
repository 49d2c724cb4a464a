// Devel::Compatkit: 162 native subs, each calling one facility of the
// extension interface and answering with fixed values, so that a test program
// can check the interface from the outside.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "compatkit.h"
#include "zorv/xs_args.h"

namespace {

// The per-module context: one integer, one interpreter.
I32 my_cxt;

// Private to this unit and zero at the start; it takes the reads and writes of parser fields when
// there is no real parser.
parser DCKT_dummy_ZV_parser;

// Asks again on each call, so a pointer obtained earlier may belong to the other parser once
// ZV_parser changes.
parser *S_parser() {
    return ZV_parser ? ZV_parser : &DCKT_dummy_ZV_parser;
}

// ---- argument conversion and results ----

IV a_iv(SV *sv) {
    // A value that already holds an integer is read directly; the conversion call, which also runs
    // get magic, is for the rest.
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

UV a_uv(SV *sv) {
    return SvIOK(sv) ? SvUVX(sv) : Zorv_sv_2uv_flags(sv, SVopt_GET_MAGIC);
}

NV a_nv(SV *sv) {
    return SvNOK(sv) ? SvNVX(sv) : Zorv_sv_2nv(sv);
}

// Passing no len is allowed on both paths. The pointer may lead into the value's own buffer, so it
// is good only while that value stays unchanged.
const char *a_pv(SV *sv, STRLEN *len = nullptr) {
    if (SvPOK(sv)) {
        if (len)
            *len = SvCUR(sv);
        return SvPVX(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
}

// Runs set magic after the new value is in place, so the magic sees the final value.
SV *S_set_target(SV *targ) {
    if (SvSMAGICAL(targ))
        Zorv_mg_set(targ);
    return targ;
}

// Converted arguments must be read before this call, since the result takes the place of the first
// argument.
void ret_iv(const Args &a, IV v) {
    SV *targ = xs_target();
    Zorv_sv_setiv(targ, v);
    xs_return1(a, S_set_target(targ));
}

void ret_uv(const Args &a, UV v) {
    SV *targ = xs_target();
    Zorv_sv_setuv(targ, v);
    xs_return1(a, S_set_target(targ));
}

// The target set to a string; a null pointer makes it undefined.
void ret_pv(const Args &a, const char *pv) {
    SV *targ = xs_target();
    Zorv_sv_setpv(targ, pv);
    xs_return1(a, S_set_target(targ));
}

SV *mortal(SV *sv) {
    return Zorv_sv_2mortal(sv);
}

// Results pushed one at a time over the arguments.
struct Out {
    SV **sp;
    explicit Out(const Args &a) : sp(ZV_stack_base + a.ax - 1) {}
    // For results that follow what a called sub has already left on the stack.
    explicit Out(SV **at) : sp(at) {}
    void push(SV *sv) {
        // Growing the stack may move it, so sp is taken anew from the return value.
        sp = extend_arg_stack(sp, 1);
        *++sp = sv;
    }
    void push_iv(IV v) { push(mortal(Zorv_newSViv(v))); }
    void done() const { ZV_stack_sp = sp; }
};

// Pasting keeps the argument from being expanded, so a sub can be called G_SCALAR or SvREFCNT
// although those are macros too. Passing the name through another macro first would lose that.
#define XS(name) void XS_##name(CV *cv)
// Demands exactly n arguments and declares a, which the bodies use; it relies on the parameter
// being called cv.
#define ARGS(n, usage) const Args a = xs_args(cv, n, n, usage)
// The -1 stands for no upper limit on the number of arguments.
#define ARGS_MIN(n, usage) const Args a = xs_args(cv, n, -1, usage)

} // namespace

// ---- the internal functions of this unit ----

void call_newCONSTSUB_1() {
    // Each unit defines its own constant, here test_value_1 with the value 1, so a test can tell
    // which unit's call worked.
    Zorv_newCONSTSUB(Zorv_gv_stashpv("Devel::Compatkit", 0), "test_value_1", Zorv_newSViv(1));
}

U32 get_ZV_signals_1() {
    return ZV_signals;
}

namespace {

// A variadic wrapper is needed because the function under test takes a pointer to a va_list, which
// only a function with an ellipsis can set up.
SV *test_vnewSVpvf(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    SV *sv = Zorv_vnewSVpvf(pat, &args);
    va_end(args);
    return sv;
}

void test_sv_vcatpvf(SV *sv, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_sv_vcatpvf(sv, pat, &args);
    va_end(args);
}

void test_sv_vsetpvf(SV *sv, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_sv_vsetpvf(sv, pat, &args);
    va_end(args);
}

// ---- set-up, context and the subs that span units ----

XS(call_newCONSTSUB_1) {
    ARGS(0, "");
    call_newCONSTSUB_1();
    xs_return0(a);
}

XS(call_newCONSTSUB_2) {
    ARGS(0, "");
    call_newCONSTSUB_2();
    xs_return0(a);
}

XS(call_newCONSTSUB_3) {
    ARGS(0, "");
    call_newCONSTSUB_3();
    xs_return0(a);
}

XS(compare_ZV_signals) {
    ARGS(0, "");
    const U32 s1 = get_ZV_signals_1(), s2 = get_ZV_signals_2(), s3 = get_ZV_signals_3();
    // Yields 1 only if the three units, compiled separately, read the same value.
    ret_iv(a, s1 == s2 && s2 == s3);
}

XS(no_dummy_parser_vars) {
    ARGS(1, "check");
    // The call goes to the function in module2, not back to this sub, whose real name carries the
    // XS_ prefix.
    ret_iv(a, no_dummy_parser_vars((I32)a_iv(a.arg(0))));
}

XS(dummy_parser_warning) {
    ARGS(0, "");
    ret_iv(a, dummy_parser_warning());
}

XS(exception) {
    ARGS(1, "throw_e");
    ret_iv(a, exception((I32)a_iv(a.arg(0))));
}

// The order of calls matters. Booting sets the context to 42, so the first call returns 1 and
// leaves 43, which is what MY_CXT_2 expects. A second call here would return 0 and move the value
// to 44.
XS(MY_CXT_1) {
    ARGS(0, "");
    const bool was = my_cxt == 42;
    my_cxt++;
    ret_iv(a, was);
}

XS(MY_CXT_2) {
    ARGS(0, "");
    ret_iv(a, my_cxt == 43);
}

XS(MY_CXT_CLONE) {
    ARGS(0, "");
    ret_iv(a, 42);
}

// ---- value constructors and setters ----

XS(my_sprintf) {
    ARGS(0, "");
    char buf[128];
    const int n = sprintf(buf, "foo%s%d", "bar", 42);
    Out out(a);
    out.push_iv(n);
    out.push(mortal(Zorv_newSVpv(buf, 0)));
    out.done();
}

XS(my_snprintf) {
    ARGS(0, "");
    char buf[128];
    const int n = snprintf(buf, sizeof buf, "foo%s%d", "bar", 42);
    Out out(a);
    out.push_iv(n);
    out.push(mortal(Zorv_newSVpv(buf, 0)));
    out.done();
}

XS(newSVpvs) {
    ARGS(0, "");
    xs_return1(a, mortal(Zorv_newSVpvn("newSVpvs", 8)));
}

XS(newSVpvs_flags) {
    ARGS(0, "");
    // SVs_TEMP makes the new value a mortal at once, which is why mortal() is not applied as it is
    // above.
    xs_return1(a, Zorv_newSVpvn_flags("newSVpvs_flags", 14, SVs_TEMP));
}

// Five results from one routine: the full text, its first two bytes, an empty length, and a null
// pointer with a length of 2 and of 0.
XS(newSVpvn) {
    ARGS(0, "");
    Out out(a);
    out.push(mortal(Zorv_newSVpvn("test", 4)));
    out.push(mortal(Zorv_newSVpvn("test", 2)));
    out.push(mortal(Zorv_newSVpvn("test", 0)));
    out.push(mortal(Zorv_newSVpvn(nullptr, 2)));
    out.push(mortal(Zorv_newSVpvn(nullptr, 0)));
    out.done();
}

XS(newSVpvn_flags) {
    ARGS(0, "");
    Out out(a);
    out.push(Zorv_newSVpvn_flags("test", 4, SVs_TEMP));
    out.push(Zorv_newSVpvn_flags("test", 2, SVs_TEMP));
    out.push(Zorv_newSVpvn_flags("test", 0, SVs_TEMP));
    out.push(Zorv_newSVpvn_flags(nullptr, 2, SVs_TEMP));
    out.push(Zorv_newSVpvn_flags(nullptr, 0, SVs_TEMP));
    out.done();
}

XS(newSVpvn_utf8) {
    ARGS(0, "");
    xs_return1(a, Zorv_newSVpvn_flags("test", 4, SVs_TEMP | SVf_UTF8));
}

XS(vnewSVpvf) {
    ARGS(0, "");
    xs_return1(a, mortal(test_vnewSVpvf("%s-%d", "Zorv", 42)));
}

XS(sv_vcatpvf) {
    ARGS(1, "sv");
    // Works on a copy, so the caller's value keeps its text and the result shows the formatted
    // change.
    SV *copy = Zorv_newSVsv(a.arg(0));
    test_sv_vcatpvf(copy, "%s-%d", "Zorv", 42);
    xs_return1(a, mortal(copy));
}

XS(sv_vsetpvf) {
    ARGS(1, "sv");
    SV *copy = Zorv_newSVsv(a.arg(0));
    test_sv_vsetpvf(copy, "%s-%d", "Zorv", 42);
    xs_return1(a, mortal(copy));
}

// The hash the interpreter gives a key.
U32 S_key_hash(const char *s, STRLEN len) {
    U32 h = (U32)ZV_hash_seed;
    for (STRLEN i = 0; i < len; i++) {
        // The cast keeps bytes from 0x80 up positive; a signed char would add a negative number
        // and change the hash.
        h += (U8)s[i];
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

// Like a_pv, but tells the conversion that the caller will not write through the pointer. Here len
// must not be null.
const char *S_pv_const(SV *sv, STRLEN *len) {
    if (SvPOK(sv)) {
        *len = SvCUR(sv);
        return SvPVX(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
}

U32 S_shared_hash(SV *sv) {
    // The string of a shared key lies inside its HEK, so stepping back by the offset of hek_key
    // reaches the header. This holds only for values made by newSVpvn_share.
    const HEK *hek = (const HEK *)(SvPVX(sv) - offsetof(HEK, hek_key));
    return HEK_HASH(hek);
}

// Gives one point each for text, length and stored hash, then drops the reference, so the caller
// must not use sv again.
int S_share_checks(SV *sv, const char *want, STRLEN want_len, U32 hash) {
    STRLEN len;
    const char *s = S_pv_const(sv, &len);
    const int n = (strcmp(s, want) == 0) + (SvCUR(sv) == want_len) + (S_shared_hash(sv) == hash);
    SvREFCNT_dec(sv);
    return n;
}

XS(newSVpvn_share) {
    ARGS(0, "");
    // Passing 0 leaves the hash to the interpreter, and the check compares what it stored with
    // S_key_hash.
    int n = S_share_checks(Zorv_newSVpvn_share("vtz", 3, 0), "vtz", 3, S_key_hash("vtz", 3));
    const U32 hash = S_key_hash("foobar", 6);
    // The key length is negative, yet the value must report a length of 6. With three points from
    // each half, the sub returns 6 when everything agrees.
    n += S_share_checks(Zorv_newSVpvn_share("foobar", -6, hash), "foobar", 6, hash);
    ret_iv(a, n);
}

XS(newSV_type) {
    ARGS(0, "");
    // Counts the types that come back as requested, so 4 means that all matched.
    int n = 0;
    static const svtype types[] = {SVt_NULL, SVt_PVIV, SVt_PVHV, SVt_PVAV};
    for (svtype t : types) {
        SV *sv = Zorv_newSV_type(t);
        n += SvTYPE(sv) == t;
        Zorv_sv_free(sv);
    }
    ret_iv(a, n);
}

XS(sv_catpvs) {
    ARGS(1, "sv");
    // Changes the caller's own value in place; 9 is the length of the literal without its
    // terminator.
    Zorv_sv_catpvn_flags(a.arg(0), "sv_catpvs", 9, SVopt_GET_MAGIC);
    xs_return0(a);
}

XS(sv_setpvs) {
    ARGS(1, "sv");
    Zorv_sv_setpvn(a.arg(0), "sv_setpvs", 9);
    xs_return0(a);
}

XS(sv_catpvf_mg) {
    ARGS(1, "sv");
    Zorv_sv_catpvf_mg(a.arg(0), "%s-%d", "Zorv", 42);
    xs_return0(a);
}

XS(Zorv_sv_catpvf_mg) {
    ARGS(1, "sv");
    Zorv_sv_catpvf_mg(a.arg(0), "%s-%d", "-Zorv", 43);
    xs_return0(a);
}

XS(sv_catpvf_mg_nocontext) {
    ARGS(1, "sv");
    Zorv_sv_catpvf_mg(a.arg(0), "%s-%d", "-Zorv", 44);
    xs_return0(a);
}

XS(sv_setpvf_mg) {
    ARGS(1, "sv");
    Zorv_sv_setpvf_mg(a.arg(0), "%s-%d", "vtz", 42);
    xs_return0(a);
}

XS(Zorv_sv_setpvf_mg) {
    ARGS(1, "sv");
    Zorv_sv_setpvf_mg(a.arg(0), "%s-%d", "foo", 43);
    xs_return0(a);
}

XS(sv_setpvf_mg_nocontext) {
    ARGS(1, "sv");
    Zorv_sv_setpvf_mg(a.arg(0), "%s-%d", "bar", 44);
    xs_return0(a);
}

XS(sv_catpv_mg) {
    ARGS(2, "sv, string");
    Zorv_sv_catpv_mg(a.arg(0), a_pv(a.arg(1)));
    xs_return0(a);
}

XS(sv_catpvn_mg) {
    ARGS(2, "sv, sv2");
    STRLEN len;
    const char *s = a_pv(a.arg(1), &len);
    Zorv_sv_catpvn_flags(a.arg(0), s, len, SVopt_GET_MAGIC | SVopt_SET_MAGIC);
    xs_return0(a);
}

XS(sv_catsv_mg) {
    ARGS(2, "sv, sv2");
    Zorv_sv_catsv_flags(a.arg(0), a.arg(1), SVopt_GET_MAGIC | SVopt_SET_MAGIC);
    xs_return0(a);
}

XS(sv_setiv_mg) {
    ARGS(2, "sv, iv");
    Zorv_sv_setiv_mg(a.arg(0), a_iv(a.arg(1)));
    xs_return0(a);
}

XS(sv_setnv_mg) {
    ARGS(2, "sv, nv");
    Zorv_sv_setnv_mg(a.arg(0), a_nv(a.arg(1)));
    xs_return0(a);
}

XS(sv_setpv_mg) {
    ARGS(2, "sv, pv");
    Zorv_sv_setpv_mg(a.arg(0), a_pv(a.arg(1)));
    xs_return0(a);
}

XS(sv_setpvn_mg) {
    ARGS(2, "sv, sv2");
    STRLEN len;
    const char *s = a_pv(a.arg(1), &len);
    Zorv_sv_setpvn_mg(a.arg(0), s, len);
    xs_return0(a);
}

XS(sv_setsv_mg) {
    ARGS(2, "sv, sv2");
    Zorv_sv_setsv_mg(a.arg(0), a.arg(1));
    xs_return0(a);
}

XS(sv_setuv_mg) {
    ARGS(2, "sv, uv");
    Zorv_sv_setuv_mg(a.arg(0), a_uv(a.arg(1)));
    xs_return0(a);
}

XS(sv_usepvn_mg) {
    ARGS(2, "sv, sv2");
    STRLEN len;
    const char *s = a_pv(a.arg(1), &len);
    // The buffer comes from the interpreter's allocator because sv_usepvn_flags takes it over
    // instead of copying it, so it is not freed here. The extra byte holds the terminator, which
    // memcpy brings along.
    char *buf = (char *)Zorv_safesysmalloc(len + 1);
    memcpy(buf, s, len + 1);
    Zorv_sv_usepvn_flags(a.arg(0), buf, len, SVopt_SET_MAGIC);
    xs_return0(a);
}

XS(SvVSTRING_mg) {
    ARGS(1, "sv");
    SV *sv = a.arg(0);
    // Magic is searched only on a value flagged as having some. The result is 1 if an entry of
    // type V is found.
    ret_iv(a, SvMAGICAL(sv) && Zorv_mg_find(sv, 'V'));
}

XS(sv_magic_portable) {
    ARGS(1, "sv");
    static const char foo[] = "foo";
    SV *sv = a.arg(0);
    Zorv_sv_magic(sv, nullptr, '~', foo, 0);
    const MAGIC *mg = Zorv_mg_find(sv, '~');
    // Compares addresses, not text: with a length of 0 the name pointer should be stored as given.
    // The answer is worked out before sv_unmagic, which removes the entry mg points to.
    const bool same = mg && mg->mg_ptr == foo;
    Zorv_sv_unmagic(sv, '~');
    ret_iv(a, same);
}

// ---- unsigned values, number parsing and sizes ----

XS(sv_setuv) {
    ARGS(1, "uv");
    // Starts out as the integer 1, so the test covers replacing an existing number and not just
    // filling a new value.
    SV *sv = Zorv_newSViv(1);
    Zorv_sv_setuv(sv, a_uv(a.arg(0)));
    xs_return1(a, mortal(sv));
}

XS(newSVuv) {
    ARGS(1, "uv");
    xs_return1(a, mortal(Zorv_newSVuv(a_uv(a.arg(0)))));
}

XS(sv_2uv) {
    ARGS(1, "sv");
    ret_uv(a, Zorv_sv_2uv_flags(a.arg(0), SVopt_GET_MAGIC));
}

XS(SvUVx) {
    ARGS(1, "sv");
    // Parking the argument in the interpreter variable means that it is evaluated once, however
    // often the conversion mentions it.
    ZV_Sv = a.arg(0);
    ret_uv(a, a_uv(ZV_Sv));
}

XS(XSRETURN_UV) {
    ARGS(0, "");
    xs_return1(a, mortal(Zorv_newSVuv(42)));
}

XS(PUSHu) {
    ARGS(0, "");
    SV *targ = Zorv_sv_newmortal();
    // Room for one slot is made first and the value written directly, whereas XPUSHu below lets
    // the push itself make the room.
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 1);
    Zorv_sv_setuv(targ, 42);
    *++sp = S_set_target(targ);
    ZV_stack_sp = sp;
}

XS(XPUSHu) {
    ARGS(0, "");
    SV *targ = Zorv_sv_newmortal();
    Zorv_sv_setuv(targ, 43);
    S_set_target(targ);
    Out out(a);
    out.push(targ);
    out.done();
}

XS(no_THX_arg) {
    ARGS(1, "sv");
    // Adding 1 shows that the argument really went through the conversion: 7 gives 8.
    ret_iv(a, Zorv_sv_2iv_flags(a.arg(0), SVopt_GET_MAGIC) + 1);
}

XS(with_THX_arg) {
    ARGS(1, "error");
    // The message is passed as data to "%s", so a percent sign in it is not taken for a format.
    // The call does not return.
    Zorv_croak("%s", a_pv(a.arg(0)));
}

void S_grok_number(CV *cv) {
    ARGS(1, "string");
    STRLEN len;
    const char *s = a_pv(a.arg(0), &len);
    UV value = 0;
    // The return value serves only as a yes or no. Text that is not a number gives undef, which
    // differs from a number that is 0.
    if (Zorv_grok_number(s, len, &value))
        ret_uv(a, value);
    else
        xs_return1(a, &ZV_sv_undef);
}

// One body for binary, hexadecimal and octal under both spellings of each name. len goes in by
// address, so the parser may change it, and no place is given for a floating-point result.
void S_grok_base(CV *cv, UV (*grok)(const char *, STRLEN *, I32 *, NV *)) {
    ARGS(1, "string");
    STRLEN len;
    const char *s = a_pv(a.arg(0), &len);
    I32 flags = 0;
    ret_uv(a, grok(s, &len, &flags, nullptr));
}

XS(grok_number) {
    S_grok_number(cv);
}
XS(grok_bin) {
    S_grok_base(cv, Zorv_grok_bin);
}
XS(grok_hex) {
    S_grok_base(cv, Zorv_grok_hex);
}
XS(grok_oct) {
    S_grok_base(cv, Zorv_grok_oct);
}
XS(Zorv_grok_number) {
    S_grok_number(cv);
}
XS(Zorv_grok_bin) {
    S_grok_base(cv, Zorv_grok_bin);
}
XS(Zorv_grok_hex) {
    S_grok_base(cv, Zorv_grok_hex);
}
XS(Zorv_grok_oct) {
    S_grok_base(cv, Zorv_grok_oct);
}

XS(iv_size) {
    ARGS(0, "");
    // A yes or no: 1 where IV has eight bytes, otherwise 0.
    ret_iv(a, sizeof(IV) == 8);
}

XS(uv_size) {
    ARGS(0, "");
    ret_iv(a, sizeof(UV) == 8);
}

XS(iv_type) {
    ARGS(0, "");
    ret_iv(a, sizeof(I64) == sizeof(IV));
}

XS(uv_type) {
    ARGS(0, "");
    ret_iv(a, sizeof(U64) == sizeof(UV));
}

XS(croak_NVgf) {
    ARGS(1, "num");
    Zorv_croak("%.20g\n", (double)a_nv(a.arg(0)));
}

XS(ZORV_ABS) {
    ARGS(1, "a");
    // The argument is cut to 32 bits and negated as unsigned, which is defined for each value. For
    // -5, v is 0xFFFFFFFB and 0 - v is 5. The most negative number has no positive partner in 32
    // bits and comes back as itself.
    const U32 v = (U32)(I32)a_iv(a.arg(0));
    const U32 abs = (v & 0x80000000u) ? 0u - v : v;
    ret_iv(a, (I32)abs);
}

// Each conversion that keeps the pointer non-zero adds its own bit: 1 + 2 + 4 + 8 + 16 + 32, so
// success is 63 and a lower sum shows which one failed.
XS(ptrtests) {
    ARGS(0, "");
    int local = 0;
    // volatile makes the program read the pointer each time, so the checks are not settled while
    // compiling.
    int *volatile p = &local;
    int n = 0;
    n += (UV)(uintptr_t)p != 0 ? 1 : 0;
    n += (long)(intptr_t)p != 0 ? 2 : 0;
    // A cast to 32 bits may drop set bits and give 0, so the full-width value is accepted as well.
    n += (unsigned)(uintptr_t)p != 0 || (uintptr_t)p != 0 ? 4 : 0;
    n += (int)(intptr_t)p != 0 || (intptr_t)p != 0 ? 8 : 0;
    n += (NV)(uintptr_t)p != 0.0 ? 16 : 0;
    n += p != nullptr ? 32 : 0;
    ret_iv(a, n);
}

// ---- call-in, eval, module loading and direct op calls ----

XS(G_SCALAR) {
    ARGS(0, "");
    ret_iv(a, G_SCALAR);
}

XS(G_ARRAY) {
    ARGS(0, "");
    ret_iv(a, G_ARRAY);
}

XS(G_DISCARD) {
    ARGS(0, "");
    ret_iv(a, G_DISCARD);
}

// Adds the count behind the results the call left on the stack, so the test reads it as the last
// element of the list.
void S_push_count(I32 count) {
    Out out(ZV_stack_sp);
    out.push_iv(count);
    out.done();
}

XS(eval_sv) {
    ARGS(2, "sv, flags");
    SV *sv = a.arg(0);
    const I32 flags = (I32)a_iv(a.arg(1));
    // Takes the arguments off first, so the results land where they were. Both arguments have been
    // read into locals by then.
    ZV_stack_sp = ZV_stack_base + a.ax - 1;
    S_push_count(Zorv_eval_sv(sv, flags));
}

XS(eval_pv) {
    ARGS(2, "p, croak_on_error");
    const char *p = a_pv(a.arg(0));
    const I32 croak_on_error = (I32)a_iv(a.arg(1));
    ZV_stack_sp = ZV_stack_base + a.ax - 1;
    SV *result = Zorv_eval_pv(p, croak_on_error);
    // Starts from the current stack pointer, because ZV_stack_sp was reset before the evaluation
    // and may have been moved by it.
    Out out(ZV_stack_sp);
    out.push(result);
    out.done();
}

enum class Call { sv, pv, method, sv_method };

// The arguments after the second become the called code's own.
void S_call(CV *cv, const char *usage, Call how) {
    ARGS_MIN(2, usage);
    // These values are fetched before the shift below overwrites their slots.
    SV *first = a.arg(0);
    const I32 flags = (I32)a_iv(a.arg(1));
    const char *name = how == Call::pv || how == Call::method ? a_pv(first) : nullptr;
    SV **base = ZV_stack_base + a.ax;
    for (I32 i = 0; i <= a.items - 3; i++)
        base[i] = base[i + 2];
    if (ZV_markstack_ptr == ZV_markstack_max)
        Zorv_markstack_grow();
    push_mark(base - 1);
    // Must agree with the number of slots moved above, since the callee takes its arguments to be
    // what lies between the mark and this pointer.
    ZV_stack_sp = base - 1 + (a.items - 2);
    I32 count = 0;
    switch (how) {
    case Call::sv:
        count = Zorv_call_sv(first, flags);
        break;
    case Call::pv:
        count = Zorv_call_pv(name, flags);
        break;
    case Call::method:
        count = Zorv_call_method(name, flags);
        break;
    case Call::sv_method:
        // The same entry point as a plain call; G_METHOD alone makes first be treated as a method.
        count = Zorv_call_sv(first, flags | G_METHOD);
        break;
    }
    S_push_count(count);
}

XS(call_sv) {
    S_call(cv, "sv, flags, ...", Call::sv);
}
XS(call_pv) {
    S_call(cv, "subname, flags, ...", Call::pv);
}
XS(call_method) {
    S_call(cv, "methname, flags, ...", Call::method);
}
XS(call_sv_G_METHOD) {
    S_call(cv, "sv, flags, ...", Call::sv_method);
}

XS(call_argv) {
    ARGS_MIN(2, "subname, flags, ...");
    // With at most eight items there are six strings and the closing null, at index 6, so argv has
    // room for them.
    if (a.items > 8) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    const char *name = a_pv(a.arg(0));
    const I32 flags = (I32)a_iv(a.arg(1));
    char *argv[8];
    for (I32 i = 2; i < a.items; i++)
        argv[i - 2] = (char *)a_pv(a.arg(i));
    // call_argv gets no count, so this null is what ends the list.
    argv[a.items - 2] = nullptr;
    ZV_stack_sp = ZV_stack_base + a.ax - 1;
    S_push_count(Zorv_call_argv(name, flags, argv));
}

XS(load_module) {
    ARGS_MIN(3, "flags, name, version, ...");
    const U32 flags = (U32)a_uv(a.arg(0));
    // A reference is added to each before the call, so the caller's values stay alive if the
    // loader uses one up.
    SV *name = SvREFCNT_inc(a.arg(1));
    SV *version = SvREFCNT_inc(a.arg(2));
    // The null ends the import list at once; arguments after the third are accepted but not passed
    // on.
    Zorv_load_module(flags, name, version, nullptr);
    xs_return0(a);
}

// Runs one built-in operation without compiling code for it. The table entry is called with a mark
// and a single string on the stack, inside its own scope, and the value left in the first slot is
// returned.
void S_direct_op(CV *cv, I32 type) {
    ARGS(1, "string");
    const Zorv_ppaddr_t run = ZV_ppaddr[type];
    // Read before the push, which overwrites the slot holding this argument.
    const char *text = a_pv(a.arg(0));
    SV **sp = ZV_stack_base + a.ax - 1;
    push_mark(sp);
    sp = extend_arg_stack(sp, 1);
    *++sp = mortal(Zorv_newSVpv(text, 0));
    ZV_stack_sp = sp;
    Zorv_push_scope();
    run();
    Zorv_pop_scope();
    // Fixes the result at exactly one value, wherever the operation left the stack pointer.
    ZV_stack_sp = ZV_stack_base + a.ax;
}

XS(Zorv_ppaddr_t) {
    S_direct_op(cv, 124);
}
XS(ZV_ppaddr) {
    S_direct_op(cv, 123);
}

// ---- symbols, globs and interpreter variables ----

XS(hv_fetchs) {
    ARGS(1, "hv");
    HV *hv = (HV *)SvRV(a.arg(0));
    // Asks for the slot and does not create it, so a missing key gives null and the sub returns
    // undef.
    SV **svp = (SV **)Zorv_hv_common(hv, nullptr, "hv_fetchs", 9, 0, HV_ACTION_SLOT, nullptr, 0);
    // Returns a copy, so the caller cannot change the hash through the result.
    xs_return1(a, svp ? Zorv_sv_mortalcopy(*svp) : &ZV_sv_undef);
}

XS(hv_stores) {
    ARGS(2, "hv, sv");
    HV *hv = (HV *)SvRV(a.arg(0));
    SV *sv = a.arg(1);
    // The hash keeps the reference it is given, and the caller's argument keeps its own, so one
    // has to be added.
    if (sv)
        SvREFCNT_inc(sv);
    Zorv_hv_common(hv, nullptr, "hv_stores", 9, 0, HV_ACTION_SLOT | HV_ACTION_STORE, sv, 0);
    xs_return0(a);
}

void S_version_glob(CV *cv) {
    ARGS(0, "");
    static const char name[] = "Devel::Compatkit::VERSION";
    // The size of the array includes the terminator, hence the - 1. With flags of 0 the glob is
    // looked up but not created.
    GV *gv = Zorv_gv_fetchpvn_flags(name, sizeof name - 1, 0, SVt_PV);
    xs_return1(a, gv ? mortal(Zorv_newRV((SV *)gv)) : &ZV_sv_undef);
}

XS(gv_fetchpvn_flags) {
    S_version_glob(cv);
}
XS(gv_fetchpvs) {
    S_version_glob(cv);
}

XS(gv_stashpvs) {
    ARGS(0, "");
    static const char name[] = "Devel::Compatkit";
    HV *stash = Zorv_gv_stashpvn(name, sizeof name - 1, 0);
    xs_return1(a, stash ? mortal(Zorv_newRV((SV *)stash)) : &ZV_sv_undef);
}

XS(gv_stashpvn) {
    ARGS(2, "name, create");
    const char *name = a_pv(a.arg(0));
    // Only existence is reported, as 1 or 0; whether a missing package is made depends on the
    // second argument.
    ret_iv(a, Zorv_gv_stashpvn(name, (U32)strlen(name), (I32)a_iv(a.arg(1))) != nullptr);
}

XS(get_sv) {
    ARGS(2, "name, create");
    ret_iv(a, Zorv_get_sv(a_pv(a.arg(0)), (I32)a_iv(a.arg(1))) != nullptr);
}

XS(get_av) {
    ARGS(2, "name, create");
    ret_iv(a, Zorv_get_av(a_pv(a.arg(0)), (I32)a_iv(a.arg(1))) != nullptr);
}

XS(get_hv) {
    ARGS(2, "name, create");
    ret_iv(a, Zorv_get_hv(a_pv(a.arg(0)), (I32)a_iv(a.arg(1))) != nullptr);
}

XS(get_cv) {
    ARGS(2, "name, create");
    ret_iv(a, Zorv_get_cv(a_pv(a.arg(0)), (I32)a_iv(a.arg(1))) != nullptr);
}

// Creates the glob on first use, so the two subs below do not depend on each other or on the test
// program.
GV *S_gvtest() {
    static const char name[] = "Devel::Compatkit::GvTest";
    return Zorv_gv_fetchpvn_flags(name, sizeof name - 1, GV_ADDMULTI, SVt_PVGV);
}

XS(GvSVn) {
    ARGS(0, "");
    GV *gv = S_gvtest();
    // A new glob may have no scalar yet; then the slot is filled and read again.
    SV *sv = GvSV_(gv);
    if (!sv)
        sv = GvSV_(Zorv_gv_add_by_type(gv, SVt_NULL));
    ret_iv(a, sv != nullptr);
}

XS(isGV_with_GP) {
    ARGS(0, "");
    GV *gv = S_gvtest();
    // Two separate checks add up to 2: the test glob has a body, and undef is not a glob.
    ret_iv(a, (isGV_with_GP(gv) ? 1 : 0) + (SvTYPE(&ZV_sv_undef) != SVt_PVGV ? 1 : 0));
}

// Checks both steps, being a reference and pointing to a hash, because the cast that follows
// checks nothing.
HV *S_hash_arg(SV *sv) {
    if (!SvROK(sv) || SvTYPE(SvRV(sv)) != SVt_PVHV)
        Zorv_croak("hv is not a hash reference");
    return (HV *)SvRV(sv);
}

XS(HvNAME_get) {
    ARGS(1, "hv");
    ret_pv(a, HvNAME_get(S_hash_arg(a.arg(0))));
}

XS(HvNAMELEN_get) {
    ARGS(1, "hv");
    ret_iv(a, HvNAMELEN_get(S_hash_arg(a.arg(0))));
}

XS(CopSTASHPV) {
    ARGS(0, "");
    HV *stash = CopSTASH(ZV_curcop);
    ret_pv(a, stash ? HvNAME_get(stash) : nullptr);
}

XS(CopFILE) {
    ARGS(0, "");
    GV *gv = CopFILEGV(ZV_curcop);
    // The file name is the scalar of the file's glob. The glob's body is tested first because the
    // scalar is read through it.
    SV *sv = gv && GvGP(gv) ? GvSV_(gv) : nullptr;
    ret_pv(a, sv && SvPOKp(sv) ? SvPVX(sv) : nullptr);
}

// Makes the scalar if the slot is empty, so callers can copy the result without testing for null.
SV *S_defsv() {
    SV *sv = GvSV_(ZV_defgv);
    return sv ? sv : GvSV_(Zorv_gv_add_by_type(ZV_defgv, SVt_NULL));
}

SV *S_errsv() {
    SV *sv = GvSV_(ZV_errgv);
    return sv ? sv : GvSV_(Zorv_gv_add_by_type(ZV_errgv, SVt_NULL));
}

XS(DEFSV) {
    ARGS(0, "");
    xs_return1(a, mortal(Zorv_newSVsv(S_defsv())));
}

// Returns three copies: the value of $_ before, the text "DEFSV" while it is replaced, and the old
// value once the scope has closed. Copies are needed because the variable itself changes between
// the pushes.
XS(DEFSV_modify) {
    ARGS(0, "");
    Out out(a);
    out.push(mortal(Zorv_newSVsv(S_defsv())));
    Zorv_push_scope();
    // Called for its effect alone: it fills an empty slot, so that the pointer saved next is that
    // of a real scalar.
    S_defsv();
    Zorv_save_sptr(&GvSV_(ZV_defgv));
    GvSV_(ZV_defgv) = Zorv_newSVpvn("DEFSV", 5);
    out.push(mortal(Zorv_newSVsv(S_defsv())));
    // Publishes the first two results before the scope is closed; afterwards the pushing goes on
    // from the interpreter's stack pointer.
    out.done();
    Zorv_pop_scope();
    out.sp = ZV_stack_sp;
    out.push(mortal(Zorv_newSVsv(S_defsv())));
    out.done();
}

// Works out the truth of $@ from the first form found, in the order string, integer, float, with a
// general conversion last.
XS(ERRSV) {
    ARGS(0, "");
    SV *sv = S_errsv();
    bool truth;
    if (SvPOK(sv)) {
        ZV_Xpv = (struct xpvnv *)SvANY(sv);
        ZV_Sv = sv;
        // A string is false only when it is empty or is exactly "0", so "00" and "0.0" are true.
        truth = ZV_Xpv && (SvCUR(sv) > 1 || (SvCUR(sv) == 1 && *SvPVX(sv) != '0'));
    } else if (SvIOK(S_errsv())) {
        truth = SvIVX(sv) != 0;
    } else if (SvNOK(S_errsv())) {
        truth = SvNVX(sv) != 0.0;
    } else {
        truth = Zorv_sv_2bool(S_errsv());
    }
    ret_iv(a, truth);
}

XS(UNDERBAR) {
    ARGS(0, "");
    // Finds out whether $_ is a lexical at this point in the program. If it is not, the global one
    // is used.
    const PADOFFSET off = Zorv_find_rundefsvoffset();
    SV *sv = nullptr;
    if (off == NOT_IN_PAD) {
        sv = S_defsv();
    } else {
        SV **namep = Zorv_av_fetch((AV *)ZV_comppad_name, (I32)off, 0);
        const U32 our = SVpad_NAME | 0x40000u;
        // Both flag bits must be set. Such a pad entry only names a package variable, so the value
        // is taken from the global and not from the pad.
        if (namep && *namep && (SvFLAGS(*namep) & our) == our)
            sv = S_defsv();
        else
            sv = ZV_curpad[off];
    }
    xs_return1(a, mortal(Zorv_newSVsv(sv)));
}

XS(ZV_sv_undef) {
    ARGS(0, "");
    xs_return1(a, mortal(Zorv_newSVsv(&ZV_sv_undef)));
}

XS(ZV_sv_yes) {
    ARGS(0, "");
    xs_return1(a, mortal(Zorv_newSVsv(&ZV_sv_yes)));
}

XS(ZV_sv_no) {
    ARGS(0, "");
    xs_return1(a, mortal(Zorv_newSVsv(&ZV_sv_no)));
}

XS(ZV_na) {
    ARGS(1, "string");
    // strlen stops at the first zero byte, so a string with one inside gives the shorter length.
    ZV_na = strlen(a_pv(a.arg(0)));
    ret_iv(a, (I32)ZV_na);
}

XS(ZV_Sv) {
    ARGS(0, "");
    ZV_Sv = Zorv_newSVpv("vtz", 0);
    xs_return1(a, mortal(ZV_Sv));
}

XS(ZV_tokenbuf) {
    ARGS(0, "");
    // Reads the byte as signed. Without a parser it comes from the dummy, whose buffer starts out
    // as zeros.
    xs_return1(a, mortal(Zorv_newSViv((I8)S_parser()->tokenbuf[0])));
}

XS(ZV_parser) {
    ARGS(0, "");
    xs_return1(a, mortal(Zorv_newSViv(ZV_parser != nullptr)));
}

XS(ZV_hexdigit) {
    ARGS(0, "");
    xs_return1(a, mortal(Zorv_newSVpv(ZV_hexdigit, 0)));
}

XS(ZV_hints) {
    ARGS(0, "");
    xs_return1(a, mortal(Zorv_newSViv((IV)ZV_hints)));
}

// Reads a field, takes its address, writes both back: the access must be
// harmless with or without a parser.
#define PARSER_FIELD(out, field)                        \
    do {                                                \
        auto value = S_parser()->field;                 \
        auto *addr = &S_parser()->field;                \
        S_parser()->field = value;                      \
        S_parser()->field = *addr;                      \
        (out).push_iv(addr != nullptr);                 \
    } while (0)

// Pushes 36 results, one for each of the 24 addresses and 12 parser fields, and a working
// interface makes each of them 1.
XS(other_variables) {
    ARGS(0, "");
    const void *const vars[] = {
        &ZV_sv_undef, &ZV_sv_yes,     &ZV_sv_no,      &ZV_defgv,      &ZV_errgv,   &ZV_curcop,
        &ZV_curpad,   &ZV_comppad_name, &ZV_curstash, &ZV_debstash,   &ZV_defstash, &ZV_DBsub,
        &ZV_DBsingle, &ZV_dowarn,     &ZV_hints,      &ZV_signals,    &ZV_stack_sp, &ZV_stack_base,
        &ZV_markstack_ptr, &ZV_op,    &ZV_ppaddr,     &ZV_hexdigit,   &ZV_Sv,      &ZV_na,
    };
    static_assert(sizeof vars / sizeof vars[0] == 24, "twenty-four variables");
    Out out(a);
    for (const void *v : vars)
        out.push_iv(v != nullptr);
    PARSER_FIELD(out, expect);
    PARSER_FIELD(out, statement_line);
    PARSER_FIELD(out, linestr);
    PARSER_FIELD(out, token_start);
    PARSER_FIELD(out, prev_token_start);
    PARSER_FIELD(out, bufptr);
    PARSER_FIELD(out, buf_end);
    PARSER_FIELD(out, lexer_state);
    PARSER_FIELD(out, line_start);
    PARSER_FIELD(out, error_count);
    PARSER_FIELD(out, declaring);
    PARSER_FIELD(out, source);
    out.done();
}

// ---- string fetching and pretty-printing ----

constexpr U32 S_PLAIN_MASK = SVf_POK | SVf_READONLY | SVf_ROK | SVf_FAKE;

// The members of the string-fetch family: a form with its length returns the
// length plus the marker when the string is "vtz", one without returns the
// marker or 0.
enum class Fetch { nolen, len };

// Needs a terminated string; a longer one that merely starts with vtz does not count.
int S_vtz(const char *s) {
    return strcmp(s, "vtz") == 0;
}

void S_fetch_2pv(CV *cv, I32 flags, Fetch form, IV marker) {
    ARGS(1, "sv");
    SV *sv = a.arg(0);
    STRLEN len = 0;
    const char *s;
    // A value that already has its string skips the conversion, and then flags plays no part.
    if (SvPOK(sv)) {
        s = SvPVX(sv);
        len = SvCUR(sv);
    } else {
        // The form without a length passes null, which leaves len at 0; its result does not use
        // len.
        s = Zorv_sv_2pv_flags(sv, form == Fetch::len ? &len : nullptr, flags);
    }
    if (form == Fetch::len)
        ret_iv(a, (IV)len + (S_vtz(s) ? marker : 0));
    else
        ret_iv(a, S_vtz(s) ? marker : 0);
}

void S_fetch_force(CV *cv, I32 flags, Fetch form, IV marker) {
    ARGS(1, "sv");
    SV *sv = a.arg(0);
    STRLEN len = 0;
    const char *s;
    // One masked comparison requires a string and at the same time rules out read-only values,
    // references and values flagged SVf_FAKE. Those go through the forcing call, since the string
    // it returns is meant to be written to.
    if ((SvFLAGS(sv) & S_PLAIN_MASK) == SVf_POK) {
        s = SvPVX(sv);
        len = SvCUR(sv);
    } else {
        s = Zorv_sv_pvn_force_flags(sv, form == Fetch::len ? &len : nullptr, flags);
    }
    if (form == Fetch::len)
        ret_iv(a, (IV)len + (S_vtz(s) ? marker : 0));
    else
        ret_iv(a, S_vtz(s) ? marker : 0);
}

// The markers are chosen so that for "vtz" these nineteen subs return 42 to 60 in the order
// written: this one its bare marker 42, the next 3 + 40 = 43. Each number points to one sub, so a
// new one must not repeat a result.
XS(SvPV_nolen) {
    S_fetch_2pv(cv, 2, Fetch::nolen, 42);
}
XS(SvPV_const) {
    S_fetch_2pv(cv, 34, Fetch::len, 40);
}
XS(SvPV_mutable) {
    S_fetch_2pv(cv, 66, Fetch::len, 41);
}
XS(SvPV_flags) {
    S_fetch_2pv(cv, 2, Fetch::len, 42);
}
XS(SvPV_flags_const) {
    S_fetch_2pv(cv, 34, Fetch::len, 43);
}
XS(SvPV_flags_const_nolen) {
    S_fetch_2pv(cv, 34, Fetch::nolen, 47);
}
XS(SvPV_flags_mutable) {
    S_fetch_2pv(cv, 66, Fetch::len, 45);
}
XS(SvPV_force) {
    S_fetch_force(cv, 2, Fetch::len, 46);
}
XS(SvPV_force_nolen) {
    S_fetch_force(cv, 2, Fetch::nolen, 50);
}
XS(SvPV_force_mutable) {
    S_fetch_force(cv, 66, Fetch::len, 48);
}
XS(SvPV_force_nomg) {
    S_fetch_force(cv, 0, Fetch::len, 49);
}
XS(SvPV_force_nomg_nolen) {
    S_fetch_force(cv, 0, Fetch::nolen, 53);
}
XS(SvPV_force_flags) {
    S_fetch_force(cv, 2, Fetch::len, 51);
}
XS(SvPV_force_flags_nolen) {
    S_fetch_force(cv, 2, Fetch::nolen, 55);
}
XS(SvPV_force_flags_mutable) {
    S_fetch_force(cv, 66, Fetch::len, 53);
}
XS(SvPV_nolen_const) {
    S_fetch_2pv(cv, 34, Fetch::nolen, 57);
}
XS(SvPV_nomg) {
    S_fetch_2pv(cv, 0, Fetch::len, 55);
}
XS(SvPV_nomg_const) {
    S_fetch_2pv(cv, 32, Fetch::len, 56);
}
XS(SvPV_nomg_const_nolen) {
    S_fetch_2pv(cv, 32, Fetch::nolen, 60);
}

XS(SvPVbyte) {
    ARGS(1, "sv");
    SV *sv = a.arg(0);
    STRLEN len;
    const char *s;
    // A string flagged as UTF-8 does not take the short path, as its stored bytes can differ from
    // the byte form asked for.
    if ((SvFLAGS(sv) & (SVf_UTF8 | SVf_POK)) == SVf_POK) {
        s = SvPVX(sv);
        len = SvCUR(sv);
    } else {
        s = Zorv_sv_2pvbyte(sv, &len);
    }
    // The length, 3, or -1 for a different string.
    ret_iv(a, S_vtz(s) ? (IV)len : -1);
}

XS(TestSvPVX_const) {
    ARGS(1, "sv");
    ret_iv(a, S_vtz(SvPVX_const(a.arg(0))) ? 43 : -1);
}

XS(TestSvPVX_mutable) {
    ARGS(1, "sv");
    ret_iv(a, S_vtz(SvPVX(a.arg(0))) ? 44 : -1);
}

// Returns the value, its old allocation and its new one. nlen must be at least the length of insv
// plus 1, because that many bytes are copied into the resized buffer.
XS(SvPV_renew) {
    ARGS(3, "sv, nlen, insv");
    SV *sv = a.arg(0);
    const IV nlen = a_iv(a.arg(1));
    STRLEN len;
    // Fetched before the pushes, since three results cover the three argument slots.
    const char *in = S_pv_const(a.arg(2), &len);
    Out out(a);
    out.push(sv);
    out.push_iv((IV)SvLEN(sv));
    SvLEN(sv) = (STRLEN)nlen;
    SvPVX(sv) = (char *)Zorv_safesysrealloc(SvPVX(sv), (size_t)nlen);
    memcpy(SvPVX(sv), in, len + 1);
    // The length is set by hand because the bytes were written behind the interpreter's back.
    SvCUR(sv) = len;
    out.push_iv((IV)SvLEN(sv));
    out.done();
}

XS(pv_escape_can_unicode) {
    ARGS(0, "");
    xs_return1(a, &ZV_sv_yes);
}

XS(pv_pretty) {
    ARGS(0, "");
    struct Call {
        const char *text;
        STRLEN count, max;
        const char *start, *end;
        U32 flags;
    };
    // The counts are in bytes, so each accented letter takes two: the third text has ten
    // characters and a count of 12.
    static const Call calls[] = {
        {"foobarbaz", 9, 40, nullptr, nullptr, 0},
        {"pv_p\retty\n", 10, 40, "left", "right", PRETTY_LTGT},
        {"N\xc3\xbd Batter\xc3\xad", 12, 20, nullptr, nullptr, ESCAPE_UNI_DETECT},
        {"\xc3\x81g\xc3\xa6tis Byrjun", 15, 18, nullptr, nullptr,
         ESCAPE_UNI_DETECT | PRETTY_ELLIPSES},
    };
    Out out(a);
    for (const Call &c : calls) {
        SV *d = Zorv_sv_newmortal();
        // Pushed while still empty. The stack holds a pointer, so the caller sees the text written
        // by the next call. Four cases with two results each make eight.
        out.push(d);
        const char *r = Zorv_pv_pretty(d, c.text, c.count, c.max, c.start, c.end, c.flags);
        out.push(mortal(Zorv_newSVpv(r, 0)));
    }
    out.done();
}

XS(pv_display) {
    ARGS(0, "");
    Out out(a);
    SV *d = Zorv_sv_newmortal();
    out.push(d);
    // The text has a zero byte in the middle, so its length of 9 is given explicitly. The second
    // case below sets a limit of 5, shorter than its text.
    out.push(mortal(Zorv_newSVpv(Zorv_pv_display(d, "foob\0rbaz", 9, 10, 20), 0)));
    d = Zorv_sv_newmortal();
    out.push(d);
    out.push(mortal(Zorv_newSVpv(Zorv_pv_display(d, "pv_display", 10, 11, 5), 0)));
    out.done();
}

XS(SVf) {
    ARGS(1, "x");
    // This format makes the interpreter print the string value of the SV itself, so an argument of
    // 5 gives "[5]".
    SV *sv = mortal(Zorv_newSVpvf("[%-p]", (void *)a.arg(0)));
    Out out(a);
    out.push(sv);
    out.done();
}

// Copies at most size - 1 bytes and adds the terminator, but returns the whole length of src, so a
// result of size or more means that text was cut off. With size 0 nothing is written.
size_t S_strlcpy(char *dst, const char *src, size_t size) {
    const size_t len = strlen(src);
    if (size) {
        const size_t n = len < size - 1 ? len : size - 1;
        memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

size_t S_strlcat(char *dst, const char *src, size_t size) {
    const size_t have = strnlen(dst, size);
    // No terminator within size bytes: the buffer is left alone and the length that would have
    // been needed is returned.
    if (have == size)
        return size + strlen(src);
    return have + S_strlcpy(dst + have, src, size - have);
}

// Traced with 8 bytes: 3 "foo", 6 "foobar", 9 "foobarb", 10 "1234567", 4 "1234", 16 "1234567". The
// third and the last two-part steps show a count larger than what fits.
XS(my_strlfunc) {
    ARGS(0, "");
    char buf[8];
    Out out(a);
    auto step = [&](size_t n) {
        out.push_iv((IV)n);
        out.push(mortal(Zorv_newSVpv(buf, 0)));
    };
    // The copy is made while the argument is evaluated, so step already sees the new contents of
    // buf.
    step(S_strlcpy(buf, "foo", sizeof buf));
    step(S_strlcat(buf, "bar", sizeof buf));
    step(S_strlcat(buf, "baz", sizeof buf));
    step(S_strlcpy(buf, "1234567890", sizeof buf));
    step(S_strlcpy(buf, "1234", sizeof buf));
    step(S_strlcat(buf, "567890123456", sizeof buf));
    out.done();
}

// ---- stack macros, references, warnings and memory ----

void S_three(CV *cv, bool extend_once, SV *(*make)(int)) {
    ARGS(0, "");
    SV **sp = ZV_stack_base + a.ax - 1;
    if (extend_once) {
        sp = extend_arg_stack(sp, 3);
        for (int i = 0; i < 3; i++)
            *++sp = make(i);
        ZV_stack_sp = sp;
        return;
    }
    Out out(sp);
    for (int i = 0; i < 3; i++)
        out.push(make(i));
    out.done();
}

SV *S_make_s(int i) {
    // The second text is cut to its first three bytes, so "bar13" arrives as "bar".
    return i == 0 ? mortal(Zorv_newSVpv("foo", 0))
           : i == 1 ? mortal(Zorv_newSVpv("bar13", 3))
                    : mortal(Zorv_newSViv(42));
}

SV *S_make_p(int i) {
    static const char *const texts[] = {"one", "two", "three"};
    static const STRLEN lens[] = {3, 3, 5};
    return Zorv_newSVpvn_flags(texts[i], lens[i], SVs_TEMP);
}

SV *S_make_n(int i) {
    // These fractions are exact in binary, so the test can compare them without allowing for
    // rounding.
    static const NV nums[] = {0.5, -0.25, 0.125};
    SV *sv = Zorv_sv_newmortal();
    Zorv_sv_setnv(sv, nums[i]);
    return sv;
}

SV *S_make_i(int i) {
    static const IV nums[] = {-1, 2, -3};
    SV *sv = Zorv_sv_newmortal();
    Zorv_sv_setiv(sv, nums[i]);
    return sv;
}

SV *S_make_u(int i) {
    SV *sv = Zorv_sv_newmortal();
    Zorv_sv_setuv(sv, (UV)(i + 1));
    return sv;
}

XS(mPUSHs) {
    S_three(cv, true, S_make_s);
}
XS(mPUSHp) {
    S_three(cv, true, S_make_p);
}
XS(mPUSHn) {
    S_three(cv, true, S_make_n);
}
XS(mPUSHi) {
    S_three(cv, true, S_make_i);
}
XS(mPUSHu) {
    S_three(cv, true, S_make_u);
}
XS(mXPUSHs) {
    S_three(cv, false, S_make_s);
}
XS(mXPUSHp) {
    S_three(cv, false, S_make_p);
}
XS(mXPUSHn) {
    S_three(cv, false, S_make_n);
}
XS(mXPUSHi) {
    S_three(cv, false, S_make_i);
}
XS(mXPUSHu) {
    S_three(cv, false, S_make_u);
}

XS(dXSTARG) {
    (void)cv;
    // Takes the arguments without checking their number, so the caller has to pass one.
    const Args a = xs_args();
    ret_iv(a, a_iv(a.arg(0)) + 1);
}

XS(dAXMARK) {
    (void)cv;
    const Args a = xs_args();
    SV *sv = Zorv_sv_newmortal();
    Zorv_sv_setiv(sv, a_iv(a.arg(0)) - 1);
    // Writes the result straight into the first slot and sets the stack pointer to it, without the
    // usual return helpers. An argument of 5 gives 4.
    ZV_stack_base[a.ax] = sv;
    ZV_stack_sp = ZV_stack_base + a.ax;
}

XS(xsreturn) {
    ARGS(1, "two");
    // Read before the first push, which covers this argument. The result has one element for 0 and
    // two otherwise.
    const I32 two = (I32)a_iv(a.arg(0));
    Out out(a);
    out.push(Zorv_newSVpvn_flags("test1", 5, SVs_TEMP));
    if (two)
        out.push(Zorv_newSVpvn_flags("test2", 5, SVs_TEMP));
    out.done();
}

XS(boolSV) {
    ARGS(1, "value");
    const I32 v = (I32)a_iv(a.arg(0));
    // Returns a copy, so the caller never holds the interpreter's shared constant.
    xs_return1(a, mortal(Zorv_newSVsv(v ? &ZV_sv_yes : &ZV_sv_no)));
}

XS(prepush) {
    ARGS(0, "");
    // Empties the stack first. The return after it must still place 42 by way of the saved ax, so
    // the caller gets a list of one.
    xs_return0(a);
    ret_iv(a, 42);
}

// newRV adds a reference, making 2, and sv_free takes away the one from creation, leaving 1 held
// by r. The count is read before r becomes mortal.
XS(newRV_inc_REFCNT) {
    ARGS(0, "");
    SV *v = Zorv_newSViv(42);
    SV *r = Zorv_newRV(v);
    Zorv_sv_free(v);
    const U32 count = SvREFCNT(v);
    mortal(r);
    ret_uv(a, count);
}

XS(newRV_noinc_REFCNT) {
    ARGS(0, "");
    SV *v = Zorv_newSViv(42);
    // This form takes over the creator's reference, so the count is 1 without a separate release.
    SV *r = Zorv_newRV_noinc(v);
    const U32 count = SvREFCNT(v);
    mortal(r);
    ret_uv(a, count);
}

// Raises the count from 1 to 9 through both forms of increment, used for their value and as bare
// statements, and pushes 14 results that should each be 1.
XS(SvREFCNT) {
    ARGS(0, "");
    SV *v = Zorv_newSV(0);
    Out out(a);
    out.push_iv(SvREFCNT(v) == 1);
    out.push_iv(SvREFCNT_inc(v) == v);
    out.push_iv(SvREFCNT(v) == 2);
    out.push_iv(SvREFCNT_inc_simple_NN(v) == v);
    out.push_iv(SvREFCNT(v) == 3);
    out.push_iv(SvREFCNT_inc(v) == v);
    out.push_iv(SvREFCNT(v) == 4);
    out.push_iv(SvREFCNT_inc_simple_NN(v) == v);
    out.push_iv(SvREFCNT(v) == 5);
    SvREFCNT_inc(v);
    out.push_iv(SvREFCNT(v) == 6);
    SvREFCNT_inc_simple_NN(v);
    out.push_iv(SvREFCNT(v) == 7);
    SvREFCNT_inc(v);
    out.push_iv(SvREFCNT(v) == 8);
    SvREFCNT_inc_simple_NN(v);
    out.push_iv(SvREFCNT(v) == 9);
    // Gives back the references taken above, stopping at 1 so that the count can still be read;
    // the last free below ends the value.
    while (SvREFCNT(v) > 1)
        Zorv_sv_free(v);
    out.push_iv(SvREFCNT(v) == 1);
    Zorv_sv_free(v);
    out.done();
}

XS(TestSvUV_set) {
    ARGS(2, "sv, val");
    SV *sv = a.arg(0);
    const UV val = a_uv(a.arg(1));
    // Stores into the number slot alone and leaves type and flags as they are, so sv must already
    // hold an integer.
    SvUVX(sv) = val;
    ret_iv(a, SvUVX(sv) == val ? 42 : -1);
}

XS(TestSvSTASH_set) {
    ARGS(2, "sv, name");
    SV *obj = SvRV(a.arg(0));
    // Drops the reference the object held on its old package before the pointer is replaced.
    Zorv_sv_free((SV *)SvSTASH(obj));
    HV *stash = Zorv_gv_stashpv(a_pv(a.arg(1)), 0);
    // The object owns a reference to its package, so one is added. The lookup does not create
    // anything, and an unknown name leaves the pointer null.
    SvSTASH(obj) = stash ? (HV *)SvREFCNT_inc((SV *)stash) : nullptr;
    xs_return0(a);
}

// Scores one point each for copying, clearing, filling and zeroed allocation, so a full result is
// 4. The six bytes are "Hello" and its terminator.
XS(checkmem) {
    ARGS(0, "");
    static const char zeros[6] = {0};
    int n = 0;
    char *p = (char *)Zorv_safesysmalloc(6);
    memcpy(p, "Hello", 6);
    n += memcmp(p, "Hello", 6) == 0;
    memset(p, 0, 6);
    n += memcmp(p, zeros, 6) == 0;
    memset(p, 0xEF, 6);
    n += memcmp(p, zeros, 6) != 0;
    Zorv_safesysfree(p);
    p = (char *)Zorv_safesyscalloc(6, 1);
    n += memcmp(p, zeros, 6) == 0;
    Zorv_safesysfree(p);
    const size_t count = 3, size = 2;
    // Dividing first tests whether count * size would wrap round; here it is 3 * 2 = 6.
    if (count > (size_t)-1 / size)
        Zorv_croak("%s", ZV_memory_wrap);
    Zorv_safesysfree(Zorv_safesysmalloc(count * size));
    ret_iv(a, n);
}

XS(warner) {
    ARGS(0, "");
    Zorv_warner(12, "warner %s:%d", "bar", 42);
    xs_return0(a);
}

XS(Zorv_warner) {
    ARGS(0, "");
    Zorv_warner(12, "Zorv_warner %s:%d", "bar", 42);
    xs_return0(a);
}

XS(Zorv_warner_nocontext) {
    ARGS(0, "");
    Zorv_warner(12, "Zorv_warner_nocontext %s:%d", "bar", 42);
    xs_return0(a);
}

XS(ckWARN) {
    ARGS(0, "");
    // Asks whether the category is enabled before warning, whereas the three subs above call the
    // warner without asking.
    if (Zorv_ckwarn(12))
        Zorv_warner(12, "ckWARN %s:%d", "bar", 42);
    xs_return0(a);
}

struct Entry {
    const char *name;
    XSUBADDR_t fn;
};

// Uses the unexpanded name twice, as the text to register and as the function to call, so the two
// cannot drift apart.
#define E(name) {#name, XS_##name}

// In the order of registration.
const Entry S_subs[] = {
    E(my_sprintf), E(my_snprintf), E(call_newCONSTSUB_1), E(call_newCONSTSUB_2),
    E(call_newCONSTSUB_3), E(newSVpvs), E(newSVpvs_flags), E(sv_catpvs), E(sv_setpvs),
    E(hv_fetchs), E(hv_stores), E(gv_fetchpvn_flags), E(gv_fetchpvs), E(gv_stashpvs),
    E(newSVpvn), E(newSVpvn_flags), E(newSVpvn_utf8), E(vnewSVpvf), E(sv_vcatpvf),
    E(sv_vsetpvf), E(sv_catpvf_mg), E(Zorv_sv_catpvf_mg), E(sv_catpvf_mg_nocontext),
    E(sv_setpvf_mg), E(Zorv_sv_setpvf_mg), E(sv_setpvf_mg_nocontext), E(sv_catpv_mg),
    E(sv_catpvn_mg), E(sv_catsv_mg), E(sv_setiv_mg), E(sv_setnv_mg), E(sv_setpv_mg),
    E(sv_setpvn_mg), E(sv_setsv_mg), E(sv_setuv_mg), E(sv_usepvn_mg), E(SvVSTRING_mg),
    E(sv_magic_portable), E(sv_setuv), E(newSVuv), E(sv_2uv), E(SvUVx), E(XSRETURN_UV),
    E(PUSHu), E(XPUSHu), E(no_THX_arg), E(with_THX_arg), E(grok_number), E(grok_bin),
    E(grok_hex), E(grok_oct), E(Zorv_grok_number), E(Zorv_grok_bin), E(Zorv_grok_hex),
    E(Zorv_grok_oct), E(iv_size), E(uv_size), E(iv_type), E(uv_type), E(newSV_type),
    E(MY_CXT_1), E(MY_CXT_2), E(MY_CXT_CLONE), E(croak_NVgf), E(checkmem), E(G_SCALAR),
    E(G_ARRAY), E(G_DISCARD), E(eval_sv), E(eval_pv), E(call_sv), E(call_pv), E(call_argv),
    E(call_method), E(call_sv_G_METHOD), E(load_module), E(pv_escape_can_unicode),
    E(pv_pretty), E(pv_display), E(ptrtests), E(gv_stashpvn), E(get_sv), E(get_av),
    E(get_hv), E(get_cv), E(xsreturn), E(boolSV), E(DEFSV), E(DEFSV_modify), E(ERRSV),
    E(UNDERBAR), E(prepush), E(ZORV_ABS), E(SVf), E(Zorv_ppaddr_t), E(newSVpvn_share),
    E(CopSTASHPV), E(CopFILE), E(TestSvUV_set), E(TestSvPVX_const), E(TestSvPVX_mutable),
    E(TestSvSTASH_set), E(newRV_inc_REFCNT), E(newRV_noinc_REFCNT), E(GvSVn),
    E(isGV_with_GP), E(SvREFCNT), E(my_strlfunc), E(HvNAME_get), E(HvNAMELEN_get),
    E(warner), E(Zorv_warner), E(Zorv_warner_nocontext), E(ckWARN), E(exception),
    E(compare_ZV_signals), E(ZV_sv_undef), E(ZV_sv_yes), E(ZV_sv_no), E(ZV_na), E(ZV_Sv),
    E(ZV_tokenbuf), E(ZV_parser), E(ZV_hexdigit), E(ZV_hints), E(ZV_ppaddr),
    E(other_variables), E(no_dummy_parser_vars), E(dummy_parser_warning), E(SvPVbyte),
    E(SvPV_nolen), E(SvPV_const), E(SvPV_mutable), E(SvPV_flags), E(SvPV_flags_const),
    E(SvPV_flags_const_nolen), E(SvPV_flags_mutable), E(SvPV_force), E(SvPV_force_nolen),
    E(SvPV_force_mutable), E(SvPV_force_nomg), E(SvPV_force_nomg_nolen), E(SvPV_force_flags),
    E(SvPV_force_flags_nolen), E(SvPV_force_flags_mutable), E(SvPV_nolen_const),
    E(SvPV_nomg), E(SvPV_nomg_const), E(SvPV_nomg_const_nolen), E(SvPV_renew), E(mPUSHs),
    E(mPUSHp), E(mPUSHn), E(mPUSHi), E(mPUSHu), E(mXPUSHs), E(mXPUSHp), E(mXPUSHn),
    E(mXPUSHi), E(mXPUSHu),
};
// Together with the two subs that the boot code adds after setting the context, this makes 162. A
// new entry in the table means changing this number.
static_assert(sizeof S_subs / sizeof S_subs[0] == 160, "160 subs before the context is set");

} // namespace

extern "C" void boot_Devel__Compatkit(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("3.19");
    static const char file[] = "RealCompatkit";
    // One scratch string serves for all the full names; each registration overwrites the previous
    // one.
    SV *name = Zorv_newSVpvn("", 0);
    auto add = [&](const char *sub, XSUBADDR_t fn) {
        Zorv_sv_setpvf(name, "Devel::Compatkit::%s", sub);
        Zorv_newXS(SvPVX(name), fn, file);
    };
    for (const Entry &e : S_subs)
        add(e.name, e.fn);
    // The starting value MY_CXT_1 tests for.
    my_cxt = 42;
    add("dXSTARG", XS_dXSTARG);
    add("dAXMARK", XS_dAXMARK);
    // Released only after the last add, which still writes to it.
    SvREFCNT_dec(name);
    Zorv_xs_boot_epilog(ax);
}
