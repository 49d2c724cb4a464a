// The run functions of the pattern ops that reach the engine through a pattern's
// engine table.
#include "zorv/zorv.h"

extern "C" {

// qr//: a reference to a lightweight copy of the op's pattern, blessed into the
// engine's class.
OP *Zorv_pp_qr(void) {
    REGEXP *rx = cPMOPx(ZV_op)->op_pmregexp;
    SV *pkg = RX_ENGINE(rx)->qr_package(rx);
    SV *rv = Zorv_sv_2mortal(Zorv_newRV_noinc((SV *)Zorv_reg_temp_copy(nullptr, rx)));
    if (pkg) {
        Zorv_sv_bless(rv, Zorv_gv_stashsv(pkg, GVopt_ADD));
        SvREFCNT_dec(pkg);
    }
    if ((RX_EXTFLAGS(rx) & RXf_TAINTED) && ZV_tainting)
        Zorv_sv_taint(rv);
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = rv;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

} // extern "C"
