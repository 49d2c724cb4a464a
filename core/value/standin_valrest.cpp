// Services of areas not built yet that references, coercions, diagnostics and
// locale handling call. Each does what the existing code allows and dies with a
// panic where it would need the missing machinery.
#include <stdlib.h>

#include "zorv/zorv.h"

extern "C" {

// ---- globs and stashes ----




// ---- overloading ----



// ---- diagnostics display ----

// Printable ASCII is shown as it is; anything that needs escaping waits for
// the display code.
char *Zorv_pv_display(SV *dsv, const char *pv, STRLEN cur, STRLEN len, STRLEN pvlim) {
    Zorv_sv_setpvn(dsv, "\"", 1);
    STRLEN i = 0;
    for (; i < cur && (!pvlim || i < pvlim); i++) {
        const U8 c = (U8)pv[i];
        if (c < 32 || c > 126 || c == '"' || c == '\\')
            Zorv_croak("panic: pv_display of a string that needs escaping");
    }
    Zorv_sv_catpvn_flags(dsv, pv, i, 0);
    Zorv_sv_catpvn_flags(dsv, "\"", 1, 0);
    if (i < cur)
        Zorv_sv_catpvn_flags(dsv, "...", 3, 0);
    if (len > cur && pv[cur] == '\0')
        Zorv_sv_catpvn_flags(dsv, "\\0", 2, 0);
    return SvPVX(dsv);
}

// ---- string search ----


} // extern "C"
