// Process services.
#include "zorv/zorv.h"

extern "C" {

I32 Zorv_my_fflush_all(void) {
    return Zorv_ZorvIO_flush(nullptr);
}

} // extern "C"
