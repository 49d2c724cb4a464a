// What the three units of Devel::Compatkit share: each unit answers the same
// questions so that the answers can be compared across units of one module.
#ifndef DEVEL_COMPATKIT_H
#define DEVEL_COMPATKIT_H

#include "zorv/zorv.h"

void call_newCONSTSUB_1();
void call_newCONSTSUB_2();
void call_newCONSTSUB_3();
U32 get_ZV_signals_1();
U32 get_ZV_signals_2();
U32 get_ZV_signals_3();
I32 no_dummy_parser_vars(I32 check);
I32 dummy_parser_warning();
void throws_exception(I32 throw_e);
I32 exception(I32 throw_e);

#endif
