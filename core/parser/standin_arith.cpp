// Services of the sub compiler that the reference and dereference ops call,
// weak so that the real definitions replace them.
#include "zorv/zorv.h"

extern "C" {

__attribute__((weak)) CV *Zorv_cv_clone(CV *) {
    Zorv_croak("panic: cloning a closure is not built yet");
}

} // extern "C"
