// Exception delivery. No eval frame can exist before the control-flow ops, so a
// fatal error is printed and ends the program.
#include "zorv/zorv.h"

extern "C" {

void Zorv_die_where(SV *msv) {
    if (msv)
        Zorv_write_to_stderr(msv);
    Zorv_my_failure_exit();
}

void Zorv_dounwind(I32 cxix) {
    if (ZV_curstackinfo && ZV_curstackinfo->si_cxix > cxix)
        ZV_curstackinfo->si_cxix = cxix;
}

} // extern "C"
