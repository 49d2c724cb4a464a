// The locale's text services: byte classes, multibyte and wide characters,
// collation, number parsing, the locale conventions, and setlocale, which
// keeps the interpreter's own locale state in step with the system's.
#include <ctype.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <wchar.h>

#include "posix_internal.h"

namespace {

// 1 when every byte of the argument is in the class (the empty string too).
void S_classify(CV *cv, int (*test)(int)) {
    // The test comes in as a function pointer, so the usage check, the scan and the return are
    // written once for the whole class family.
    const Args a = xs_args(cv, 1, 1, "charstring");
    STRLEN len;
    // The bytes are read as unsigned because the ctype functions take only 0 to 255 or EOF. Byte
    // 0xE9 must arrive as 233; as a signed char it would be -23, outside what they allow.
    const U8 *s = (const U8 *)S_pv(a.arg(0), &len);
    IV all = 1;
    for (STRLEN i = 0; i < len; i++) {
        if (!test(s[i])) {
            all = 0;
            break;
        }
    }
    xs_return1(a, S_mortal_iv(all));
}

// The buffer of a value the call writes into from its start, with room for
// `bytes` (grown when smaller); the value's length stays as it was.
char *S_out_buffer(SV *sv, STRLEN bytes) {
    if (SvTHINKFIRST(sv))
        Zorv_sv_force_normal_flags(sv, 0);
    // An undefined value is made an empty string and a number is given its string form, so that
    // there is a string buffer to grow.
    if (!SvOK(sv))
        Zorv_sv_setpvn(sv, "", 0);
    else if (!SvPOK(sv))
        (void)S_pv(sv);
    // The extra byte leaves room for a closing NUL beyond what the caller asked for. Growing may
    // move the buffer, so callers must write through the pointer returned here.
    return Zorv_sv_grow(sv, bytes + 1);
}

// In list context the caller gets the number and the count of bytes the parser left over,
// otherwise the number alone. For "12abc" in base 10, `end` points at "abc", so the list is (12,
// 3). A count of 0 means that the whole string was used.
void S_push_unparsed(const Args &a, SV *result, const char *end) {
    if (S_gimme() == G_ARRAY) {
        SV **sp = S_results(a, 2);
        sp[1] = result;
        sp[2] = S_mortal_iv((IV)strlen(end));
        ZV_stack_sp = sp + 2;
        return;
    }
    xs_return1(a, result);
}

// A null or empty string adds no key, so a missing key tells the script that the locale does not
// define the item.
void S_hash_str(HV *hv, const char *key, const char *value) {
    if (value && *value)
        Zorv_hv_common_key_len(hv, key, (I32)strlen(key), HV_ACTION_STORE, Zorv_newSVpv(value, 0),
                               0);
}

// CHAR_MAX is how the C library marks a numeric item as unavailable. It is left out of the hash
// instead of being shown as a number.
void S_hash_int(HV *hv, const char *key, char value) {
    if (value != CHAR_MAX)
        Zorv_hv_common_key_len(hv, key, (I32)strlen(key), HV_ACTION_STORE, Zorv_newSViv(value), 0);
}

} // namespace

extern "C" {

// The answers of these wrappers follow the LC_CTYPE locale in force, so a setlocale call can
// change them for bytes above 127. Only isdigit and isxdigit are fixed by the C standard.
void XS_POSIX_isalnum(CV *cv) {
    S_classify(cv, isalnum);
}
void XS_POSIX_isalpha(CV *cv) {
    S_classify(cv, isalpha);
}
void XS_POSIX_iscntrl(CV *cv) {
    S_classify(cv, iscntrl);
}
void XS_POSIX_isdigit(CV *cv) {
    S_classify(cv, isdigit);
}
void XS_POSIX_isgraph(CV *cv) {
    S_classify(cv, isgraph);
}
void XS_POSIX_islower(CV *cv) {
    S_classify(cv, islower);
}
void XS_POSIX_isprint(CV *cv) {
    S_classify(cv, isprint);
}
void XS_POSIX_ispunct(CV *cv) {
    S_classify(cv, ispunct);
}
void XS_POSIX_isspace(CV *cv) {
    S_classify(cv, isspace);
}
void XS_POSIX_isupper(CV *cv) {
    S_classify(cv, isupper);
}
void XS_POSIX_isxdigit(CV *cv) {
    S_classify(cv, isxdigit);
}

// Gives the byte length of the first character, 0 when that is the NUL, or -1 when the bytes form
// no valid character.
void XS_POSIX_mblen(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "s, n");
    STRLEN len;
    const char *s = S_pv(a.arg(0), &len);
    // The requested count may exceed the string: for "ab", a request of 100 is cut to 3, the two
    // bytes and their NUL.
    UV n = S_uv(a.arg(1));
    // The string's NUL ends any character, so nothing past it is read.
    if (n > len + 1)
        n = len + 1;
    xs_return1(a, S_mortal_iv(mblen(s, (size_t)n)));
}

void XS_POSIX_mbstowcs(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "s, pwcs, n");
    SV *out = a.arg(0);
    const char *in = S_pv(a.arg(1));
    // Here n counts wide characters, not bytes, so the buffer size is n times sizeof(wchar_t).
    const UV n = S_uv(a.arg(2));
    // This test must precede the multiplication below, which could otherwise wrap round to a small
    // buffer. The 1 taken off also keeps room for the byte S_out_buffer adds.
    if (n > (UV)(SSIZE_MAX / sizeof(wchar_t)) - 1)
        Zorv_croak("Out of memory!");
    wchar_t *buf = (wchar_t *)S_out_buffer(out, (STRLEN)n * sizeof(wchar_t));
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSVuv((UV)mbstowcs(buf, in, (size_t)n))));
}

void XS_POSIX_mbtowc(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "pwc, s, n");
    SV *out = a.arg(0);
    STRLEN len;
    const char *s = S_pv(a.arg(1), &len);
    UV n = S_uv(a.arg(2));
    if (n > len + 1)
        n = len + 1;
    // One wide character is all that mbtowc stores, whatever n is, so the buffer size does not
    // depend on n.
    wchar_t *buf = (wchar_t *)S_out_buffer(out, sizeof(wchar_t));
    xs_return1(a, S_mortal_iv(mbtowc(buf, s, (size_t)n)));
}

void XS_POSIX_wcstombs(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "s, pwcs, n");
    SV *out = a.arg(0);
    STRLEN len;
    const char *in = S_pv(a.arg(1), &len);
    const UV n = S_uv(a.arg(2));
    char *buf = S_out_buffer(out, (STRLEN)n);
    // The wide characters, copied so that they end in a zero one.
    const STRLEN count = len / sizeof(wchar_t);
    // The copy has one element more for the terminator, which wcstombs needs to know where to
    // stop. It also gives the wide characters proper alignment, which a string's bytes need not
    // have.
    wchar_t *wide = (wchar_t *)Zorv_safesysmalloc((count + 1) * sizeof(wchar_t));
    // Bytes that do not fill a whole wide character are dropped: with a 4-byte wchar_t, a 10-byte
    // string gives 2 characters.
    memcpy(wide, in, count * sizeof(wchar_t));
    wide[count] = 0;
    const size_t rc = wcstombs(buf, wide, (size_t)n);
    Zorv_safesysfree(wide);
    // wcstombs reports a character it cannot convert as (size_t)-1, which is turned into a plain
    // -1 for the script.
    xs_return1(a, S_mortal_iv(rc == (size_t)-1 ? -1 : (IV)rc));
}

void XS_POSIX_wctomb(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "s, wchar");
    SV *out = a.arg(0);
    const wchar_t wc = (wchar_t)Zorv_sv_2iv_flags(a.arg(1), SVopt_GET_MAGIC);
    // MB_LEN_MAX is the longest multibyte character in any supported locale, so the size holds
    // whatever locale is set.
    char *buf = S_out_buffer(out, MB_LEN_MAX);
    xs_return1(a, S_mortal_iv(wctomb(buf, wc)));
}

// The order follows LC_COLLATE. Both arguments are passed as C strings, so a NUL inside one ends
// the comparison there.
void XS_POSIX_strcoll(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "s1, s2");
    const char *s1 = S_pv(a.arg(0));
    const char *s2 = S_pv(a.arg(1));
    xs_return1(a, S_mortal_iv(strcoll(s1, s2)));
}

// Transforms the string so that comparing two results byte by byte gives the order strcoll gives
// for the originals. This pays off when the same strings are compared many times.
void XS_POSIX_strxfrm(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "src");
    STRLEN len;
    const char *src = S_pv(a.arg(0), &len);
    const STRLEN n = len + 1;
    SV *out = Zorv_sv_2mortal(Zorv_newSV(4 * n + 1));
    Zorv_sv_setpvn(out, "", 0);
    char *buf = Zorv_sv_grow(out, 4 * n + 1);
    STRLEN r = strxfrm(buf, src, n);
    if (r > n) {
        buf = Zorv_sv_grow(out, r + 1);
        r = strxfrm(buf, src, r + 1);
    }
    // strxfrm wrote straight into the buffer, so the length and the string flag have to be set by
    // hand.
    SvCUR(out) = r;
    SvPOK_only(out);
    xs_return1(a, out);
}

void XS_POSIX_strtod(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "str");
    const char *str = S_pv(a.arg(0));
    // strtod takes its decimal point from the LC_NUMERIC locale in force, so this call has to come
    // before the parse.
    Zorv_set_numeric_local();
    char *end;
    const NV num = strtod(str, &end);
    S_push_unparsed(a, S_mortal_nv(num), end);
}

// With base 0 the prefix decides: "0x1F" gives 31, "010" gives 8 and "10" gives 10. A value out of
// range comes back as the nearest limit of long.
void XS_POSIX_strtol(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "str, base = 0");
    const char *str = S_pv(a.arg(0));
    const int base = a.items > 1 ? S_int(a.arg(1)) : 0;
    char *end;
    const long num = strtol(str, &end, base);
    S_push_unparsed(a, S_mortal_iv((IV)num), end);
}

void XS_POSIX_strtoul(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "str, base = 0");
    const char *str = S_pv(a.arg(0));
    const int base = a.items > 1 ? S_int(a.arg(1)) : 0;
    char *end;
    const unsigned long num = strtoul(str, &end, base);
    // A result above IV_MAX does not fit the signed integer type, so it is returned as floating
    // point, which may round its low digits.
    SV *result = num <= (unsigned long)IV_MAX ? S_mortal_iv((IV)num) : S_mortal_nv((NV)num);
    S_push_unparsed(a, result, end);
}

// The hash is built afresh on each call, so a script's changes to it do not reach the library's
// own structure.
void XS_POSIX_localeconv(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    HV *hv = (HV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVHV));
    if (const struct lconv *lc = localeconv()) {
        S_hash_str(hv, "decimal_point", lc->decimal_point);
        S_hash_str(hv, "thousands_sep", lc->thousands_sep);
        S_hash_str(hv, "grouping", lc->grouping);
        S_hash_str(hv, "int_curr_symbol", lc->int_curr_symbol);
        S_hash_str(hv, "currency_symbol", lc->currency_symbol);
        S_hash_str(hv, "mon_decimal_point", lc->mon_decimal_point);
        S_hash_str(hv, "mon_thousands_sep", lc->mon_thousands_sep);
        S_hash_str(hv, "mon_grouping", lc->mon_grouping);
        S_hash_str(hv, "positive_sign", lc->positive_sign);
        S_hash_str(hv, "negative_sign", lc->negative_sign);
        S_hash_int(hv, "int_frac_digits", lc->int_frac_digits);
        S_hash_int(hv, "frac_digits", lc->frac_digits);
        S_hash_int(hv, "p_cs_precedes", lc->p_cs_precedes);
        S_hash_int(hv, "p_sep_by_space", lc->p_sep_by_space);
        S_hash_int(hv, "n_cs_precedes", lc->n_cs_precedes);
        S_hash_int(hv, "n_sep_by_space", lc->n_sep_by_space);
        S_hash_int(hv, "p_sign_posn", lc->p_sign_posn);
        S_hash_int(hv, "n_sign_posn", lc->n_sign_posn);
    }
    xs_return1(a, Zorv_sv_2mortal(Zorv_newRV((SV *)hv)));
}

void XS_POSIX_setlocale(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "category, locale = 0");
    const int category = S_int(a.arg(0));
    // Without a second argument the pointer stays null, which makes setlocale report the current
    // locale and change nothing.
    const char *locale = a.items > 1 ? S_pv(a.arg(1)) : nullptr;
    const char *got = setlocale(category, locale);
    // Null means that the request was refused and the locale left alone, so the interpreter's
    // state is not touched either.
    if (!got) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    // The name may change with the next call: the result is made first.
    SV *result = Zorv_sv_2mortal(Zorv_newSVpv(got, 0));
    const char *name = SvPVX_const(result);
    // The interpreter is told of the three categories handled here; a change to another one, such
    // as LC_TIME, needs only the system call.
    switch (category) {
    case LC_CTYPE:
        Zorv_new_ctype(name);
        break;
    case LC_COLLATE:
        Zorv_new_collate(name);
        break;
    case LC_NUMERIC:
        Zorv_new_numeric(name);
        break;
    // The name returned for LC_ALL can describe a mixture of locales, so each category is asked
    // for its own name. Each answer is copied into `part` before use, since a later setlocale call
    // may overwrite the library's string.
    case LC_ALL: {
        SV *part = Zorv_sv_2mortal(Zorv_newSVpv(setlocale(LC_CTYPE, nullptr), 0));
        Zorv_new_ctype(SvPVX_const(part));
        Zorv_sv_setpv(part, setlocale(LC_COLLATE, nullptr));
        Zorv_new_collate(SvPVX_const(part));
        Zorv_sv_setpv(part, setlocale(LC_NUMERIC, nullptr));
        Zorv_new_numeric(SvPVX_const(part));
        break;
    }
    default:
        break;
    }
    xs_return1(a, result);
}

// Every script name needs its own native function, because S_classify learns its test from the
// wrapper and not from the name registered here.
void posix_boot_locale(void) {
    Zorv_newXS("POSIX::isalnum", XS_POSIX_isalnum, __FILE__);
    Zorv_newXS("POSIX::isalpha", XS_POSIX_isalpha, __FILE__);
    Zorv_newXS("POSIX::iscntrl", XS_POSIX_iscntrl, __FILE__);
    Zorv_newXS("POSIX::isdigit", XS_POSIX_isdigit, __FILE__);
    Zorv_newXS("POSIX::isgraph", XS_POSIX_isgraph, __FILE__);
    Zorv_newXS("POSIX::islower", XS_POSIX_islower, __FILE__);
    Zorv_newXS("POSIX::isprint", XS_POSIX_isprint, __FILE__);
    Zorv_newXS("POSIX::ispunct", XS_POSIX_ispunct, __FILE__);
    Zorv_newXS("POSIX::isspace", XS_POSIX_isspace, __FILE__);
    Zorv_newXS("POSIX::isupper", XS_POSIX_isupper, __FILE__);
    Zorv_newXS("POSIX::isxdigit", XS_POSIX_isxdigit, __FILE__);
    Zorv_newXS("POSIX::localeconv", XS_POSIX_localeconv, __FILE__);
    Zorv_newXS("POSIX::setlocale", XS_POSIX_setlocale, __FILE__);
    Zorv_newXS("POSIX::mblen", XS_POSIX_mblen, __FILE__);
    Zorv_newXS("POSIX::mbstowcs", XS_POSIX_mbstowcs, __FILE__);
    Zorv_newXS("POSIX::mbtowc", XS_POSIX_mbtowc, __FILE__);
    Zorv_newXS("POSIX::wcstombs", XS_POSIX_wcstombs, __FILE__);
    Zorv_newXS("POSIX::wctomb", XS_POSIX_wctomb, __FILE__);
    Zorv_newXS("POSIX::strcoll", XS_POSIX_strcoll, __FILE__);
    Zorv_newXS("POSIX::strtod", XS_POSIX_strtod, __FILE__);
    Zorv_newXS("POSIX::strtol", XS_POSIX_strtol, __FILE__);
    Zorv_newXS("POSIX::strtoul", XS_POSIX_strtoul, __FILE__);
    Zorv_newXS("POSIX::strxfrm", XS_POSIX_strxfrm, __FILE__);
}

} // extern "C"
