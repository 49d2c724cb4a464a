// Constants looked up by name: the table search and the native sub that the
// modules of platform constants share.
#include <string.h>

#include "zorv/zorv.h"

namespace {

// The calling op's target when it has one, else a new mortal.
SV *S_target() {
    const OP *o = ZV_op;
    if (o && (o->op_private & OPpENTERSUB_HASTARG) && o->op_targ)
        return PAD_SV(o->op_targ);
    return Zorv_sv_newmortal();
}

} // namespace

extern "C" {

int Zorv_constant_lookup(const Zorv_constant_entry *table, size_t count, const char *name,
                         STRLEN len, IV *iv_return) {
    for (size_t i = 0; i < count; i++) {
        const Zorv_constant_entry *e = &table[i];
        if (e->len != len || memcmp(e->name, name, len) != 0)
            continue;
        if (e->kind != ZV_CONSTANT_IV)
            return e->kind;
        *iv_return = e->compute ? e->compute() : e->value;
        return ZV_CONSTANT_IV;
    }
    return ZV_CONSTANT_NOTFOUND;
}

void Zorv_constant_xs(CV *cv, const char *module,
                      int (*lookup)(const char *name, STRLEN len, IV *iv_return)) {
    const I32 ax = pop_mark() + 1;
    const I32 items = (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1;
    if (items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    STRLEN len;
    const char *name = Zorv_sv_2pv_flags(ZV_stack_base[ax], &len, SVopt_GET_MAGIC);
    IV iv = 0;
    const int type = lookup(name, len, &iv);
    SV **sp = extend_arg_stack(ZV_stack_base + ax - 1, 2);
    switch (type) {
    case ZV_CONSTANT_NOTFOUND:
        *++sp = Zorv_sv_2mortal(Zorv_newSVpvf("%s is not a valid %s macro", name, module));
        break;
    case ZV_CONSTANT_NOTDEF:
        *++sp = Zorv_sv_2mortal(
            Zorv_newSVpvf("Your vendor has not defined %s macro %s, used", module, name));
        break;
    case ZV_CONSTANT_IV: {
        SV *targ = S_target();
        Zorv_sv_setiv(targ, iv);
        set_magic(targ);
        *++sp = &ZV_sv_undef;
        *++sp = targ;
        break;
    }
    default:
        *++sp = Zorv_sv_2mortal(Zorv_newSVpvf(
            "Unexpected return type %d while processing %s macro %s, used", type, module, name));
        break;
    }
    ZV_stack_sp = sp;
}

} // extern "C"
