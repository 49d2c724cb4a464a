// The grammar. Until it exists only a program without statements compiles: blank
// text, comments and empty statements give the empty main program.
#include "interp/lifecycle_internal.h"

namespace {

bool S_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ';';
}

} // namespace

extern "C" {

int Zorv_yyparse(void) {
    parser *p = ZV_parser;
    if ((ZV_preambleav && AvFILLp(ZV_preambleav) >= 0) || ZV_minus_n || ZV_minus_p)
        Zorv_croak("panic: yyparse without the grammar");
    do {
        char *s = p->bufptr;
        while (s < p->buf_end) {
            if (*s == '#') {
                while (s < p->buf_end && *s != '\n')
                    s++;
            } else if (S_blank(*s)) {
                s++;
            } else {
                Zorv_croak("panic: yyparse without the grammar");
            }
        }
        p->bufptr = s;
    } while (Zorv_lex_next_chunk(0));
    Zorv_newPROG(Zorv_newOP(OP_STUB, 0));
    return 0;
}

} // extern "C"
