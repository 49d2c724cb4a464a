/* Array functions. */
#ifndef ZORV_AV_H
#define ZORV_AV_H

#include "zorv/sv.h"

ZORV_BEGIN_DECLS

void Zorv_av_extend(AV *av, I32 key);
SV **Zorv_av_fetch(AV *av, I32 key, I32 lval);
SV **Zorv_av_store(AV *av, I32 key, SV *val);
AV *Zorv_av_make(I32 size, SV **strp);
void Zorv_av_clear(AV *av);
void Zorv_av_undef(AV *av);
void Zorv_av_push(AV *av, SV *val);
SV *Zorv_av_pop(AV *av);
SV *Zorv_av_shift(AV *av);
void Zorv_av_unshift(AV *av, I32 num);
void Zorv_av_create_and_push(AV **avp, SV *val);
SV **Zorv_av_create_and_unshift_one(AV **avp, SV *val);
I32 Zorv_av_len(AV *av);
void Zorv_av_fill(AV *av, I32 fill);
SV *Zorv_av_delete(AV *av, I32 key, I32 flags);
bool Zorv_av_exists(AV *av, I32 key);
void Zorv_av_reify(AV *av);
SV **Zorv_av_arylen_p(AV *av);
IV *Zorv_av_iter_p(AV *av);

ZORV_END_DECLS

#endif
