// The start-up and shut-down steps shared by the lifecycle files.
#ifndef ZORV_INTERP_LIFECYCLE_INTERNAL_H
#define ZORV_INTERP_LIFECYCLE_INTERNAL_H

#include "zorv/zorv.h"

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

// ---- value/sv_free.cpp ----
// Frees the values a release left queued when a jump cut it short.
extern "C" void Zorv_sv_free_queued_(void);

#endif
