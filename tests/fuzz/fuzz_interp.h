// What every interpreter-backed fuzz target shares: one interpreter, made on
// the first input and remade now and then, and a guarded call of a driver sub.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zorv/zorv.h"

namespace fuzz {

// Makes the interpreter when there is none (or it is due to be remade),
// compiling `driver`, a program that only defines subs.
void ensure(const char *driver);

// Calls the driver sub `name` with the given byte strings as arguments, in
// scalar context and under an eval frame: a die is an ordinary result. An exit
// from inside (out of memory, say) is caught too and remakes the interpreter.
void call(const char *name, const char *const *args, const size_t *lens, int nargs);

// Refuses op types that could touch the machine or wait: while set, compiling
// one of them dies "... trapped by operation mask".
void mask_unsafe_ops(bool on);

} // namespace fuzz
