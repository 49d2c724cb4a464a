// Joining a list into a target value, for join, die and warn.
#include "zorv/zorv.h"

extern "C" {

// Empties sv and appends the values after mark up to sp with delim between them: three items take
// two delimiters, and no items leave an empty string.
void Zorv_do_join(SV *sv, SV *delim, SV **mark, SV **sp) {
    STRLEN delimlen;
    Zorv_sv_2pv_flags(delim, &delimlen, SVopt_GET_MAGIC);
    I32 items = (I32)(sp - mark);
    if (SvTYPE(sv) < SVt_PV)
        Zorv_sv_upgrade(sv, SVt_PV);
    STRLEN len = items > 0 ? delimlen * (STRLEN)(items - 1) : 0;
    // Counts at least one byte for each item: three items and a two-byte delimiter need 4 + 3 = 7
    // before measuring is skipped.
    if (SvLEN(sv) < len + (STRLEN)items) {
        // Measure the plain items so that the buffer grows once.
        for (SV **p = mark + 1; p <= sp; p++) {
            SV *item = *p;
            if (item && !SvGMAGICAL(item) && !SvOBJECT(item) && SvOK(item)) {
                STRLEN l;
                Zorv_sv_2pv_flags(item, &l, 0);
                len += l;
            }
        }
        Zorv_sv_grow(sv, len + 1);
    }
    Zorv_sv_setpvn(sv, "", 0);
    // A flag left from the old value would make the new bytes read as UTF-8.
    SvFLAGS(sv) &= ~SVf_UTF8;
    if (ZV_tainting && SvMAGICAL(sv))
        Zorv_croak("panic: do_join untaint without taint magic");
    SV **p = mark + 1;
    if (items-- > 0) {
        if (*p)
            Zorv_sv_catsv_flags(sv, *p, SVopt_GET_MAGIC);
        p++;
    }
    for (; items > 0; items--, p++) {
        if (delimlen)
            Zorv_sv_catsv_flags(sv, delim, SVopt_GET_MAGIC);
        if (*p)
            Zorv_sv_catsv_flags(sv, *p, SVopt_GET_MAGIC);
    }
    set_magic(sv);
}

} // extern "C"
