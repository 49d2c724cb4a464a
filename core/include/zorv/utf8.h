/* UTF-8 codec: the extended form up to 2^64 - 1, validity, counting, conversions. */
#ifndef ZORV_UTF8_H
#define ZORV_UTF8_H

#include "zorv/types.h"

/* The longest encoded character (lead byte 0xFF). */
#define UTF8_MAXBYTES 13
/* Room for the longest case mapping of one character. */
#define UTF8_MAXBYTES_CASE 39

/* Encoder flags */
#define UNI_QUIET_SURROGATE 0x1
#define UNI_QUIET_FDD0 0x2
#define UNI_QUIET_FFFE 0x4
/* Each encoder flag has a bit of its own, so a caller can OR several together in flags. */
#define UNI_QUIET_ABOVE_MAX 0x8

/* Decoder flags */
#define UTF8_ACCEPT_EMPTY 0x1
#define UTF8_ACCEPT_CONTINUATION 0x2
#define UTF8_ACCEPT_NON_CONTINUATION 0x4
#define UTF8_ACCEPT_FE_FF 0x8
#define UTF8_ACCEPT_SHORT 0x10
#define UTF8_ACCEPT_SURROGATE 0x20
#define UTF8_ACCEPT_FFFF 0x40
#define UTF8_ACCEPT_LONG 0x80
/* The union of the eight ACCEPT bits 0x1 to 0x80. UTF8_QUIET_CHECK lies outside this mask and has
   to be ORed in separately. */
#define UTF8_ACCEPT_ANY 0xFF
#define UTF8_QUIET_CHECK 0x200

/* The number of bytes the encoder writes for uv. */
static inline STRLEN uniskip(UV uv) {
    /* One byte carries 7 bits, so 0x7F takes one byte and 0x80 already takes two. */
    if (uv < 0x80)
        return 1;
    /* The lead byte holds 5 bits and the continuation byte 6, 11 in all: 0x7FF is the last value
       to fit. */
    if (uv < 0x800)
        return 2;
    /* 4 + 6 + 6 = 16 bits. Surrogates get no special case: 0xD800 counts as three bytes like its
       neighbours. */
    if (uv < 0x10000)
        return 3;
    /* 3 + 18 = 21 bits, so this range runs past the Unicode limit 0x10FFFF up to 0x1FFFFF. */
    if (uv < 0x200000)
        return 4;
    if (uv < 0x4000000)
        return 5;
    if (uv < 0x80000000)
        return 6;
    /* Lead byte 0xFE has no payload bits, which leaves six continuation bytes of 6 bits, 36 in
       all. The cast makes the shift 64 bits wide; shifting a 32-bit int by 36 would be undefined. */
    if (uv < ((UV)1 << 36))
        return 7;
    /* There is no length between 7 and 13: 2^36 jumps straight to UTF8_MAXBYTES. The twelve bytes
       after the lead have room for 72 bits, enough for any UV. */
    return 13;
}

/* C linkage starts here; uniskip stays outside because it is static and each including source file
   gets its own copy. */
ZORV_BEGIN_DECLS

/* Sequence length by lead byte. */
extern const U8 ZV_utf8skip[256];

U8 *Zorv_uvuni_to_utf8_flags(U8 *d, UV uv, UV flags);
U8 *Zorv_uvchr_to_utf8_flags(U8 *d, UV uv, UV flags);
U8 *Zorv_uvchr_to_utf8(U8 *d, UV uv);

UV Zorv_utf8n_to_uvuni(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags);
UV Zorv_utf8n_to_uvchr(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags);
/* Unlike the utf8n forms, these two take no curlen, so the caller must make sure that a whole
   character lies at s. */
UV Zorv_utf8_to_uvchr(const U8 *s, STRLEN *retlen);
UV Zorv_utf8_to_uvuni(const U8 *s, STRLEN *retlen);

bool Zorv_is_ascii_string(const U8 *s, STRLEN len);
STRLEN Zorv_is_utf8_char(const U8 *s);
bool Zorv_is_utf8_string(const U8 *s, STRLEN len);
bool Zorv_is_utf8_string_loclen(const U8 *s, STRLEN len, const U8 **ep, STRLEN *el);

STRLEN Zorv_utf8_length(const U8 *s, const U8 *e);
/* The result is signed, unlike that of Zorv_utf8_length, so it can express either order of a and
   b. */
IV Zorv_utf8_distance(const U8 *a, const U8 *b);
U8 *Zorv_utf8_hop(const U8 *s, I32 off);

U8 *Zorv_utf8_to_bytes(U8 *s, STRLEN *len);
U8 *Zorv_bytes_from_utf8(const U8 *s, STRLEN *len, bool *is_utf8);
U8 *Zorv_bytes_to_utf8(const U8 *s, STRLEN *len);
U8 *Zorv_utf16_to_utf8(U8 *p, U8 *d, I32 bytelen, I32 *newlen);
U8 *Zorv_utf16_to_utf8_reversed(U8 *p, U8 *d, I32 bytelen, I32 *newlen);
/* display for diagnostics and caseless comparison */
#define UNI_DISPLAY_ISPRINT 0x1
#define UNI_DISPLAY_BACKSLASH 0x2
#define UNI_DISPLAY_QQ (UNI_DISPLAY_ISPRINT | UNI_DISPLAY_BACKSLASH)
char *Zorv_pv_uni_display(SV *dsv, const U8 *spv, STRLEN len, STRLEN pvlim, UV flags);
char *Zorv_sv_uni_display(SV *dsv, SV *ssv, STRLEN pvlim, UV flags);
I32 Zorv_ibcmp_utf8(const char *s1, char **pe1, UV l1, bool u1, const char *s2, char **pe2, UV l2,
                    bool u2);

/* Unicode tables (swashes) and the one-entry swatch cache */
SV *Zorv_swash_init(const char *pkg, const char *name, SV *listsv, I32 minbits, I32 none);
UV Zorv_swash_fetch(SV *swash, const U8 *ptr, bool do_utf8);
extern U8 ZV_last_swash_klen;
/* Ten bytes are fewer than the 13 of the longest character, so code that stores a key must keep
   its length within this array. */
extern U8 ZV_last_swash_key[10];
extern const U8 *ZV_last_swash_tmps;
extern STRLEN ZV_last_swash_slen;

/* character classes, each with the swash it keeps */
bool Zorv_is_utf8_alnum(const U8 *p);
bool Zorv_is_utf8_idfirst(const U8 *p);
bool Zorv_is_utf8_idcont(const U8 *p);
bool Zorv_is_utf8_alpha(const U8 *p);
bool Zorv_is_utf8_ascii(const U8 *p);
bool Zorv_is_utf8_space(const U8 *p);
bool Zorv_is_utf8_zorv_space(const U8 *p);
bool Zorv_is_utf8_zorv_word(const U8 *p);
bool Zorv_is_utf8_digit(const U8 *p);
bool Zorv_is_utf8_posix_digit(const U8 *p);
bool Zorv_is_utf8_upper(const U8 *p);
bool Zorv_is_utf8_lower(const U8 *p);
bool Zorv_is_utf8_cntrl(const U8 *p);
bool Zorv_is_utf8_graph(const U8 *p);
bool Zorv_is_utf8_print(const U8 *p);
bool Zorv_is_utf8_punct(const U8 *p);
bool Zorv_is_utf8_xdigit(const U8 *p);
bool Zorv_is_utf8_mark(const U8 *p);
bool Zorv_is_utf8_X_begin(const U8 *p);
bool Zorv_is_utf8_X_extend(const U8 *p);
bool Zorv_is_utf8_X_prepend(const U8 *p);
bool Zorv_is_utf8_X_non_hangul(const U8 *p);
bool Zorv_is_utf8_X_L(const U8 *p);
bool Zorv_is_utf8_X_LV(const U8 *p);
bool Zorv_is_utf8_X_LVT(const U8 *p);
bool Zorv_is_utf8_X_T(const U8 *p);
bool Zorv_is_utf8_X_V(const U8 *p);
bool Zorv_is_utf8_X_LV_LVT_V(const U8 *p);
/* Pastes the class name into two prototypes: alnum gives Zorv_is_uni_alnum and
   Zorv_is_uni_alnum_lc. Both take a code point, not a pointer to encoded bytes. The semicolons are
   part of the macro, so its uses have none. */
#define ZORV_UNI_CLASS_DECL(name)                                                                  \
    bool Zorv_is_uni_##name(UV c);                                                                 \
    bool Zorv_is_uni_##name##_lc(UV c);
ZORV_UNI_CLASS_DECL(alnum)
ZORV_UNI_CLASS_DECL(idfirst)
ZORV_UNI_CLASS_DECL(alpha)
ZORV_UNI_CLASS_DECL(ascii)
ZORV_UNI_CLASS_DECL(space)
ZORV_UNI_CLASS_DECL(digit)
ZORV_UNI_CLASS_DECL(upper)
ZORV_UNI_CLASS_DECL(lower)
ZORV_UNI_CLASS_DECL(cntrl)
ZORV_UNI_CLASS_DECL(graph)
ZORV_UNI_CLASS_DECL(print)
ZORV_UNI_CLASS_DECL(punct)
ZORV_UNI_CLASS_DECL(xdigit)
#undef ZORV_UNI_CLASS_DECL
extern SV *ZV_utf8_alnum, *ZV_utf8_idstart, *ZV_utf8_idcont, *ZV_utf8_alpha, *ZV_utf8_ascii;
extern SV *ZV_utf8_space, *ZV_utf8_zorv_space, *ZV_utf8_zorv_word, *ZV_utf8_digit;
extern SV *ZV_utf8_posix_digit, *ZV_utf8_upper, *ZV_utf8_lower, *ZV_utf8_cntrl, *ZV_utf8_graph;
extern SV *ZV_utf8_print, *ZV_utf8_punct, *ZV_utf8_xdigit, *ZV_utf8_mark;
extern SV *ZV_utf8_X_begin, *ZV_utf8_X_extend, *ZV_utf8_X_prepend, *ZV_utf8_X_non_hangul;
extern SV *ZV_utf8_X_L, *ZV_utf8_X_LV, *ZV_utf8_X_LVT, *ZV_utf8_X_T, *ZV_utf8_X_V;
extern SV *ZV_utf8_X_LV_LVT_V;

/* case mapping of one character, and the Latin-1 case tables */
UV Zorv_to_utf8_case(const U8 *p, U8 *ustrp, STRLEN *lenp, SV **swashp, const char *normal,
                     const char *special);
/* A mapping can be longer than its source, as when U+00DF uppercases to "SS"; give ustrp
   UTF8_MAXBYTES_CASE bytes. */
UV Zorv_to_utf8_upper(const U8 *p, U8 *ustrp, STRLEN *lenp);
UV Zorv_to_utf8_title(const U8 *p, U8 *ustrp, STRLEN *lenp);
UV Zorv_to_utf8_lower(const U8 *p, U8 *ustrp, STRLEN *lenp);
UV Zorv_to_utf8_fold(const U8 *p, U8 *ustrp, STRLEN *lenp);
UV Zorv_to_uni_upper(UV c, U8 *p, STRLEN *lenp);
UV Zorv_to_uni_title(UV c, U8 *p, STRLEN *lenp);
UV Zorv_to_uni_lower(UV c, U8 *p, STRLEN *lenp);
UV Zorv_to_uni_fold(UV c, U8 *p, STRLEN *lenp);
/* With no output buffer, the _lc forms can return only a single code point. */
U32 Zorv_to_uni_upper_lc(U32 c);
U32 Zorv_to_uni_title_lc(U32 c);
U32 Zorv_to_uni_lower_lc(U32 c);
extern SV *ZV_utf8_toupper, *ZV_utf8_totitle, *ZV_utf8_tolower, *ZV_utf8_tofold;
extern const U8 ZV_latin1_lc[256];
/* A U8 entry cannot hold an uppercase form above 0xFF, such as U+0178 for 0xFF, so users of the
   table must handle those characters separately. */
extern const U8 ZV_mod_latin1_uc[256];

ZORV_END_DECLS

#endif
