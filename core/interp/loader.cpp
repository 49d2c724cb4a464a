// The dynamic loader of extension modules. Its native subs arrive with it; until
// then the boot sub the zorv program registers dies when it is called.
#include "zorv/zorv.h"

extern "C" {

void boot_ZuviZidoda(CV *cv) {
    (void)cv;
    Zorv_croak("panic: boot_ZuviZidoda without the dynamic loader");
}

} // extern "C"
