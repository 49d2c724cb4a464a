// The compiled half of Sys::Hostname: the host name from gethostname.
#include <string.h>
#include <unistd.h>

#include "zorv/xs_args.h"

extern "C" {

void XS_Sys__Hostname_ghname(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    char name[256];
    if (gethostname(name, sizeof name) == -1) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    // A name that fills the buffer may come without its NUL.
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSVpvn(name, strnlen(name, sizeof name))));
}

void boot_Sys__Hostname(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.11");
    Zorv_newXS("Sys::Hostname::ghname", XS_Sys__Hostname_ghname, "Hostname");
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
