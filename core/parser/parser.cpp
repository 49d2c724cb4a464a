// Parser objects of the lexer. None exists before the lexer is built.
#include "zorv/zorv.h"

extern "C" {

void Zorv_parser_free(const struct yy_parser *parser) {
    (void)parser;
    Zorv_croak("panic: parser_free without a lexer");
}

} // extern "C"
