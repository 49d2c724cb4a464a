/* Number parsing: decimal classification, digit scanners, string to double and
 * the saturating double-to-integer casts. */
#ifndef ZORV_NUMERIC_H
#define ZORV_NUMERIC_H

#include "zorv/types.h"

/* Result flags of Zorv_grok_number; 0 means "not a number". */
#define GROK_IN_UV 0x01
#define GROK_ABOVE_UV_MAX 0x02
#define GROK_NOT_INT 0x04
#define GROK_NEG 0x08
#define GROK_INFINITY 0x10
#define GROK_NAN 0x20

/* In-flags of the digit scanners; the only out-flag is GROK_ABOVE_UV_MAX. */
#define GROK_ALLOW_UNDERSCORES 0x01
#define GROK_NO_PREFIX 0x02
#define GROK_SILENT_ILLEGAL 0x04

ZORV_BEGIN_DECLS

int Zorv_grok_number(const char *pv, STRLEN len, UV *valuep);
bool Zorv_grok_numeric_radix(const char **sp, const char *send);
bool Zorv_grok_short_whole(const char *pv, STRLEN len, NV *nvp);
UV Zorv_grok_bin(const char *start, STRLEN *len_p, I32 *flags, NV *result);
UV Zorv_grok_hex(const char *start, STRLEN *len_p, I32 *flags, NV *result);
UV Zorv_grok_oct(const char *start, STRLEN *len_p, I32 *flags, NV *result);
NV Zorv_scan_bin(const char *start, STRLEN len, STRLEN *retlen);
NV Zorv_scan_oct(const char *start, STRLEN len, STRLEN *retlen);
NV Zorv_scan_hex(const char *start, STRLEN len, STRLEN *retlen);
NV Zorv_my_atof(const char *s);
char *Zorv_my_atof2(const char *s, NV *value);
I32 Zorv_cast_i32(NV f);
UV Zorv_cast_ulong(NV f);
IV Zorv_cast_iv(NV f);
UV Zorv_cast_uv(NV f);

ZORV_END_DECLS

#endif
