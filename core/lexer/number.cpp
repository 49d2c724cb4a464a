// Numeric literals: decimal, hexadecimal, binary and octal, with "_" between
// digits, and the version literals that look like numbers.
#include "lexer/lexer_internal.h"

namespace {

// Room for the digits, point and exponent of a decimal literal.
constexpr size_t S_NUMBER_MAX = 250;

struct base_info {
    const char *name;
    const char *cap_name;
    const char *max_portable;
    NV multiplier;
};

const base_info &S_base(int shift) {
    static const base_info binary = {"binary", "Binary", "0b11111111111111111111111111111111", 2.0};
    static const base_info octal = {"octal", "Octal", "037777777777", 8.0};
    static const base_info hex = {"hexadecimal", "Hexadecimal", "0xffffffff", 16.0};
    return shift == 1 ? binary : shift == 3 ? octal : hex;
}

void S_misplaced_underscore() {
    Zorv_ck_warner(ZORV_WARN_SYNTAX, "Misplaced _ in number");
}

[[noreturn]] void S_number_too_long() {
    Zorv_croak("Number too long");
}

// A literal with a "0x", "0b" or "0" prefix; s is past the prefix.
SV *S_scan_based(const char *start, const char **sp, int shift, bool just_zero) {
    const char *s = *sp;
    const char *lastub = nullptr;
    UV u = 0;
    NV n = 0.0;
    bool overflowed = false;
    const base_info &base = S_base(shift);
    if (*s == '_') {
        S_misplaced_underscore();
        lastub = s++;
    }
    for (;;) {
        UV b;
        const char c = *s;
        if (c == '_') {
            if (lastub && s == lastub + 1)
                S_misplaced_underscore();
            lastub = s++;
            continue;
        }
        if (c >= '0' && c <= '9') {
            if (shift == 3 && c >= '8')
                Zorv_yyerror(Zorv_form("Illegal octal digit '%c'", c));
            else if (shift == 1 && c >= '2')
                Zorv_yyerror(Zorv_form("Illegal binary digit '%c'", c));
            b = (UV)(c & 15);
        } else if (shift == 4 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            b = (UV)(c & 7) + 9;
        } else {
            break;
        }
        s++;
        just_zero = false;
        if (!overflowed) {
            const UV x = u << shift;
            if ((x >> shift) != u && !(ZV_hints & HINT_NEW_BINARY)) {
                overflowed = true;
                n = (NV)u;
                Zorv_ck_warner_d(ZORV_WARN_OVERFLOW, "Integer overflow in %s number", base.name);
            } else {
                u = x | b;
            }
        }
        if (overflowed)
            n = n * base.multiplier + (NV)b;
    }
    if (s[-1] == '_')
        S_misplaced_underscore();

    SV *sv = Zorv_newSV(0);
    if (overflowed) {
        if (n > 4294967295.0)
            Zorv_ck_warner(ZORV_WARN_PORTABLE, "%s number > %s non-portable", base.cap_name,
                           base.max_portable);
        Zorv_sv_setnv(sv, n);
    } else {
        if (u > 0xffffffffu)
            Zorv_ck_warner(ZORV_WARN_PORTABLE, "%s number > %s non-portable", base.cap_name,
                           base.max_portable);
        Zorv_sv_setuv(sv, u);
    }
    *sp = s;
    const STRLEN len = (STRLEN)(s - start);
    if (just_zero && (ZV_hints & HINT_NEW_INTEGER))
        return S_new_constant(start, len, "integer", 7, sv, nullptr, nullptr, 0);
    if (ZV_hints & HINT_NEW_BINARY)
        return S_new_constant(start, len, "binary", 6, sv, nullptr, nullptr, 0);
    return sv;
}

// Collects a decimal literal without its underscores; *is_vstring is set when a
// second "." and a digit make it a version literal instead.
SV *S_scan_decimal(const char **sp, char *buf, bool *is_vstring) {
    const char *s = *sp;
    const char *lastub = nullptr;
    char *d = buf;
    char *const e = buf + S_NUMBER_MAX;
    bool floatit = false;
    *is_vstring = false;

    while (lex_isdigit(*s) || *s == '_') {
        if (*s == '_') {
            if (lastub && s == lastub + 1)
                S_misplaced_underscore();
            lastub = s++;
        } else {
            if (d >= e)
                S_number_too_long();
            *d++ = *s++;
        }
    }
    if (lastub && s == lastub + 1)
        S_misplaced_underscore();

    if (*s == '.' && s[1] != '.') {
        floatit = true;
        if (d >= e)
            S_number_too_long();
        *d++ = *s++;
        if (*s == '_') {
            S_misplaced_underscore();
            lastub = s;
        }
        for (; lex_isdigit(*s) || *s == '_'; s++) {
            if (*s == '_') {
                if (lastub && s == lastub + 1)
                    S_misplaced_underscore();
                lastub = s;
            } else {
                if (d >= e)
                    S_number_too_long();
                *d++ = *s;
            }
        }
        if (s[-1] == '_')
            S_misplaced_underscore();
        if (*s == '.' && lex_isdigit(s[1])) {
            *is_vstring = true;
            return nullptr;
        }
    }

    if ((*s == 'e' || *s == 'E') && s[1] && strchr("+-0123456789_", s[1])) {
        floatit = true;
        if (d >= e)
            S_number_too_long();
        *d++ = 'e';
        s++;
        if (*s == '_') {
            S_misplaced_underscore();
            lastub = s++;
        }
        if (*s == '+' || *s == '-') {
            if (d >= e)
                S_number_too_long();
            *d++ = *s++;
        }
        if (*s == '_') {
            S_misplaced_underscore();
            lastub = s++;
        }
        while (lex_isdigit(*s) || *s == '_') {
            if (lex_isdigit(*s)) {
                if (d >= e)
                    S_number_too_long();
                *d++ = *s++;
            } else {
                if ((lastub && s == lastub + 1) || (!lex_isdigit(s[1]) && s[1] != '_'))
                    S_misplaced_underscore();
                lastub = s++;
            }
        }
    }
    *d = '\0';
    *sp = s;

    SV *sv = nullptr;
    if (!floatit) {
        UV uv = 0;
        const int flags = Zorv_grok_number(buf, (STRLEN)(d - buf), &uv);
        if (flags == GROK_IN_UV) {
            sv = uv <= (UV)IV_MAX ? Zorv_newSViv((IV)uv) : Zorv_newSVuv(uv);
        } else if (flags == (GROK_IN_UV | GROK_NEG) && uv <= (UV)IV_MAX + 1) {
            sv = Zorv_newSViv(uv == (UV)IV_MAX + 1 ? IV_MIN : -(IV)uv);
        } else {
            floatit = true;
        }
    }
    if (floatit)
        sv = Zorv_newSVnv(Zorv_my_atof(buf));
    const STRLEN len = (STRLEN)(d - buf);
    if (floatit && (ZV_hints & HINT_NEW_FLOAT))
        return S_new_constant(buf, len, "float", 5, sv, nullptr, nullptr, 0);
    if (!floatit && (ZV_hints & HINT_NEW_INTEGER))
        return S_new_constant(buf, len, "integer", 7, sv, nullptr, nullptr, 0);
    return sv;
}

} // namespace

extern "C" char *Zorv_scan_num(const char *start, token_value *lvalp) {
    const char *s = start;
    SV *sv = nullptr;
    bool vstring = false;
    switch (*s) {
    case '0':
        if (s[1] == 'x') {
            s += 2;
            sv = S_scan_based(start, &s, 4, false);
            break;
        }
        if (s[1] == 'b') {
            s += 2;
            sv = S_scan_based(start, &s, 1, false);
            break;
        }
        if (s[1] != '.' && s[1] != 'e' && s[1] != 'E') {
            s++;
            sv = S_scan_based(start, &s, 3, true);
            break;
        }
        [[fallthrough]];
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case '.': {
        char local[S_NUMBER_MAX + 6];
        char *buf = ZV_parser ? ZV_parser->tokenbuf : local;
        sv = S_scan_decimal(&s, buf, &vstring);
        break;
    }
    case 'v':
        vstring = true;
        break;
    default:
        Zorv_croak("panic: scan_num");
    }
    if (vstring) {
        // Bounded by the line buffer when the literal lies in it.
        const parser *p = ZV_parser;
        const bool in_buffer =
            p && start >= SvPVX_const(p->linestr) && start <= (const char *)p->buf_end;
        const char *end = in_buffer ? p->buf_end : start + strlen(start);
        sv = Zorv_newSV(5);
        s = Zorv_scan_vstring(start, end, sv);
    }
    lvalp->opval = sv ? Zorv_newSVOP(OP_CONST, 0, sv) : nullptr;
    return (char *)s;
}
