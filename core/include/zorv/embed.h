/* The lifecycle calls of a host program, construction and destruction state. */
#ifndef ZORV_EMBED_H
#define ZORV_EMBED_H

#include <time.h>

#include "zorv/signals.h"
#include "zorv/types.h"

/* ZV_exit_flags bits */
#define ZORV_EXIT_DESTRUCT_END 0x2 /* END blocks run in zorv_destruct */

ZORV_BEGIN_DECLS

/* The host's callback that registers its native subs during zorv_parse. */
typedef void (*XSINIT_t)(void);

/* ---- the six calls, made in this order ---- */
ZorvInterpreter *zorv_alloc(void);
void zorv_construct(ZorvInterpreter *my_zorv);
int zorv_parse(ZorvInterpreter *my_zorv, XSINIT_t xsinit, int argc, char **argv, char **env);
int zorv_run(ZorvInterpreter *my_zorv);
int zorv_destruct(ZorvInterpreter *my_zorv);
void zorv_free(ZorvInterpreter *my_zorv);

/* ---- the system layer ---- */
void Zorv_sys_init(int *argc, char ***argv);
void Zorv_sys_init3(int *argc, char ***argv, char ***env);
int Zorv_sys_term(void);

int Zorv_nothreadhook(void);
extern ZorvInterpreter *ZV_curinterp;
extern int (*ZV_threadhook)(void);
extern U32 ZV_veto_cleanup;
extern Sighandler_t ZV_sigfpe_saved;

/* The functions zorv_destruct calls, last registered first. */
struct exitlistentry {
    void (*fn)(void *);
    void *ptr;
};
extern struct exitlistentry *ZV_exitlist;
extern I32 ZV_exitlistlen;

/* ---- start-up symbols ---- */
bool Zorv_doing_taint(int argc, char **argv, char **env);
void Zorv_init_argv_symbols(int argc, char **argv);
void Zorv_init_dbargs(void);

/* ---- the program's state as parsing leaves it ---- */
extern char **ZV_origenviron;
extern CV *ZV_main_cv;
extern bool ZV_rehash_seed_set;

/* ---- ids, stashes and globs made at start-up ---- */
extern U32 ZV_uid;
extern U32 ZV_euid;
extern U32 ZV_gid;
extern U32 ZV_egid;
extern SV *ZV_curstname;
extern GV *ZV_replgv;
extern GV *ZV_ofsgv;
extern GV *ZV_stdingv;
extern GV *ZV_argvgv;
extern SV *ZV_mess_sv;
extern SV *ZV_statname;
extern SV *ZV_toptarget;
extern SV *ZV_formtarget;
extern AV *ZV_dbargs;
extern GV *ZV_DBgv;
extern SV *ZV_DBtrace;
extern SV *ZV_DBsignal;
extern HV *ZV_modglobal;
extern SV ZV_debug_pad[3];
extern long ZV_clocktick;
struct tms;
extern struct tms ZV_timesbuf; /* filled by times */
extern IV ZV_mmap_page_size;
extern const char *const ZV_localpatches[];

/* ---- boot subs of the built-in native subs ---- */
void Zorv_boot_core_ZorvIO(void);
void Zorv_boot_core_UNIVERSAL(void);
void Zorv_boot_core_mro(void);
/* The dynamic loader's boot sub, which the zorv program's xs_init registers. */
void boot_ZuviZidoda(CV *cv);

/* ---- services of other areas the lifecycle calls ---- */
UV Zorv_get_hash_seed(void);
I32 Zorv_my_fflush_all(void);
int Zorv_yyparse(void);

ZORV_END_DECLS

#endif
