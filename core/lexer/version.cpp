// Version literals: v-strings, their numeric value, and the optional versions
// after "use Module" and "package Name".
#include <locale.h>

#include "lexer/lexer_internal.h"

namespace {

// One component's number from its digits, "_" ignored; a wrap only warns.
UV S_component(const char *s, const char *end) {
    // Digits are taken from the last to the first, so an underscore can be skipped without
    // disturbing the place value: "1_20" adds 0, then 2 * 10, then 1 * 100. An empty range, as a
    // lone "v" leaves, gives 0.
    UV rev = 0;
    UV mult = 1;
    while (--end >= s) {
        if (*end == '_')
            continue;
        const UV orev = rev;
        rev += (UV)(*end - '0') * mult;
        mult *= 10;
        // Unsigned addition wraps silently, so a sum smaller than the one before it is the sign of
        // overflow.
        if (orev > rev)
            Zorv_ck_warner_d(ZORV_WARN_OVERFLOW, "Integer overflow in decimal number");
    }
    return rev;
}

} // namespace

extern "C" {

char *Zorv_scan_vstring(const char *s, const char *e, SV *sv) {
    // Kept at the leading "v", because s moves on while the magic below needs the literal as
    // written.
    const char *const start = s;
    const char *pos = s;
    if (pos < e && *pos == 'v')
        pos++;
    while (pos < e && (lex_isdigit(*pos) || *pos == '_'))
        pos++;
    if (pos >= e || *pos != '.') {
        const char *next = pos;
        while (next < e && lex_isspace(*next))
            next++;
        if (e - next >= 2 && next[0] == '=' && next[1] == '>') {
            // A word before "=>" is a plain string, even one that looks like a version.
            Zorv_sv_setpvn(sv, s, (STRLEN)(pos - s));
            return (char *)pos;
        }
    }
    // A letter right after the first digits, as in "65abc", means no version: the unchanged start
    // pointer is returned and sv is left untouched.
    if (pos < e && lex_isalpha(*pos))
        return (char *)start;

    if (*s == 'v')
        s++;
    Zorv_sv_setpvn(sv, "", 0);
    for (;;) {
        // Each component becomes one character: v1.22.333 gives a string of the three characters
        // 1, 22 and 333.
        const UV rev = S_component(s, pos);
        U8 tmpbuf[UTF8_MAXBYTES + 1];
        const U8 *tmpend = Zorv_uvuni_to_utf8_flags(tmpbuf, rev, 0);
        Zorv_sv_catpvn_flags(sv, (const char *)tmpbuf, (STRLEN)(tmpend - tmpbuf), 0);
        // Up to 127 the UTF-8 form is the same single byte, so the string needs the flag only once
        // a larger component is added.
        if (rev > 127)
            SvFLAGS(sv) |= SVf_UTF8;
        // A dot belongs to the literal only when a digit follows; in "1.2." the scan stops before
        // the last dot.
        if (pos + 1 < e && *pos == '.' && lex_isdigit(pos[1])) {
            s = ++pos;
        } else {
            s = pos;
            break;
        }
        while (pos < e && (lex_isdigit(*pos) || *pos == '_'))
            pos++;
    }
    SvFLAGS(sv) |= SVf_POK | SVp_POK;
    Zorv_sv_magic(sv, nullptr, ZORV_MAGIC_vstring, start, (I32)(pos - start));
    SvFLAGS(sv) |= SVs_RMG;
    return (char *)s;
}

// Each character counts a thousandth of the one before it: 1, 22, 333 gives 1 + 0.022 + 0.000333 =
// 1.022333. An empty string gives 0.
NV Zorv_str_to_version(SV *sv) {
    STRLEN len;
    const char *start = lex_sv_pv(sv, &len);
    const char *const end = start + len;
    const bool utf = SvUTF8(sv) != 0;
    NV retval = 0.0;
    NV nshift = 1.0;
    while (start < end) {
        STRLEN skip = 1;
        UV n;
        if (utf) {
            n = Zorv_utf8n_to_uvuni((const U8 *)start, (STRLEN)(end - start), &skip, 0);
            // A failed decode still advances one byte, so the loop ends.
            if (skip == 0 || skip == (STRLEN)-1)
                skip = 1;
        } else {
            n = (U8)*start;
        }
        retval += (NV)n / nshift;
        start += skip;
        nshift *= 1000;
    }
    return retval;
}

} // extern "C"

// Forces a bareword token that carries the version constant, or a null op when none is found. Only
// a guessing caller can get s back with no token forced, when digits run into other text.
char *S_force_version(char *s, bool guessing) {
    OP *version = nullptr;
    s = S_skipspace(s);
    // d only looks ahead; s stays at the literal until the text after it is known to fit.
    const char *d = s;
    if (*d == 'v')
        d++;
    if (lex_isdigit(*d)) {
        while (lex_isdigit(*d) || *d == '_' || *d == '.')
            d++;
        if (*d == ';' || lex_isspace(*d) || *d == '}' || !*d) {
            // Version numbers read with "." as the radix whatever the locale.
            char saved[256];
            const char *cur = setlocale(LC_NUMERIC, nullptr);
            const bool restore = cur && strlen(cur) < sizeof saved;
            if (restore)
                strcpy(saved, cur);
            setlocale(LC_NUMERIC, "C");
            token_value val;
            s = Zorv_scan_num(s, &val);
            if (restore)
                setlocale(LC_NUMERIC, saved);
            version = val.opval;
            SV *ver = version ? ((SVOP *)version)->op_sv : nullptr;
            // A v-string has a string value but no number yet; it gets one beside the string, and
            // the upgrade must come first to provide the field for it.
            if (ver && SvPOK(ver) && !SvNIOK(ver)) {
                if (SvTYPE(ver) < SVt_PVNV)
                    Zorv_sv_upgrade(ver, SVt_PVNV);
                SvNVX(ver) = Zorv_str_to_version(ver);
                SvFLAGS(ver) |= SVf_NOK | SVp_NOK;
            }
        } else if (guessing) {
            return s;
        }
    }
    S_forced_value_slot()->opval = version;
    S_force_next(TOKEN_BAREWORD);
    return s;
}

char *S_force_strict_version(char *s) {
    OP *version = nullptr;
    const char *errstr = nullptr;
    while (lex_isspace(*s))
        s++;
    const char *end = Zorv_prescan_version(s, true, &errstr, nullptr, nullptr, nullptr, nullptr);
    if (end != s) {
        SV *ver = Zorv_newSV(0);
        s = (char *)Zorv_scan_version(s, ver, false);
        version = Zorv_newSVOP(OP_CONST, 0, ver);
    } else if (*s != ';' && *s != '}') {
        s = S_skipspace(s);
        if (*s != ';' && *s != '}') {
            ZV_parser->bufptr = s;
            if (errstr)
                Zorv_yyerror(errstr);
            return s;
        }
    }
    S_forced_value_slot()->opval = version;
    S_force_next(TOKEN_BAREWORD);
    return s;
}
