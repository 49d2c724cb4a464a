// A small extension module for the loader tests: its boot function registers
// one native sub; the second module leaves a symbol for the loader to resolve.
#include "zorv/zorv.h"

extern "C" {

// Returns its argument's integer value times two.
static void XS_LoadTest_twice(CV *cv) {
    const I32 ax = pop_mark() + 1;
    const I32 items = (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1;
    if (items != 1)
        Zorv_croak_xs_usage(cv, "n");
    const IV n = Zorv_sv_2iv_flags(ZV_stack_base[ax], 0);
    ZV_stack_base[ax] = Zorv_sv_2mortal(Zorv_newSViv(2 * n));
    ZV_stack_sp = ZV_stack_base + ax;
}

void boot_LoadTest(CV *cv) {
    (void)cv;
    const I32 ax = pop_mark() + 1;
    Zorv_newXS("LoadTest::twice", XS_LoadTest_twice, __FILE__);
    SV **sp = extend_arg_stack(ZV_stack_base + ax - 1, 1);
    sp[1] = &ZV_sv_yes;
    ZV_stack_sp = sp + 1;
}

#ifdef LOADTEST_UNRESOLVED
void loadtest_nowhere(void);
void loadtest_calls_nowhere(void) {
    loadtest_nowhere();
}
#endif

} // extern "C"
