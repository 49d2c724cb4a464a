// Diagnostics dumps: display escaping, the one-line value summary, the value
// and op-tree dumpers and the debugging run loop.
#ifndef ZORV_DUMP_H
#define ZORV_DUMP_H

#include <stdarg.h>

#include "zorv/types.h"

// Declares the routines that show strings, values, globs, magic and op trees as text for
// debugging, with the state of the debugging run loop. The string helpers write into an SV and
// take the flag bits below; most of the dumpers take an indent level and an output handle. The
// extern "C" block has no __cplusplus guard, so the header is for C++ sources.
#define ESCAPE_QUOTE 0x0001u
#define ESCAPE_FIRSTCHAR 0x0008u
#define ESCAPE_UNI 0x0100u
#define ESCAPE_UNI_DETECT 0x0200u
#define ESCAPE_ALL 0x1000u
#define ESCAPE_NOBACKSLASH 0x2000u
#define ESCAPE_NOCLEAR 0x4000u
#define ESCAPE_RE 0x8000u

// PRETTY_QUOTE has the same bit as ESCAPE_QUOTE, and the other two bits are unused by the ESCAPE_
// flags, so both families fit in one flags word: PRETTY_QUOTE, PRETTY_ELLIPSES and
// ESCAPE_UNI_DETECT together make 0x203.
#define PRETTY_QUOTE 0x0001u
#define PRETTY_ELLIPSES 0x0002u
#define PRETTY_LTGT 0x0004u

extern "C" {

extern U16 ZV_dumpindent;
// Op address (decimal) to its dump sequence number, and the last number given.
extern HV *ZV_op_sequence;
extern U64 ZV_op_seq;

char *Zorv_pv_escape(SV *dsv, const char *str, STRLEN count, STRLEN max, STRLEN *escaped,
                     U32 flags);
char *Zorv_pv_pretty(SV *dsv, const char *str, STRLEN count, STRLEN max, const char *start_color,
                     const char *end_color, U32 flags);
char *Zorv_sv_peek(SV *sv);

void Zorv_dump_indent(I32 level, ZorvIO *file, const char *pat, ...) ZORV_PRINTF(3, 4);
// Takes the arguments as a pointer to a va_list and carries no ZORV_PRINTF mark, unlike
// Zorv_dump_indent.
void Zorv_dump_vindent(I32 level, ZorvIO *file, const char *pat, va_list *args);
void Zorv_do_sv_dump(I32 level, ZorvIO *file, SV *sv, I32 nest, I32 maxnest, bool dumpops,
                     STRLEN pvlim);
void Zorv_sv_dump(SV *sv);
void Zorv_do_dump_pad(I32 level, ZorvIO *file, PADLIST *padlist, int full);
void Zorv_do_magic_dump(I32 level, ZorvIO *file, const MAGIC *mg, I32 nest, I32 maxnest,
                        bool dumpops, STRLEN pvlim);
void Zorv_magic_dump(const MAGIC *mg);
void Zorv_do_hv_dump(I32 level, ZorvIO *file, const char *name, HV *sv);
void Zorv_do_gv_dump(I32 level, ZorvIO *file, const char *name, GV *sv);
void Zorv_do_gvgv_dump(I32 level, ZorvIO *file, const char *name, GV *sv);
void Zorv_gv_dump(GV *gv);
void Zorv_dump_all(void);
void Zorv_dump_all_zorv(bool justzorv);
void Zorv_dump_packsubs(const HV *stash);
void Zorv_dump_packsubs_zorv(const HV *stash, bool justzorv);
void Zorv_dump_sub(const GV *gv);
void Zorv_dump_sub_zorv(const GV *gv, bool justzorv);
void Zorv_dump_form(const GV *gv);
void Zorv_dump_eval(void);

void Zorv_do_op_dump(I32 level, ZorvIO *file, const OP *o);
void Zorv_op_dump(const OP *o);
void Zorv_do_pmop_dump(I32 level, ZorvIO *file, const PMOP *pm);
void Zorv_pmop_dump(PMOP *pm);

// The debugging run loop; ZV_runops_dbg holds it for whoever installs it.
extern int (*ZV_runops_dbg)(void);
extern void **ZV_watchaddr;
extern void *ZV_watchok;
extern U32 *ZV_profiledata;
// Matches the type that ZV_runops_dbg points to, so the signatures must change together.
int Zorv_runops_debug(void);
I32 Zorv_debop(const OP *o);
// addr is a char ** while ZV_watchaddr is a void **, so assigning one to the other needs a cast.
void Zorv_watch(char **addr);
void Zorv_debprofdump(void);

} // extern "C"

#endif
