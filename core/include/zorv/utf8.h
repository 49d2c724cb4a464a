/* UTF-8 codec. */
#ifndef ZORV_UTF8_H
#define ZORV_UTF8_H

#include "zorv/types.h"

ZORV_BEGIN_DECLS

U8 *Zorv_bytes_to_utf8(const U8 *s, STRLEN *len);
U8 *Zorv_bytes_from_utf8(const U8 *s, STRLEN *len, bool *is_utf8);
char *Zorv_sv_uni_display(SV *dsv, SV *ssv, STRLEN pvlim, UV flags);

ZORV_END_DECLS

#endif
