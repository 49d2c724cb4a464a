// The die road shared by the message and warning code.
#ifndef ZORV_INTERP_MESSAGES_INTERNAL_H
#define ZORV_INTERP_MESSAGES_INTERNAL_H

#include "zorv/zorv.h"

// Runs $SIG{__DIE__} when set, then hands the message (NULL: rethrow $@) on.
extern "C" ZORV_NORETURN void Zorv_die_with_hook_(SV *msv);

#endif
