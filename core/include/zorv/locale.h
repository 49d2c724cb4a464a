/* Locale state: the numeric-locale switch and the local radix string. */
#ifndef ZORV_LOCALE_H
#define ZORV_LOCALE_H

#include "zorv/types.h"

ZORV_BEGIN_DECLS

extern bool ZV_numeric_standard;
extern bool ZV_numeric_local;
extern SV *ZV_numeric_radix_sv;

void Zorv_set_numeric_standard(void);
void Zorv_set_numeric_local(void);

ZORV_END_DECLS

#endif
