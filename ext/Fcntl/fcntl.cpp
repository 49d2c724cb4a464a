// The compiled half of Fcntl: installs the host's file-control, open-mode,
// file-type, permission, seek and lock constants when the module loads.
#include <string.h>
#include <sys/stat.h>

#include "fcntl_constants.h"
#include "zorv/zorv.h"

extern "C" {

void XS_Fcntl_constant(CV *cv) {
    Zorv_constant_proxy_xs(cv, "Fcntl");
}

void boot_Fcntl(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.06");
    Zorv_newXS("Fcntl::constant", XS_Fcntl_constant, "Fcntl");
    Zorv_constant_install("Fcntl", &S_constant_tables);
    // The file-type mask has no macro of that name in these headers.
    HV *stash = Zorv_gv_stashpvn("Fcntl", 5, GV_ADD);
    Zorv_constant_add_symbol(stash, "Fcntl", "_S_IFMT", 7, Zorv_newSViv(S_IFMT));
    ZV_sub_generation++;
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
