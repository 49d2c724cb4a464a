/* Buffer arguments of the compression bindings: a value or a reference to a
 * scalar, read as bytes or written as a plain byte string with a buffer of
 * its own. Header only; each module includes it once. */
#ifndef ZORV_XS_BUFFERS_H
#define ZORV_XS_BUFFERS_H

#include "zorv/zorv.h"

namespace {

SV *S_follow_ref(SV *sv, const char *name) {
    sv = SvRV(sv);
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    const svtype t = SvTYPE(sv);
    if (t == SVt_PVAV || t == SVt_PVHV || t == SVt_PVCV)
        Zorv_croak("%s: buffer parameter is not a SCALAR reference", name);
    if (SvROK(sv))
        Zorv_croak("%s: buffer parameter is a reference to a reference", name);
    return sv;
}

// An input buffer: the value or the scalar it refers to; undef reads as "".
SV *S_deref_in(SV *sv, const char *name) {
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    if (SvROK(sv))
        sv = S_follow_ref(sv, name);
    if (!SvOK(sv))
        sv = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    return sv;
}

// An output buffer, made a plain byte string with a buffer of its own.
SV *S_deref_out(SV *sv, const char *name) {
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    if (SvROK(sv))
        sv = S_follow_ref(sv, name);
    const bool defined = SvOK(sv);
    if (SvIsSHAREDKEY(sv))
        Zorv_sv_force_normal_flags(sv, 0);
    else if (SvREADONLY(sv) && ZV_curcop != &ZV_compiling)
        Zorv_croak("%s: buffer parameter is read-only", name);
    if (SvTYPE(sv) < SVt_PV)
        Zorv_sv_upgrade(sv, SVt_PV);
    if (!defined)
        SvCUR(sv) = 0;
    else if (!SvPOKp(sv))
        Zorv_sv_pvn_force_flags(sv, nullptr, 0);
    if (SvOOK(sv))
        Zorv_sv_backoff(sv);
    if (SvLEN(sv) <= SvCUR(sv))
        Zorv_sv_grow(sv, SvCUR(sv) + 1);
    SvPOK_only(sv);
    return sv;
}

bool S_bytes_in_force() {
    return ZV_curcop && (CopHINTS(ZV_curcop) & HINT_BYTES);
}

void S_no_wide(SV *sv, const char *message) {
    if (SvUTF8(sv) && !S_bytes_in_force() && !Zorv_sv_utf8_downgrade(sv, true))
        Zorv_croak("%s", message);
}

const char *S_bytes(SV *sv, STRLEN *len) {
    if ((SvFLAGS(sv) & (SVf_POK | SVf_UTF8 | SVs_GMG)) == SVf_POK) {
        *len = SvCUR(sv);
        return SvPVX(sv);
    }
    return Zorv_sv_2pvbyte(sv, len);
}

} // namespace

#endif
