// String buffers and the string setters.
#include "value/sv_inline.h"

#include "zorv/hv.h"

extern "C" {

char *Zorv_sv_grow(SV *sv, STRLEN newlen) {
    if (SvROK(sv))
        Zorv_sv_unref_flags(sv, 0);
    if (SvTYPE(sv) < SVt_PV)
        Zorv_sv_upgrade(sv, SVt_PV);
    if (SvOOK(sv)) {
        Zorv_sv_backoff(sv);
        if (newlen > SvLEN(sv))
            newlen += 10 * (newlen - SvCUR(sv));
    }
    if (newlen > SvLEN(sv)) {
        if (newlen > (STRLEN)-1 - 16)
            Zorv_croak("%s", ZV_memory_wrap);
        newlen = (newlen + 7) & ~(STRLEN)7;
        char *s = SvPVX(sv);
        if (SvLEN(sv) && s) {
            s = (char *)Zorv_safesysrealloc(s, newlen);
        } else {
            char *old = s;
            s = (char *)Zorv_safesysmalloc(newlen);
            if (old && SvCUR(sv)) {
                STRLEN n = SvCUR(sv) < newlen ? SvCUR(sv) : newlen;
                memcpy(s, old, n);
            }
        }
        SvPVX(sv) = s;
        SvLEN(sv) = newlen;
    }
    return SvPVX(sv);
}

void Zorv_sv_setpvn(SV *sv, const char *ptr, STRLEN len) {
    SV_CHECK_THINKFIRST(sv, SVopt_WILL_OVERWRITE);
    if (!ptr) {
        SvOK_off(sv);
        return;
    }
    if ((SSize_t)len < 0)
        Zorv_croak("panic: sv_setpvn called with negative strlen");
    if (SvTYPE(sv) < SVt_PV)
        Zorv_sv_upgrade(sv, SVt_PV);
    // ptr may lie inside the buffer that grows.
    const char *base = SvPVX(sv);
    bool inside = base && ptr >= base && ptr < base + SvLEN(sv);
    STRLEN off = inside ? (STRLEN)(ptr - base) : 0;
    char *dptr = Zorv_sv_grow(sv, len + 1);
    if (inside)
        ptr = dptr + off;
    memmove(dptr, ptr, len);
    dptr[len] = '\0';
    SvCUR(sv) = len;
    SvPOK_only_UTF8(sv);
    taint_value(sv);
}

void Zorv_sv_setpv(SV *sv, const char *ptr) {
    if (!ptr) {
        SV_CHECK_THINKFIRST(sv, SVopt_WILL_OVERWRITE);
        SvOK_off(sv);
        return;
    }
    Zorv_sv_setpvn(sv, ptr, strlen(ptr));
}

void Zorv_sv_catpvn_flags(SV *sv, const char *ptr, STRLEN len, I32 flags) {
    STRLEN cur;
    if (SvPOK(sv) && !SvTHINKFIRST(sv)) {
        cur = SvCUR(sv);
    } else {
        Zorv_sv_pvn_force_flags(sv, &cur, flags);
    }
    const char *old = SvPVX(sv);
    bool inside = old && ptr >= old && ptr <= old + cur;
    STRLEN off = inside ? (STRLEN)(ptr - old) : 0;
    char *s = Zorv_sv_grow(sv, cur + len + 1);
    if (inside)
        ptr = s + off;
    memmove(s + cur, ptr, len);
    SvCUR(sv) = cur + len;
    s[cur + len] = '\0';
    SvPOK_only_UTF8(sv);
    taint_value(sv);
    if (flags & SVopt_SET_MAGIC)
        set_magic(sv);
}

void Zorv_sv_catpv(SV *sv, const char *ptr) {
    if (ptr)
        Zorv_sv_catpvn_flags(sv, ptr, strlen(ptr), SVopt_GET_MAGIC);
}

void Zorv_sv_catpv_mg(SV *sv, const char *ptr) {
    Zorv_sv_catpv(sv, ptr);
    set_magic(sv);
}

void Zorv_sv_setpvn_mg(SV *sv, const char *ptr, STRLEN len) {
    Zorv_sv_setpvn(sv, ptr, len);
    set_magic(sv);
}

void Zorv_sv_setpv_mg(SV *sv, const char *ptr) {
    Zorv_sv_setpv(sv, ptr);
    set_magic(sv);
}

void Zorv_sv_force_normal_flags(SV *sv, U32 flags) {
    if (SvREADONLY(sv)) {
        if (SvFAKE(sv) && SvTYPE(sv) >= SVt_PV && SvTYPE(sv) <= SVt_PVMG && SvPOKp(sv) &&
            !SvLEN(sv)) {
            const char *pvx = SvPVX_const(sv);
            STRLEN len = SvCUR(sv);
            SvFLAGS(sv) &= ~(SVf_FAKE | SVf_READONLY);
            SvPVX(sv) = nullptr;
            SvLEN(sv) = 0;
            char *s = Zorv_sv_grow(sv, len + 1);
            memcpy(s, pvx, len);
            s[len] = '\0';
            Zorv_unshare_hek((HEK *)(pvx - offsetof(HEK, hek_key)));
        } else if (ZV_curcop != &ZV_compiling) {
            Zorv_croak("%s", ZV_no_modify);
        }
    }
    if (SvROK(sv))
        Zorv_sv_unref_flags(sv, flags);
    else if (SvFAKE(sv) && SvTYPE(sv) == SVt_PVGV)
        Zorv_sv_unglob_(sv);
    else if (SvFAKE(sv) && SvTYPE(sv) == SVt_REGEXP)
        Zorv_sv_unregexp_(sv);
}

} // extern "C"
