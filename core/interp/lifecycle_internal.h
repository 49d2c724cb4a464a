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

// ---- run.cpp ----
// The end of the thread's stack where a run loop may not start: from
// ZV_cstack_low, ZV_cstack_span bytes up (0: no bound). Set at construction.
extern uintptr_t ZV_cstack_low;
extern uintptr_t ZV_cstack_span;
void S_init_cstack_bound();
[[noreturn]] void S_cstack_exhausted();

// True when the caller's frame lies in that end; one subtraction and compare.
// A frame on some other stack lies outside it.
__attribute__((always_inline)) inline bool S_cstack_low() {
    return (uintptr_t)__builtin_frame_address(0) - ZV_cstack_low < ZV_cstack_span;
}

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
