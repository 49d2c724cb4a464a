// The interpreter is built without threads: the module only checks that its
// version matches the script half that loaded it, and defines nothing.
#include "zorv/zorv.h"

extern "C" void boot_threads(CV *cv) {
    (void)cv;
    Zorv_xs_boot_epilog(Zorv_xs_boot_begin("1.75"));
}
