/* Lexical warning categories and the functions that test and issue them. */
#ifndef ZORV_WARNINGS_H
#define ZORV_WARNINGS_H

#include <stdarg.h>

#include "zorv/cop.h"

/* Categories named by the core; the packed form takes up to four, low byte first. */
#define ZORV_WARN_ALL 0
#define ZORV_WARN_CLOSURE 1
#define ZORV_WARN_DEPRECATED 2
#define ZORV_WARN_EXITING 3
#define ZORV_WARN_IO 5
#define ZORV_WARN_CLOSED 6
#define ZORV_WARN_LAYER 8
#define ZORV_WARN_MISC 12
#define ZORV_WARN_NUMERIC 13
#define ZORV_WARN_ONCE 14
#define ZORV_WARN_OVERFLOW 15
#define ZORV_WARN_PORTABLE 17
#define ZORV_WARN_REDEFINE 19
#define ZORV_WARN_INTERNAL 24
#define ZORV_WARN_SIGNAL 26
#define ZORV_WARN_SUBSTR 27
#define ZORV_WARN_SYNTAX 28
#define ZORV_WARN_AMBIGUOUS 29
#define ZORV_WARN_DIGIT 31
#define ZORV_WARN_TAINT 39
#define ZORV_WARN_UNINITIALIZED 41
#define ZORV_WARN_UTF8 44
#define ZORV_WARN_VOID 45
#define ZORV_WARN_IMPRECISION 46
/* The second category goes into bits 8 to 15: categories 12 and 44 give 12 + 44 * 256 = 11276.
   Each number must stay below 256 or it spills into the next byte. A second category of 0 leaves
   the value equal to the first alone. */
#define ZORV_WARN_pack2(a, b) ((U32)(a) | ((U32)(b) << 8))

/* ZV_dowarn bits */
#define G_WARN_ON 1
#define G_WARN_ALL_ON 2
#define G_WARN_ALL_OFF 4
/* The four values are separate bits, so they can be combined in the single byte ZV_dowarn. */
#define G_WARN_ONCE 8

ZORV_BEGIN_DECLS

extern U8 ZV_dowarn;

bool Zorv_ckwarn(U32 w);
bool Zorv_ckwarn_d(U32 w);
void Zorv_ck_warner(U32 err, const char *pat, ...) ZORV_PRINTF(2, 3);
void Zorv_ck_warner_d(U32 err, const char *pat, ...) ZORV_PRINTF(2, 3);
void Zorv_warner(U32 err, const char *pat, ...) ZORV_PRINTF(2, 3);
/* Takes a started va_list by address, so it carries no format attribute and the compiler does not
   check pat against the arguments here. */
void Zorv_vwarner(U32 err, const char *pat, va_list *args);
warnings_bitfield *Zorv_new_warnings_bitfield(warnings_bitfield *buffer, const char *bits,
                                              STRLEN size);

ZORV_END_DECLS

#endif
