// What constant folding asks of the list range before it expands one.
#ifndef ZORV_RANGE_INTERNAL_H
#define ZORV_RANGE_INTERNAL_H

#include "zorv/zorv.h"

// The number of items the list range from left to right gives, counted no
// further than most + 1; a range that would die counts as more than most.
// Neither value may have get-magic.
UV S_range_items(SV *left, SV *right, UV most);

#endif
