// Services of other areas that the format engine calls before their own files
// provide them. Each goes away when its area declares it in the public headers.
#ifndef ZORV_VALUE_SV_PRINTF_STANDIN_H
#define ZORV_VALUE_SV_PRINTF_STANDIN_H

#include "zorv/zorv.h"

ZORV_BEGIN_DECLS

IV Zorv_sv_2iv_flags(SV *sv, I32 flags);
UV Zorv_sv_2uv_flags(SV *sv, I32 flags);
NV Zorv_sv_2nv(SV *sv);
STRLEN Zorv_sv_utf8_upgrade_flags_grow(SV *sv, I32 flags, STRLEN extra);
void Zorv_sv_pos_u2b(SV *sv, I32 *offsetp, I32 *lenp);
STRLEN Zorv_utf8_length(const U8 *s, const U8 *e);
UV Zorv_utf8n_to_uvuni(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags);
U8 *Zorv_uvuni_to_utf8_flags(U8 *d, UV uv, UV flags);
bool Zorv_sv_derived_from(SV *sv, const char *name);
bool Zorv_hv_exists(HV *hv, const char *key, I32 klen);
char *Zorv_scan_vstring(const char *s, const char *e, SV *sv);

ZORV_END_DECLS

#endif
