// Services of other areas that calling subs needs, as weak definitions that the
// real ones replace. Each does what is reachable now and otherwise dies.
#include "zorv/zorv.h"

#define S_WEAK __attribute__((weak))

extern "C" {

S_WEAK CV *ZV_DBcv = nullptr;
S_WEAK COP *ZV_curcopdb = nullptr;

} // extern "C"
