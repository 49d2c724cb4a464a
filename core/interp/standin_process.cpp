// The exec routines that piped opens run in their child; the process ops'
// own definitions replace these.
#include "zorv/zorv.h"

extern "C" {

__attribute__((weak)) bool Zorv_do_exec3(const char *cmd, int fd, int do_report) {
    (void)cmd, (void)fd, (void)do_report;
    Zorv_croak("panic: do_exec3 without the exec op");
}

__attribute__((weak)) bool Zorv_do_aexec5(SV *really, SV **mark, SV **sp, int fd, int do_report) {
    (void)really, (void)mark, (void)sp, (void)fd, (void)do_report;
    Zorv_croak("panic: do_aexec5 without the exec op");
}

__attribute__((weak)) void Zorv_do_execfree(void) {}

} // extern "C"
