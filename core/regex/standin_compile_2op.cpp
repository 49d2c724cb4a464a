// Compiling a pattern's code block waits for the eval machinery's entry point.
#include "regcomp_internal.h"

extern "C" __attribute__((weak)) OP *Zorv_sv_compile_2op(SV *, OP **, const char *, PAD **) {
    Zorv_croak("panic: code blocks in patterns need Zorv_sv_compile_2op");
}
