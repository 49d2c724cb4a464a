// The math library functions the language has no operator for; domain and
// range errors give what the library gives.
#include <math.h>

#include "posix_internal.h"

namespace {

NV S_nv(SV *sv) {
    return Zorv_sv_2nv(sv);
}

// <math.h> may overload these names in C++; the type of `f` picks the double version. An argument
// outside the domain raises no error: acos(2) gives NaN.
void S_unary(CV *cv, double (*f)(double)) {
    const Args a = xs_args(cv, 1, 1, "x");
    xs_return1(a, S_mortal_nv(f(S_nv(a.arg(0)))));
}

} // namespace

extern "C" {

void XS_POSIX_acos(CV *cv) {
    S_unary(cv, acos);
}
void XS_POSIX_asin(CV *cv) {
    S_unary(cv, asin);
}
void XS_POSIX_atan(CV *cv) {
    S_unary(cv, atan);
}
// Rounds toward positive infinity, so -1.5 gives -1, where floor gives -2.
void XS_POSIX_ceil(CV *cv) {
    S_unary(cv, ceil);
}
void XS_POSIX_cosh(CV *cv) {
    S_unary(cv, cosh);
}
void XS_POSIX_floor(CV *cv) {
    S_unary(cv, floor);
}
void XS_POSIX_log10(CV *cv) {
    S_unary(cv, log10);
}
void XS_POSIX_sinh(CV *cv) {
    S_unary(cv, sinh);
}
void XS_POSIX_tan(CV *cv) {
    S_unary(cv, tan);
}
void XS_POSIX_tanh(CV *cv) {
    S_unary(cv, tanh);
}

// The result takes the sign of x: fmod(-7, 3) is -1. A zero y gives NaN instead of dying.
void XS_POSIX_fmod(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "x, y");
    const NV x = S_nv(a.arg(0));
    const NV y = S_nv(a.arg(1));
    xs_return1(a, S_mortal_nv(fmod(x, y)));
}

// Computes x times 2 to the power exp, so (0.75, 4) gives 12, undoing frexp. The exponent is cut
// to an int first.
void XS_POSIX_ldexp(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "x, exp");
    const NV x = S_nv(a.arg(0));
    const int e = S_int(a.arg(1));
    xs_return1(a, S_mortal_nv(ldexp(x, e)));
}

void XS_POSIX_frexp(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "x");
    int e = 0;
    // The argument is read before results are pushed, since the first result takes its stack slot.
    // For 12 the pair is (0.75, 4), and for 0 it is (0, 0).
    const NV m = frexp(S_nv(a.arg(0)), &e);
    // Two results need more room than the one argument had, and both are pushed in any context.
    SV **sp = S_results(a, 2);
    sp[1] = S_mortal_nv(m);
    sp[2] = S_mortal_iv(e);
    ZV_stack_sp = sp + 2;
}

// Both parts keep the sign of the argument: -3.25 gives (-0.25, -3), the fraction first.
void XS_POSIX_modf(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "x");
    double whole = 0;
    const NV frac = modf(S_nv(a.arg(0)), &whole);
    SV **sp = S_results(a, 2);
    sp[1] = S_mortal_nv(frac);
    sp[2] = S_mortal_nv(whole);
    ZV_stack_sp = sp + 2;
}

void posix_boot_math(void) {
    Zorv_newXS("POSIX::acos", XS_POSIX_acos, __FILE__);
    Zorv_newXS("POSIX::asin", XS_POSIX_asin, __FILE__);
    Zorv_newXS("POSIX::atan", XS_POSIX_atan, __FILE__);
    Zorv_newXS("POSIX::ceil", XS_POSIX_ceil, __FILE__);
    Zorv_newXS("POSIX::cosh", XS_POSIX_cosh, __FILE__);
    Zorv_newXS("POSIX::floor", XS_POSIX_floor, __FILE__);
    Zorv_newXS("POSIX::fmod", XS_POSIX_fmod, __FILE__);
    Zorv_newXS("POSIX::frexp", XS_POSIX_frexp, __FILE__);
    Zorv_newXS("POSIX::ldexp", XS_POSIX_ldexp, __FILE__);
    Zorv_newXS("POSIX::log10", XS_POSIX_log10, __FILE__);
    Zorv_newXS("POSIX::modf", XS_POSIX_modf, __FILE__);
    Zorv_newXS("POSIX::sinh", XS_POSIX_sinh, __FILE__);
    Zorv_newXS("POSIX::tan", XS_POSIX_tan, __FILE__);
    Zorv_newXS("POSIX::tanh", XS_POSIX_tanh, __FILE__);
}

} // extern "C"
