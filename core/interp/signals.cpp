// Deferred signals. No native handler counts signals yet, so none is ever
// pending and dispatching has nothing to deliver.
#include "zorv/zorv.h"

extern "C" {

I32 ZV_sig_pending = 0;

void Zorv_despatch_signals(void) {
    ZV_sig_pending = 0;
}

} // extern "C"
