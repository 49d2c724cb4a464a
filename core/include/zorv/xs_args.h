/* The native-sub calling convention as the built-in natives and the modules
 * write it: a call's arguments on the argument stack, and its results put back
 * over them. Header only; `zorv.h` leaves it out. */
#ifndef ZORV_XS_ARGS_H
#define ZORV_XS_ARGS_H

#include "zorv/zorv.h"

namespace {

// The arguments of a call: the first at stack offset ax, items of them.
struct Args {
    I32 ax;
    I32 items;
    SV *arg(I32 i) const { return ZV_stack_base[ax + i]; }
};

inline Args xs_args() {
    const I32 ax = pop_mark() + 1;
    return {ax, (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1};
}

// Dies with the usage text unless the count is between min and max (a
// negative max: no limit).
inline Args xs_args(CV *cv, I32 min, I32 max, const char *usage) {
    const Args a = xs_args();
    if (a.items < min || (max >= 0 && a.items > max))
        Zorv_croak_xs_usage(cv, usage);
    return a;
}

inline void xs_return0(const Args &a) {
    ZV_stack_sp = ZV_stack_base + a.ax - 1;
}

inline void xs_return1(const Args &a, SV *sv) {
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 1);
    sp[1] = sv;
    ZV_stack_sp = sp + 1;
}

// The calling op's target when it has one, else a new mortal.
inline SV *xs_target() {
    const OP *o = ZV_op;
    if (o && (o->op_private & OPpENTERSUB_HASTARG) && o->op_targ)
        return PAD_SV(o->op_targ);
    return Zorv_sv_newmortal();
}

} // namespace

#endif
