// The utf8:: native subs: the UTF-8 flag, well-formedness and in-place
// conversion of a scalar between bytes and characters.
#include "xs_internal.h"
#include "zorv/zorv.h"

namespace {

IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

// The unsigned counterpart of S_iv: a valid integer is taken directly, anything else is converted
// with get magic.
UV S_uv(SV *sv) {
    return SvIOK(sv) ? SvUVX(sv) : Zorv_sv_2uv_flags(sv, SVopt_GET_MAGIC);
}

// Native and Unicode code points are the same here: both maps are the identity.
void S_identity_map(CV *cv) {
    const Args a = xs_args();
    if (a.items < 1)
        Zorv_croak_xs_usage(cv, "sv");
    // Read before the check for surplus arguments, so the conversion and its magic run even when
    // the call then croaks.
    const UV uv = S_uv(a.arg(0));
    if (a.items > 1)
        Zorv_croak_xs_usage(cv, "sv");
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv((IV)uv)));
}

} // namespace

extern "C" {

void XS_utf8_is_utf8(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    SV *sv = a.arg(0);
    // The flag belongs to the value, so a magical scalar has to fetch its current value before the
    // flag is read.
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    xs_return1(a, S_yes_no(SvUTF8(sv)));
}

void XS_utf8_valid(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    SV *sv = a.arg(0);
    STRLEN len;
    const char *s;
    // A plain string is checked in place; other values are turned into a string first, which is
    // why the flag is tested afterwards.
    if (SvPOK(sv)) {
        s = SvPVX_const(sv);
        len = SvCUR(sv);
    } else {
        s = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    }
    // Without the flag any bytes are valid. With it they must be well-formed: a flagged string of
    // the lone byte 0xC3, an unfinished sequence, answers false.
    xs_return1(a, S_yes_no(!SvUTF8(sv) || Zorv_is_utf8_string((const U8 *)s, len)));
}

void XS_utf8_encode(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    Zorv_sv_utf8_encode(a.arg(0));
    xs_return0(a);
}

void XS_utf8_decode(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    // Changes the argument itself; the returned truth value is the conversion's own report.
    xs_return1(a, S_yes_no(Zorv_sv_utf8_decode(a.arg(0))));
}

void XS_utf8_upgrade(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    // Converts the argument in place and answers the length that the conversion reports, delivered
    // in the op's target scalar instead of a new mortal.
    const STRLEN len = Zorv_sv_utf8_upgrade_flags_grow(a.arg(0), SVopt_GET_MAGIC, 0);
    SV *targ = xs_target();
    Zorv_sv_setiv(targ, (IV)len);
    set_magic(targ);
    xs_return1(a, targ);
}

void XS_utf8_downgrade(CV *cv) {
    const Args a = xs_args();
    if (a.items < 1 || a.items > 2)
        Zorv_croak_xs_usage(cv, "sv, failok=0");
    // Left out, the second argument counts as false. It is judged as a number, so a text that
    // converts to 0 is false as well.
    const bool failok = a.items > 1 && S_iv(a.arg(1)) != 0;
    xs_return1(a, S_yes_no(Zorv_sv_utf8_downgrade(a.arg(0), failok)));
}

// Code point 233 comes back as 233, in this direction and in the other.
void XS_utf8_native_to_unicode(CV *cv) {
    S_identity_map(cv);
}

void XS_utf8_unicode_to_native(CV *cv) {
    S_identity_map(cv);
}

} // extern "C"
