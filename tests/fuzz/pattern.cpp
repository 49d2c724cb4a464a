// Patterns: the first byte chooses the flags, the rest is the pattern, then
// after a NUL the subject.
#include <string.h>

#include "driver.h"
#include "fuzz_interp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const char *text = reinterpret_cast<const char *>(data);
    char flags[5];
    size_t nflags = 0;
    for (int bit = 0; bit < 4; bit++)
        if (data[0] & (1 << bit))
            flags[nflags++] = "imsx"[bit];
    const char *pat = text + 1;
    const char *end = text + size;
    const char *nul = static_cast<const char *>(memchr(pat, 0, end - pat));
    const char *subject = nul ? nul + 1 : end;
    const size_t patlen = (nul ? nul : end) - pat;
    // Long subjects only make backtracking slower, not the engine more exercised.
    if (patlen > 512 || end - subject > 1024)
        return 0;
    fuzz::ensure(fuzz::kDriver);
    const char *args[] = {flags, pat, subject};
    const size_t lens[] = {nflags, patlen, static_cast<size_t>(end - subject)};
    fuzz::call("main::fz_pattern", args, lens, 3);
    return 0;
}
