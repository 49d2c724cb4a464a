// The compiled half of I18N::Langinfo: one item of the current locale's
// information, and the item names as constants.
#include <langinfo.h>
#include <string.h>

#include "langinfo_constants.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

int S_constant(const char *name, STRLEN len, IV *iv_return) {
    return Zorv_constant_lookup(S_constants, S_constant_count, name, len, iv_return);
}

} // namespace

extern "C" {

void XS_I18N__Langinfo_constant(CV *cv) {
    Zorv_constant_xs(cv, "I18N::Langinfo", S_constant);
}

void XS_I18N__Langinfo_langinfo(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "code");
    const nl_item code = (nl_item)Zorv_sv_2iv_flags(a.arg(0), SVopt_GET_MAGIC);
    const char *text = nl_langinfo(code);
    xs_return1(a, text ? Zorv_sv_2mortal(Zorv_newSVpvn(text, strlen(text))) : &ZV_sv_undef);
}

void boot_I18N__Langinfo(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("0.03");
    Zorv_newXS_flags("I18N::Langinfo::constant", XS_I18N__Langinfo_constant, __FILE__, "$", 0);
    Zorv_newXS_flags("I18N::Langinfo::langinfo", XS_I18N__Langinfo_langinfo, __FILE__, "$", 0);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
