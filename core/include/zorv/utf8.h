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
#define UTF8_ACCEPT_ANY 0xFF
#define UTF8_QUIET_CHECK 0x200

ZORV_BEGIN_DECLS

/* Sequence length by lead byte. */
extern const U8 ZV_utf8skip[256];

U8 *Zorv_uvuni_to_utf8_flags(U8 *d, UV uv, UV flags);
U8 *Zorv_uvchr_to_utf8_flags(U8 *d, UV uv, UV flags);
U8 *Zorv_uvchr_to_utf8(U8 *d, UV uv);

UV Zorv_utf8n_to_uvuni(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags);
UV Zorv_utf8n_to_uvchr(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags);
UV Zorv_utf8_to_uvchr(const U8 *s, STRLEN *retlen);
UV Zorv_utf8_to_uvuni(const U8 *s, STRLEN *retlen);

bool Zorv_is_ascii_string(const U8 *s, STRLEN len);
STRLEN Zorv_is_utf8_char(const U8 *s);
bool Zorv_is_utf8_string(const U8 *s, STRLEN len);
bool Zorv_is_utf8_string_loclen(const U8 *s, STRLEN len, const U8 **ep, STRLEN *el);

STRLEN Zorv_utf8_length(const U8 *s, const U8 *e);
IV Zorv_utf8_distance(const U8 *a, const U8 *b);
U8 *Zorv_utf8_hop(const U8 *s, I32 off);

U8 *Zorv_utf8_to_bytes(U8 *s, STRLEN *len);
U8 *Zorv_bytes_from_utf8(const U8 *s, STRLEN *len, bool *is_utf8);
U8 *Zorv_bytes_to_utf8(const U8 *s, STRLEN *len);
U8 *Zorv_utf16_to_utf8(U8 *p, U8 *d, I32 bytelen, I32 *newlen);
U8 *Zorv_utf16_to_utf8_reversed(U8 *p, U8 *d, I32 bytelen, I32 *newlen);
char *Zorv_sv_uni_display(SV *dsv, SV *ssv, STRLEN pvlim, UV flags);

/* character classes */
bool Zorv_is_utf8_idcont(const U8 *p);
bool Zorv_is_utf8_digit(const U8 *p);
/* case mapping of one character and the Latin-1 case tables */
UV Zorv_to_utf8_upper(const U8 *p, U8 *ustrp, STRLEN *lenp);
UV Zorv_to_utf8_title(const U8 *p, U8 *ustrp, STRLEN *lenp);
UV Zorv_to_utf8_lower(const U8 *p, U8 *ustrp, STRLEN *lenp);
extern const U8 ZV_latin1_lc[256];
extern const U8 ZV_mod_latin1_uc[256];

ZORV_END_DECLS

#endif
