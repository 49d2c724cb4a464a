// The built-in engine's match and start-search operations, until the matcher
// exists; the real definitions replace these at link time.
#include "zorv/zorv.h"

namespace {

[[noreturn]] void S_missing(const char *what) {
    Zorv_croak("panic: %s without the pattern engine", what);
}

} // namespace

extern "C" {

__attribute__((weak)) I32 Zorv_regexec_flags(REGEXP *, char *, char *, char *, I32, SV *, void *,
                                             U32) {
    S_missing("regexec_flags");
}

__attribute__((weak)) char *Zorv_re_intuit_start(REGEXP *, SV *, char *, char *, U32,
                                                 struct re_scream_pos_data_s *) {
    S_missing("re_intuit_start");
}

} // extern "C"
