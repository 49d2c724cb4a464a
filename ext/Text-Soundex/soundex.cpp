// Soundex codes: a letter and three digits that group similar-sounding names.
// Strings flagged UTF-8 are read a character at a time, others a byte at a
// time; only the ASCII letters have codes.
#include <ctype.h>

#include "zorv/zorv.h"

namespace {

char sv_soundex_table[256];

void sv_soundex_initialize() {
    memset(sv_soundex_table, 0, sizeof sv_soundex_table);
    static const char *const groups[] = {"AEIOUHWY", "BFPV", "CGJKQSXZ", "DT", "L", "MN", "R"};
    for (int digit = 0; digit < 7; digit++)
        for (const char *p = groups[digit]; *p; p++) {
            sv_soundex_table[(U8)*p] = (char)('0' + digit);
            sv_soundex_table[(U8)tolower((U8)*p)] = (char)('0' + digit);
        }
}

// The no-code value, one more reference owned by the caller; undef when the
// script half never made the variable.
SV *S_nocode() {
    SV *nocode = Zorv_get_sv("Text::Soundex::nocode", 0);
    return SvREFCNT_inc_simple_NN(nocode ? nocode : &ZV_sv_undef);
}

// Appends the digits of the letters after the first, given as their table
// codes one by one by the caller's scan; returns false once the code is full.
struct Code {
    char text[5];
    int len;
    char last;

    void start(UV first) {
        text[0] = (char)toupper((int)first);
        len = 1;
        last = sv_soundex_table[first];
    }
    bool add(char code) {
        if (code && code != last) {
            last = code;
            if (code != '0')
                text[len++] = code;
        }
        return len < 4;
    }
    SV *finish() {
        while (len < 4)
            text[len++] = '0';
        text[4] = '\0';
        return Zorv_newSVpvn(text, 4);
    }
};

SV *sv_soundex(SV *source) {
    STRLEN len;
    const U8 *s = (const U8 *)Zorv_sv_2pv_flags(source, &len, SVopt_GET_MAGIC);
    const U8 *const e = s + len;
    while (s < e && !sv_soundex_table[*s])
        s++;
    if (s == e)
        return S_nocode();
    Code code;
    code.start(*s++);
    while (s < e && code.add(sv_soundex_table[*s]))
        s++;
    return code.finish();
}

// The code of the character at s, 0 for none; *s moves past it, or to the end
// when it is malformed.
char S_next_code(const U8 **s, const U8 *e, UV *cp) {
    STRLEN offset = 0;
    const UV c = Zorv_utf8n_to_uvuni(*s, (STRLEN)(e - *s), &offset, 0);
    if (offset < 1 || offset > (STRLEN)(e - *s))
        *s = e;
    else
        *s += offset;
    *cp = c;
    return c < 256 ? sv_soundex_table[c] : 0;
}

SV *sv_soundex_utf8(SV *source) {
    STRLEN len;
    const U8 *s = (const U8 *)Zorv_sv_2pv_flags(source, &len, SVopt_GET_MAGIC);
    const U8 *const e = s + len;
    UV first = 0;
    bool found = false;
    while (s < e && !found)
        found = S_next_code(&s, e, &first) != 0;
    if (!found)
        return S_nocode();
    Code code;
    code.start(first);
    UV c;
    while (s < e && code.add(S_next_code(&s, e, &c))) {
    }
    return code.finish();
}

} // namespace

extern "C" {

void XS_Text__Soundex_soundex_xs(CV *cv) {
    (void)cv;
    const I32 ax = pop_mark() + 1;
    const I32 items = (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1;
    sv_soundex_initialize();
    const bool bytes = (CopHINTS(ZV_curcop) & HINT_BYTES) != 0;
    for (I32 i = 0; i < items; i++) {
        SV *sv = ZV_stack_base[ax + i];
        sv = SvUTF8(sv) && !bytes ? sv_soundex_utf8(sv) : sv_soundex(sv);
        ZV_stack_base[ax + i] = Zorv_sv_2mortal(sv);
    }
    ZV_stack_sp = ZV_stack_base + ax + items - 1;
}

void boot_Text__Soundex(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("3.03_01");
    Zorv_newXS("Text::Soundex::soundex_xs", XS_Text__Soundex_soundex_xs, __FILE__);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
