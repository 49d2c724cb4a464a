/* Locale state: LC_CTYPE case folding, LC_COLLATE keys and the numeric-locale switch. */
#ifndef ZORV_LOCALE_H
#define ZORV_LOCALE_H

#include "zorv/types.h"

/* Shares the current numeric, character-type and collation settings as globals, next to the
   functions that replace or switch them. */
ZORV_BEGIN_DECLS

extern char *ZV_numeric_name;
extern bool ZV_numeric_standard;
extern bool ZV_numeric_local;
extern SV *ZV_numeric_radix_sv;
/* One entry for each byte value, so index it through an unsigned type: a plain char holding 0xE9
   may be negative. */
extern U8 ZV_fold_locale[256];
extern char *ZV_collation_name;
extern bool ZV_collation_standard;
extern U32 ZV_collation_ix;
extern Size_t ZV_collxfrm_base;
extern Size_t ZV_collxfrm_mult;
extern bool ZV_utf8locale;
extern U32 ZV_unicode;

int Zorv_init_i18nl10n(int printwarn);
void Zorv_new_numeric(const char *newnum);
void Zorv_set_numeric_radix(void);
void Zorv_set_numeric_standard(void);
void Zorv_set_numeric_local(void);
void Zorv_new_ctype(const char *newctype);
void Zorv_new_collate(const char *newcoll);
char *Zorv_mem_collxfrm(const char *s, STRLEN len, STRLEN *xlen);

ZORV_END_DECLS

#endif
