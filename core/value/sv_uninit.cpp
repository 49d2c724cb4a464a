// The uninitialized-value warning. Naming the variable needs the op tree walk;
// until then the warning carries no name.
#include "zorv/zorv.h"

extern "C" {

void Zorv_report_uninit(SV *uninit_sv) {
    (void)uninit_sv;
    if (ZV_op)
        Zorv_warner(ZORV_WARN_UNINITIALIZED, ZV_warn_uninit, "", " in ", OP_DESC(ZV_op));
    else
        Zorv_warner(ZORV_WARN_UNINITIALIZED, ZV_warn_uninit, "", "", "");
}

} // extern "C"
