// The parser record arrives with the lexer; the op tree reads only its error
// count, and no compilation is running before then.
#ifndef ZORV_PARSER_STANDIN_OPS_H
#define ZORV_PARSER_STANDIN_OPS_H

#include "zorv/zorv.h"

struct yy_parser {
    U8 error_count;
};
typedef struct yy_parser parser;

extern "C" parser *ZV_parser;

// Whether the current compilation has queued errors.
inline bool compile_has_errors() { return ZV_parser && ZV_parser->error_count; }

#endif
