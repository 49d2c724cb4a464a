// Program text: lexed, parsed, checked and optimised, never run. Ops that could
// touch the machine are masked; the blocks that run during compilation are
// refused, as a loop in one would hang by design. Constant folding expands a
// range of up to a million items while compiling (some 100 MB and half a
// second under the sanitizers), so only two ranges are let in; and long number
// literals are refused, as folding a format formats as much as its width or
// precision says, up to the same million bytes (sprintf("%999999d", 1)).
#include <ctype.h>
#include <string.h>

#include "driver.h"
#include "fuzz_interp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const kRefused[] = {"BEGIN", "CHECK", "INIT", "END"};
    for (const char *word : kRefused)
        if (memmem(data, size, word, strlen(word)))
            return 0;
    int ranges = 0;
    for (const uint8_t *p = data, *end = data + size;
         (p = static_cast<const uint8_t *>(memmem(p, end - p, "..", 2))); p += 2)
        if (++ranges > 2)
            return 0;
    for (size_t i = 0; i < size; i++) {
        if (!isdigit(data[i]))
            continue;
        size_t run = 1;
        while (i + run < size && (isalnum(data[i + run]) || data[i + run] == '_' || data[i + run] == '.'))
            run++;
        if (run >= 6)
            return 0;
        i += run;
    }
    fuzz::ensure(fuzz::kDriver);
    const char *args[] = {reinterpret_cast<const char *>(data)};
    fuzz::mask_unsafe_ops(true);
    fuzz::call("main::fz_program", args, &size, 1);
    fuzz::mask_unsafe_ops(false);
    return 0;
}
