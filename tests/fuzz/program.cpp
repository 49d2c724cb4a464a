// Program text: lexed, parsed, checked and optimised, never run. Ops that could
// touch the machine are masked, and the blocks that run during compilation are
// refused, as a loop in one would hang by design.
#include <string.h>

#include "driver.h"
#include "fuzz_interp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const kRunsEarly[] = {"BEGIN", "CHECK", "INIT", "END"};
    for (const char *word : kRunsEarly)
        if (memmem(data, size, word, strlen(word)))
            return 0;
    fuzz::ensure(fuzz::kDriver);
    const char *args[] = {reinterpret_cast<const char *>(data)};
    fuzz::mask_unsafe_ops(true);
    fuzz::call("main::fz_program", args, &size, 1);
    fuzz::mask_unsafe_ops(false);
    return 0;
}
