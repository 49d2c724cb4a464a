// The UTF-8 decoder and number parsing, called directly with every flag
// combination the first byte picks, then through the ops.
#include <stdlib.h>
#include <string.h>

#include "driver.h"
#include "fuzz_interp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    fuzz::ensure(fuzz::kDriver);
    const U32 flags = data[0] & UTF8_ACCEPT_ANY;
    const U8 *s = data + 1;
    const U8 *end = data + size;
    while (s < end) {
        STRLEN len = 0;
        (void)Zorv_utf8n_to_uvchr(s, end - s, &len, flags);
        s += len ? len : 1;
    }
    UV value = 0;
    (void)Zorv_grok_number(reinterpret_cast<const char *>(data) + 1, size - 1, &value);
    char *copy = static_cast<char *>(malloc(size));
    memcpy(copy, data + 1, size - 1);
    copy[size - 1] = '\0';
    (void)Zorv_my_atof(copy);
    free(copy);
    const char *args[] = {reinterpret_cast<const char *>(data) + 1};
    const size_t len = size - 1;
    fuzz::call("main::fz_decode", args, &len, 1);
    return 0;
}
