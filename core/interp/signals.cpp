// Signal handling. %SIG elements need the signal dispatcher.
#include "zorv/zorv.h"

namespace {

[[noreturn]] void S_missing(const char *name) {
    Zorv_croak("panic: %s without signal handling", name);
}

} // namespace

extern "C" {

I32 ZV_sig_pending = 0;

void Zorv_despatch_signals(void) {
    S_missing("despatch_signals");
}

int Zorv_magic_getsig(SV *, MAGIC *) {
    S_missing("magic_getsig");
}
int Zorv_magic_setsig(SV *, MAGIC *) {
    S_missing("magic_setsig");
}
int Zorv_magic_clearsig(SV *, MAGIC *) {
    S_missing("magic_clearsig");
}

} // extern "C"
