// Services of other areas that the string, list and array ops call, as far as
// they can be given before those areas exist. Each is weak: the real
// definition, wherever it lands in the core, replaces it at link time.
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "ops/pp_internal.h"

#define ZORV_STANDIN __attribute__((weak))

namespace {

// The case of a character below 0x100 is Latin-1's; the tables above need swashes.
UV S_latin1_case(const U8 *p, U8 *ustrp, STRLEN *lenp, int which) {
    STRLEN len;
    const UV c = Zorv_utf8_to_uvchr(p, &len);
    if (c > 0xFF)
        Zorv_croak("panic: case mapping of U+%04lX without the Unicode tables", (unsigned long)c);
    UV m = which == 'l' ? ZV_latin1_lc[c] : ZV_mod_latin1_uc[c];
    if (which != 'l' && m == 0xFF) { // the three that leave Latin-1 or one character
        if (c == 0xDF) {
            memcpy(ustrp, which == 't' ? "Ss" : "SS", 2);
            if (lenp)
                *lenp = 2;
            return (UV)'S';
        }
        m = c == 0xFF ? 0x178 : 0x39C;
    }
    U8 *e = Zorv_uvchr_to_utf8_flags(ustrp, m, 0);
    if (lenp)
        *lenp = (STRLEN)(e - ustrp);
    return m;
}

// Both numbers of a chomp of one scalar: the separator's bytes and characters.
I32 S_chomp_scalar(SV *sv) {
    SV *rs = ZV_rs;
    if (SvREADONLY(sv)) {
        if (SvIsSHAREDKEY(sv))
            Zorv_sv_force_normal_flags(sv, 0);
        if (SvREADONLY(sv))
            Zorv_croak("%s", ZV_no_modify);
    }
    if (ZV_encoding && !SvUTF8(sv))
        Zorv_croak("panic: chomp through a source encoding");
    STRLEN len;
    const char *s = S_pv(sv, &len);
    if (!len)
        return 0;
    I32 count = 0;
    STRLEN cut;
    if (SvPOK(rs) && SvCUR(rs) == 0) {
        if (s[len - 1] != '\n')
            return 0;
        cut = len;
        while (cut && s[cut - 1] == '\n') {
            cut--;
            count++;
        }
    } else {
        STRLEN rslen;
        const char *rsp = S_pv(rs, &rslen);
        STRLEN rschars = SvUTF8(rs) ? Zorv_sv_len_utf8(rs) : rslen;
        SV *tmp = nullptr;
        const bool utf8 = S_do_utf8(sv);
        if (SvUTF8(rs) && !S_in_bytes() && !utf8) {
            bool is_utf8 = true;
            STRLEN l = rslen;
            U8 *b = Zorv_bytes_from_utf8((const U8 *)rsp, &l, &is_utf8);
            if (is_utf8)
                return 0; // a character no byte string holds
            tmp = Zorv_sv_newmortal();
            Zorv_sv_usepvn_flags(tmp, (char *)b, l, 0);
            rsp = SvPVX_const(tmp);
            rslen = l;
        } else if (!SvUTF8(rs) && utf8) {
            if (ZV_encoding)
                Zorv_croak("panic: chomp through a source encoding");
            STRLEN l = rslen;
            U8 *u = Zorv_bytes_to_utf8((const U8 *)rsp, &l);
            tmp = Zorv_sv_newmortal();
            Zorv_sv_usepvn_flags(tmp, (char *)u, l, 0);
            rsp = SvPVX_const(tmp);
            rslen = l;
        }
        if (rslen == 1) {
            if (s[len - 1] != *rsp)
                return 0;
            count = 1;
        } else if (len < rslen || memcmp(s + len - rslen, rsp, rslen) != 0) {
            return 0;
        } else {
            count = (I32)rschars;
        }
        cut = len - rslen;
    }
    char *d = Zorv_sv_pvn_force_flags(sv, &len, SVopt_GET_MAGIC);
    d[cut] = '\0';
    SvCUR(sv) = cut;
    SvFLAGS(sv) &= ~(SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV);
    set_magic(sv);
    return count;
}

void S_chop_scalar(SV *astr, SV *sv) {
    if (SvREADONLY(sv)) {
        if (SvIsSHAREDKEY(sv))
            Zorv_sv_force_normal_flags(sv, 0);
        if (SvREADONLY(sv))
            Zorv_croak("%s", ZV_no_modify);
    }
    if (ZV_encoding && !SvUTF8(sv))
        Zorv_croak("panic: chop through a source encoding");
    STRLEN len;
    char *s = (char *)S_pv(sv, &len);
    if (len && !SvPOK(sv))
        s = Zorv_sv_pvn_force_flags(sv, &len, 0);
    if (!len) {
        Zorv_sv_setpvn(astr, "", 0);
    } else if (S_do_utf8(sv)) {
        char *e = s + len - 1;
        while (e > s && ((U8)*e & 0xC0) == 0x80)
            e--;
        const STRLEN clen = (STRLEN)(s + len - e);
        if (!Zorv_is_utf8_string((const U8 *)e, clen))
            return;
        Zorv_sv_setpvn(astr, e, clen);
        SvFLAGS(astr) |= SVf_UTF8;
        *e = '\0';
        SvCUR(sv) = (STRLEN)(e - s);
        SvFLAGS(sv) &= ~(SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV);
    } else {
        Zorv_sv_setpvn(astr, s + len - 1, 1);
        s[len - 1] = '\0';
        SvCUR(sv) = len - 1;
        SvFLAGS(sv) &= ~(SVf_UTF8 | SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV);
    }
    set_magic(sv);
}

// The elements of an array, or the values of a hash, one by one.
template <typename F> bool S_each_element(SV *sv, F f) {
    if (SvTYPE(sv) == SVt_PVAV) {
        AV *av = (AV *)sv;
        const I32 last = SvRMAGICAL(av) ? Zorv_mg_size(sv) : (I32)AvFILLp(av);
        for (I32 i = 0; i <= last; i++) {
            SV **svp = Zorv_av_fetch(av, i, 0);
            if (svp && *svp != &ZV_sv_undef)
                f(*svp);
        }
        return true;
    }
    if (SvTYPE(sv) == SVt_PVHV) {
        HV *hv = (HV *)sv;
        Zorv_hv_iterinit(hv);
        while (HE *he = Zorv_hv_iternext_flags(hv, 0))
            f(Zorv_hv_iterval(hv, he));
        return true;
    }
    return false;
}

} // namespace

extern "C" {

ZORV_STANDIN UV Zorv_to_utf8_upper(const U8 *p, U8 *ustrp, STRLEN *lenp) {
    return S_latin1_case(p, ustrp, lenp, 'u');
}

ZORV_STANDIN UV Zorv_to_utf8_title(const U8 *p, U8 *ustrp, STRLEN *lenp) {
    return S_latin1_case(p, ustrp, lenp, 't');
}

ZORV_STANDIN UV Zorv_to_utf8_lower(const U8 *p, U8 *ustrp, STRLEN *lenp) {
    return S_latin1_case(p, ustrp, lenp, 'l');
}


ZORV_STANDIN void Zorv_do_sprintf(SV *sv, I32 len, SV **sarg) {
    STRLEN patlen;
    const char *pat = Zorv_sv_2pv_flags(*sarg, &patlen, SVopt_GET_MAGIC);
    const bool utf8 = S_do_utf8(*sarg);
    SvFLAGS(sv) &= ~SVf_UTF8;
    if (utf8)
        SvFLAGS(sv) |= SVf_UTF8;
    bool tainted = false;
    Zorv_sv_vsetpvfn(sv, pat, patlen, nullptr, sarg + 1, len - 1, &tainted);
    set_magic(sv);
    if (ZV_tainting && tainted)
        Zorv_sv_taint(sv);
}

ZORV_STANDIN void Zorv_do_chop(SV *astr, SV *sv) {
    if (!S_each_element(sv, [astr](SV *elem) { Zorv_do_chop(astr, elem); }))
        S_chop_scalar(astr, sv);
}

ZORV_STANDIN I32 Zorv_do_chomp(SV *sv) {
    SV *rs = ZV_rs;
    if (!rs || !SvOK(rs) || (SvROK(rs) && S_iv(SvRV(rs)) > 0))
        return 0;
    I32 count = 0;
    if (S_each_element(sv, [&count](SV *elem) { count += Zorv_do_chomp(elem); }))
        return count;
    return S_chomp_scalar(sv);
}

ZORV_STANDIN UV Zorv_do_vecget(SV *sv, I32 offset, I32 size) {
    (void)sv;
    (void)offset;
    (void)size;
    Zorv_croak("panic: do_vecget without the bit-vector code");
}

ZORV_STANDIN void Zorv_do_vecset(SV *sv) {
    (void)sv;
    Zorv_croak("panic: do_vecset without the bit-vector code");
}

ZORV_STANDIN void Zorv_taint_proper(const char *f, const char *s) {
    (void)f;
    if (ZV_tainted)
        Zorv_croak("panic: taint_proper in %s without the taint checks", s);
}

ZORV_STANDIN void Zorv_sv_nosharing(SV *sv) {
    (void)sv;
}


ZORV_STANDIN GV *Zorv_gv_fetchmethod_autoload(HV *stash, const char *name, I32 autoload) {
    (void)stash;
    (void)autoload;
    Zorv_croak("panic: gv_fetchmethod_autoload(%s) without method lookup", name);
}

} // extern "C"
