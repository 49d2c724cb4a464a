// Program text: lexed, parsed, checked and optimised, never run. Ops that could
// touch the machine are masked; the blocks that run during compilation are
// refused, as a loop in one would hang by design, and so are ranges, which
// constant folding expands while compiling ("a".."zzzzzz", 1..1e9), and long
// number literals, which can ask folding for as much ("x" x 1e9, (1) x 99999999).
#include <ctype.h>
#include <string.h>

#include "driver.h"
#include "fuzz_interp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const kRefused[] = {"BEGIN", "CHECK", "INIT", "END", ".."};
    for (const char *word : kRefused)
        if (memmem(data, size, word, strlen(word)))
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
