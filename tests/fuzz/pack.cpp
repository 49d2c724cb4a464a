// pack and unpack: a template, then after a NUL the data.
#include <string.h>

#include "driver.h"
#include "fuzz_interp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    // Six bytes, a2 then NUL then xyz, give tlen 2 and three bytes of data. With no NUL the whole
    // input is the template and rest points at its end, with length 0.
    const char *nul = static_cast<const char *>(memchr(text, 0, size));
    const size_t tlen = nul ? static_cast<size_t>(nul - text) : size;
    const char *rest = nul ? nul + 1 : text + size;
    fuzz::ensure(fuzz::kDriver);
    const char *args[] = {text, rest};
    const size_t lens[] = {tlen, static_cast<size_t>(text + size - rest)};
    fuzz::call("main::fz_pack", args, lens, 2);
    return 0;
}
