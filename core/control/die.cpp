// Exception delivery. No eval frame can exist before the control-flow ops, so a
// fatal error is printed and ends the program.
#include "zorv/zorv.h"

extern "C" {

void Zorv_die_where(SV *msv) {
    if (msv)
        Zorv_write_to_stderr(msv);
    Zorv_my_failure_exit();
}

// Compile errors are collected, and compilation goes on.
void Zorv_qerror(SV *err) {
    if (ZV_in_eval)
        Zorv_croak("panic: qerror inside an eval without $@");
    if (ZV_errors)
        Zorv_sv_catsv_flags(ZV_errors, err, 0);
    else
        Zorv_warn("%-p", err);
    if (ZV_parser)
        ++ZV_parser->error_count;
}

void Zorv_dounwind(I32 cxix) {
    if (ZV_curstackinfo && ZV_curstackinfo->si_cxix > cxix)
        ZV_curstackinfo->si_cxix = cxix;
}

} // extern "C"
