// Parser services the op tree calls before the lexer and the parser driver exist.
#include "parser/parser_standin_ops.h"

extern "C" {

parser *ZV_parser = nullptr;

// Without a parser record there is no token position to report, so the error
// carries only the statement's location.
int Zorv_yyerror(const char *msg) {
    if (ZV_parser)
        Zorv_croak("panic: yyerror with a parser record");
    SV *msv = Zorv_mess("%s", msg);
    if (ZV_in_eval & EVAL_WARNONLY)
        Zorv_ck_warner_d(ZORV_WARN_SYNTAX, "%-p", (void *)msv);
    else
        Zorv_qerror(msv);
    return 0;
}

} // extern "C"
