// The built-in engine's start-search operation, until the start finder exists;
// the real definition replaces it at link time.
#include "zorv/zorv.h"

namespace {

[[noreturn]] void S_missing(const char *what) {
    Zorv_croak("panic: %s without the pattern engine", what);
}

} // namespace

extern "C" {

__attribute__((weak)) char *Zorv_re_intuit_start(REGEXP *, SV *, char *, char *, U32,
                                                 struct re_scream_pos_data_s *) {
    S_missing("re_intuit_start");
}

} // extern "C"
