// trawk on awk program text. The translator ends with exit on a fatal error;
// the harness links with exit wrapped, so that such an exit comes back here as
// an ordinary result, and puts the translator's state back before each input.
#include <ctype.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trawk.h"

namespace {
sigjmp_buf back;
bool translating;
} // namespace

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (translating)
        siglongjmp(back, 1);
    __real_exit(status);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready;
    if (!ready) {
        if (!freopen("/dev/null", "w", stdout))
            abort();
        linestr = str_new(80);
        tokenbuf_need(2048);
        ready = true;
    }
    // Naming field 99999 asks for a split into that many variables, and the
    // translator reads a NUL as the end of its line, which can join the
    // digits of a field number across it ("$2", NUL, newline, "0000").
    if (memchr(data, 0, size))
        return 0;
    for (size_t i = 0; i + 4 < size; i++)
        if (data[i] == '$' && isdigit(data[i + 1]) && isdigit(data[i + 2]) &&
            isdigit(data[i + 3]) && isdigit(data[i + 4]))
            return 0;
    translate_reset();
    // The text is a file's: it ends in a newline.
    char *text = static_cast<char *>(malloc(size + 1));
    for (size_t i = 0; i < size; i++)
        text[i] = static_cast<char>(data[i]);
    text[size] = '\n';
    rsfp = fmemopen(text, size + 1, "r");
    if (!rsfp)
        abort();
    translating = true;
    if (sigsetjmp(back, 0) == 0) {
        StrBuf *out = translate();
        putlines(out);
        str_free(out);
    }
    translating = false;
    translate_reset();
    free(text);
    return 0;
}
