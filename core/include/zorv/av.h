/* Array functions. */
#ifndef ZORV_AV_H
#define ZORV_AV_H

#include "zorv/sv.h"

ZORV_BEGIN_DECLS

void Zorv_av_extend(AV *av, I32 key);
void Zorv_av_clear(AV *av);
void Zorv_av_undef(AV *av);

ZORV_END_DECLS

#endif
