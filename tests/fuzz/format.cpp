// sprintf: a format and its arguments, NUL-separated.
#include "driver.h"
#include "fuzz_interp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::ensure(fuzz::kDriver);
    const char *args[] = {reinterpret_cast<const char *>(data)};
    fuzz::call("main::fz_format", args, &size, 1);
    return 0;
}
