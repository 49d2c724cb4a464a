// The start-up and shut-down steps shared by the lifecycle files.
#ifndef ZORV_INTERP_LIFECYCLE_INTERNAL_H
#define ZORV_INTERP_LIFECYCLE_INTERNAL_H

#include "zorv/zorv.h"

#if __has_include("zorv/switches.h")
#include "zorv/switches.h"
#else
// The switch, module-search-list and program-source interface, until its header exists.
ZORV_BEGIN_DECLS
typedef struct startup_switches {
    const char *scriptname; /* the program: a path, "-" for standard input, or "/dev/null" */
    const char *cddir;      /* the directory named by -x, or null */
    bool dosearch;          /* -S: look for the program on PATH */
    bool add_read_e_script; /* this parse collected -e text: install its filter */
} startup_switches;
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
extern const char *ZV_splitstr;
extern char *ZV_inplace;
extern SV *ZV_ors_sv;
extern AV *ZV_preambleav;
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
void Zorv_parse_switches(int *argcp, char ***argvp, startup_switches *out);
const char *Zorv_moreswitches(const char *s);
void Zorv_Internals_V(CV *cv);
void Zorv_my_unexec(void);
void Zorv_init_zorvlib(void);
ZorvIO *Zorv_open_script(const char *scriptname, bool dosearch, bool *suidscript);
void Zorv_find_beginning(SV *linestr_sv, ZorvIO *rsfp);
void Zorv_call_list(I32 oldscope, AV *paramList);
ZORV_END_DECLS
#endif

// ---- exit.cpp ----
// Where start-up and shut-down messages go: STDERR's output handle, else fd 2's handle.
ZorvIO *S_error_log();
// Unwinds every stack level above the main one ("panic: POPSTACK" when one is orphaned).
void S_unwind_to_main_stack();
[[noreturn]] void S_my_exit_jump();

// ---- construct.cpp ----
void S_init_interp();
void S_init_ids();
void S_init_main_stash();
void S_init_predump_symbols();
void S_init_postdump_symbols(int argc, char **argv, char **env);

#endif
