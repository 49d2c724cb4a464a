/* Array functions. */
#ifndef ZORV_AV_H
#define ZORV_AV_H

#include "zorv/sv.h"

/* Declares the operations that resize, empty, read and write an AV, whose keys and fill are signed
   I32. */
ZORV_BEGIN_DECLS

void Zorv_av_extend(AV *av, I32 key);
void Zorv_av_clear(AV *av);
void Zorv_av_undef(AV *av);
SV **Zorv_av_fetch(AV *av, I32 key, I32 lval);
SV **Zorv_av_store(AV *av, I32 key, SV *val);
void Zorv_av_fill(AV *av, I32 fill);

ZORV_END_DECLS

#endif
