/* Switches, the module search list, the program source and the special-block
 * queues: what the start of parsing reads before the program is compiled. */
#ifndef ZORV_SWITCHES_H
#define ZORV_SWITCHES_H

#include "zorv/sv.h"
#include "zorv/zorvio.h"

/* What the command line tells the rest of the start-up. */
typedef struct startup_switches {
    const char *scriptname; /* the program: a path, "-" for standard input, or "/dev/null" */
    const char *cddir;      /* the directory named by -x, or null */
    bool dosearch;          /* -S: look for the program on PATH */
    bool add_read_e_script; /* this parse collected -e text: install its filter */
} startup_switches;

/* Push flags of the module search list. */
#define INCPUSH_UNSHIFT 0x1u
#define INCPUSH_ADD_OLD_VERS 0x2u
#define INCPUSH_ADD_VERSIONED_SUB_DIRS 0x4u
#define INCPUSH_ADD_ARCHONLY_SUB_DIRS 0x8u
#define INCPUSH_ADD_SUB_DIRS (INCPUSH_ADD_VERSIONED_SUB_DIRS | INCPUSH_ADD_ARCHONLY_SUB_DIRS)

ZORV_BEGIN_DECLS

/* ---- state set by switches ---- */
extern bool ZV_minus_a;
extern bool ZV_minus_c;
extern bool ZV_minus_E;
extern bool ZV_minus_F;
extern bool ZV_minus_l;
extern bool ZV_doswitches;
extern bool ZV_do_undump;
extern bool ZV_unsafe;
extern U8 ZV_taint_warn;
extern U32 ZV_unicode;
extern I8 ZV_utf8cache;
extern const char *ZV_splitstr; /* " " until -F gives an allocated copy */
extern char *ZV_inplace;
extern SV *ZV_ors_sv;
extern AV *ZV_preambleav;
extern SV *ZV_rs;
extern GV *ZV_incgv;
extern int ZV_origargc;
extern char **ZV_origargv;

/* ---- program source and the special-block queues ---- */
extern char *ZV_origfilename;
extern AV *ZV_beginav;
extern AV *ZV_unitcheckav;
extern AV *ZV_checkav;
extern AV *ZV_initav;
extern AV *ZV_endav;
extern bool ZV_savebegin;
extern AV *ZV_beginav_save;
extern AV *ZV_checkav_save;
extern AV *ZV_unitcheckav_save;

/* ---- switches ---- */
/* Command-line switches, ZORV5OPT and the choice of the program. On return
 * *argvp[0] stands for the program and the arguments after it become @ARGV. */
void Zorv_parse_switches(int *argcp, char ***argvp, startup_switches *out);
/* One switch at s (the letter after a "-"); the rest of the cluster, or null. */
const char *Zorv_moreswitches(const char *s);
/* The native sub Internals::V: compile options and build time. */
void Zorv_Internals_V(CV *cv);
void Zorv_my_unexec(void);

/* ---- module search list ---- */
void Zorv_init_zorvlib(void);

/* ---- program source and special blocks ---- */
ZorvIO *Zorv_open_script(const char *scriptname, bool dosearch, bool *suidscript);
void Zorv_find_beginning(SV *linestr_sv, ZorvIO *rsfp);
void Zorv_call_list(I32 oldscope, AV *paramList);

/* ---- services of other areas ---- */
void Zorv_forbid_setid(char flag, bool suidscript);
void Zorv_init_debugger(void);
U32 Zorv_parse_unicode_opts(const char **popt);
char *Zorv_find_script(const char *scriptname, bool dosearch, const char *const *search_ext,
                       I32 flags);
void Zorv_my_setenv(const char *nam, const char *val);

ZORV_END_DECLS

#endif
