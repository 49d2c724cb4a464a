// The default output handle, which the context stack and the start-up set.
#include "zorv/zorv.h"

extern "C" {

void Zorv_setdefout(GV *gv) {
    SvREFCNT_inc((SV *)gv);
    GV *old = ZV_defoutgv;
    ZV_defoutgv = gv;
    SvREFCNT_dec((SV *)old);
}

} // extern "C"
