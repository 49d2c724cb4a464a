// The formatted-output engine and its wrappers.
#include <stdio.h>

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

#include "value/sv_inline.h"

namespace {

// Appends one conversion of the argument list, formatted by the C library.
void S_cat_conversion(SV *sv, const char *spec, size_t speclen, char conv, int lenmod,
                      va_list *args) {
    char fmt[64];
    char buf[512];
    if (speclen >= sizeof fmt - 4)
        Zorv_croak("panic: format conversion too long");
    memcpy(fmt, spec, speclen);
    fmt[speclen] = '\0';
    int n = 0;
    switch (conv) {
    case 'd':
    case 'i':
        if (lenmod >= 1)
            n = snprintf(buf, sizeof buf, fmt, va_arg(*args, long));
        else
            n = snprintf(buf, sizeof buf, fmt, va_arg(*args, int));
        break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        if (lenmod >= 1)
            n = snprintf(buf, sizeof buf, fmt, va_arg(*args, unsigned long));
        else
            n = snprintf(buf, sizeof buf, fmt, va_arg(*args, unsigned int));
        break;
    case 'c':
        n = snprintf(buf, sizeof buf, fmt, va_arg(*args, int));
        break;
    case 'p':
        n = snprintf(buf, sizeof buf, fmt, va_arg(*args, void *));
        break;
    case 'e':
    case 'f':
    case 'g':
    case 'E':
    case 'G':
        n = snprintf(buf, sizeof buf, fmt, va_arg(*args, double));
        break;
    case 's': {
        const char *s = va_arg(*args, const char *);
        if (!s)
            s = "(null)";
        if (speclen == 2) { // plain %s: no width or precision, any length
            Zorv_sv_catpvn_flags(sv, s, strlen(s), 0);
            return;
        }
        n = snprintf(buf, sizeof buf, fmt, s);
        break;
    }
    default:
        Zorv_croak("panic: unsupported format conversion %%%c", conv);
    }
    if (n < 0)
        return;
    if ((size_t)n >= sizeof buf)
        n = sizeof buf - 1;
    Zorv_sv_catpvn_flags(sv, buf, (STRLEN)n, 0);
}

} // namespace

extern "C" {

void Zorv_sv_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs,
                      I32 svmax, bool *maybe_tainted) {
    (void)maybe_tainted;
    if (svargs || svmax)
        Zorv_croak("panic: value-array formatting");
    const char *p = pat;
    const char *end = pat + patlen;
    while (p < end) {
        const char *q = (const char *)memchr(p, '%', (size_t)(end - p));
        if (!q) {
            Zorv_sv_catpvn_flags(sv, p, (STRLEN)(end - p), 0);
            break;
        }
        if (q > p)
            Zorv_sv_catpvn_flags(sv, p, (STRLEN)(q - p), 0);
        const char *spec = q++;
        if (q < end && *q == '%') {
            Zorv_sv_catpvn_flags(sv, "%", 1, 0);
            p = q + 1;
            continue;
        }
        // %-p inserts the string of a value argument.
        if (q + 1 < end && q[0] == '-' && q[1] == 'p') {
            SV *vsv = va_arg(*args, SV *);
            STRLEN len;
            const char *s = Zorv_sv_2pv_flags(vsv, &len, SVopt_GET_MAGIC);
            Zorv_sv_catpvn_flags(sv, s, len, 0);
            p = q + 2;
            continue;
        }
        while (q < end && strchr("-+ #0123456789.", *q))
            q++;
        int lenmod = 0;
        while (q < end && strchr("lhzqL", *q)) {
            if (*q == 'l' || *q == 'z' || *q == 'q')
                lenmod++;
            q++;
        }
        if (q >= end)
            Zorv_croak("panic: incomplete format conversion");
        S_cat_conversion(sv, spec, (size_t)(q - spec + 1), *q, lenmod, args);
        p = q + 1;
    }
}

void Zorv_sv_vsetpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs,
                      I32 svmax, bool *maybe_tainted) {
    Zorv_sv_setpvn(sv, "", 0);
    Zorv_sv_vcatpvfn(sv, pat, patlen, args, svargs, svmax, maybe_tainted);
}

void Zorv_sv_catpvf(SV *sv, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_sv_vcatpvfn(sv, pat, strlen(pat), &args, nullptr, 0, nullptr);
    va_end(args);
}

void Zorv_sv_setpvf(SV *sv, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_sv_vsetpvfn(sv, pat, strlen(pat), &args, nullptr, 0, nullptr);
    va_end(args);
}

} // extern "C"
