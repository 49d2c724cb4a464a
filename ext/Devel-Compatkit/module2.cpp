// The unit without a dummy parser: reaching a parser field while no parser
// exists is a panic here.
#include <stdlib.h>

#include "compatkit.h"

namespace {

// Answers for a unit that has no substitute parser. S_parser croaks when no parser exists, so
// no_dummy_parser_vars with a true check tests for that first and returns 0. Separately, exception
// runs throws_exception under its own jump environment to show that a croak can be caught and
// passed on.
parser *S_parser(int line) {
    if (!ZV_parser)
        Zorv_croak("panic: ZV_parser == NULL in %s:%d", "module2", line);
    return ZV_parser;
}

} // namespace

void call_newCONSTSUB_2() {
    Zorv_newCONSTSUB(Zorv_gv_stashpv("Devel::Compatkit", 0), "test_value_2", Zorv_newSViv(2));
}

U32 get_ZV_signals_2() {
    return ZV_signals;
}

I32 no_dummy_parser_vars(I32 check) {
    if (!ZV_parser) {
        if (check)
            return 0;
        S_parser(52);
    }
    U32 value = S_parser(53)->statement_line;
    U32 *addr = &S_parser(53)->statement_line;
    S_parser(54)->statement_line = value;
    S_parser(55)->statement_line = *addr;
    return 1;
}

void throws_exception(I32 throw_e) {
    if (throw_e)
        Zorv_croak("boo\n");
}

// Returns 42 only when nothing was thrown. Otherwise its environment is popped first, so that the
// jump goes to the next outer one.
I32 exception(I32 throw_e) {
    SV *caught = Zorv_get_sv("Devel::Compatkit::exception_caught", 0);
    dJMPENV;
    int ret;
    JMPENV_PUSH(ret);
    if (ret == 0) {
        throws_exception(throw_e);
        JMPENV_POP;
        if (caught)
            Zorv_sv_setiv(caught, 0);
        return 42;
    }
    JMPENV_POP;
    if (caught)
        Zorv_sv_setiv(caught, 1);
    if (ZV_top_env->je_prev)
        siglongjmp(ZV_top_env->je_buf, ret);
    if (ret == 2)
        exit(ZV_statusvalue);
    ZorvIO_printf(Zorv_ZorvIO_stderr(), "panic: top_env\n");
    exit(1);
}
