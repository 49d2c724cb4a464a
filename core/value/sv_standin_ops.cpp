// Value services the run functions call before their own files provide them.
#include "value/sv_inline.h"

extern "C" {

// The string form of a value into another, with its UTF-8 flag.
void Zorv_sv_copypv(SV *dsv, SV *ssv) {
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(ssv, &len, SVopt_GET_MAGIC);
    Zorv_sv_setpvn(dsv, s, len);
    if (SvUTF8(ssv))
        SvFLAGS(dsv) |= SVf_UTF8;
    else
        SvFLAGS(dsv) &= ~SVf_UTF8;
}

// Truth of plain values; magic, references and globs need their own layers.
bool Zorv_sv_2bool(SV *sv) {
    if (SvMAGICAL(sv) || SvROK(sv) || isGV_with_GP(sv))
        Zorv_croak("panic: sv_2bool of a magical, reference or glob value");
    if (SvPOKp(sv))
        return SvCUR(sv) > 1 || (SvCUR(sv) == 1 && *SvPVX_const(sv) != '0');
    if (SvIOKp(sv))
        return SvIVX(sv) != 0;
    if (SvNOKp(sv))
        return SvNVX(sv) != 0.0;
    return false;
}

} // extern "C"
