// The unit whose dummy parser warns each time it stands in for the real one.
#include "compatkit.h"

namespace {

parser DCKT_dummy_ZV_parser;

parser *S_parser(int line) {
    if (ZV_parser)
        return ZV_parser;
    Zorv_warn("warning: dummy ZV_bufptr used in %s:%d", "module3", line);
    return &DCKT_dummy_ZV_parser;
}

} // namespace

void call_newCONSTSUB_3() {
    Zorv_newCONSTSUB(Zorv_gv_stashpv("Devel::Compatkit", 0), "test_value_3", Zorv_newSViv(3));
}

U32 get_ZV_signals_3() {
    return ZV_signals;
}

I32 dummy_parser_warning() {
    char *value = S_parser(72)->bufptr;
    char **addr = &S_parser(73)->bufptr;
    S_parser(74)->bufptr = value;
    S_parser(75)->bufptr = *addr;
    char **const at = &S_parser(76)->bufptr;
    return at != nullptr;
}
