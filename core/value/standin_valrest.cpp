// Services of areas not built yet that references, coercions, diagnostics and
// locale handling call. Each does what the existing code allows and dies with a
// panic where it would need the missing machinery.
#include <stdlib.h>

#include "zorv/zorv.h"

extern "C" {

// ---- globs and stashes ----




// ---- overloading ----



// ---- string search ----


} // extern "C"
