// Line-by-line buffered I/O through the public functions:
//   io_lines write FILE MB   writes about MB megabytes of numbered lines
//   io_lines count FILE      reads FILE line by line and prints the line count
//   io_lines copy FILE OUT   copies FILE to OUT line by line
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "zorv/zorv.h"

namespace {

void S_setup() {
    ZV_start_env.je_ret = -1;
    ZV_start_env.je_mustcatch = true;
    ZV_top_env = &ZV_start_env;
    ZV_curcop = &ZV_compiling;
    SvREFCNT(&ZV_sv_undef) = SV_IMMORTAL_REFCNT;
    SvFLAGS(&ZV_sv_undef) = SVf_READONLY;
    Zorv_init_stacks();
}

void S_finish() {
    ZorvIO_destruct();
    ZorvIO_cleanup();
    ZorvIO_teardown();
}

int S_write(const char *path, long mb) {
    ZorvIO *f = ZorvIO_open(path, "w");
    if (!f)
        return 1;
    const long want = mb * 1024 * 1024;
    char line[96];
    long written = 0;
    for (long i = 0; written < want; i++) {
        const int n =
            snprintf(line, sizeof line, "%ld the quick brown fox jumps over the lazy dog\n", i);
        if (Zorv_ZorvIO_write(f, line, (Size_t)n) != n)
            return 1;
        written += n;
    }
    return Zorv_ZorvIO_close(f) == 0 ? 0 : 1;
}

// Calls fn(start, length) for each line, scanning the read buffer in place the
// way the line reader does; a line split across fills is joined first.
template <typename F> long S_each_line(ZorvIO *f, F fn) {
    long lines = 0;
    std::string partial;
    for (;;) {
        const SSize_t cnt = Zorv_ZorvIO_get_cnt(f);
        if (cnt <= 0) {
            if (Zorv_ZorvIO_fill(f) != 0)
                break;
            continue;
        }
        STDCHAR *p = Zorv_ZorvIO_get_ptr(f);
        STDCHAR *nl = (STDCHAR *)memchr(p, '\n', (size_t)cnt);
        if (!nl) {
            partial.append(p, (size_t)cnt);
            Zorv_ZorvIO_set_ptrcnt(f, p + cnt, 0);
            continue;
        }
        const SSize_t len = nl + 1 - p;
        if (partial.empty()) {
            fn(p, (Size_t)len);
        } else {
            partial.append(p, (size_t)len);
            fn(partial.data(), partial.size());
            partial.clear();
        }
        lines++;
        Zorv_ZorvIO_set_ptrcnt(f, nl + 1, cnt - len);
    }
    if (!partial.empty()) {
        fn(partial.data(), partial.size());
        lines++;
    }
    return lines;
}

int S_count(const char *path) {
    ZorvIO *f = ZorvIO_open(path, "r");
    if (!f || !ZorvIO_fast_gets(f))
        return 1;
    long bytes = 0;
    const long lines = S_each_line(f, [&bytes](const char *, Size_t len) { bytes += (long)len; });
    printf("%ld lines, %ld bytes\n", lines, bytes);
    return Zorv_ZorvIO_close(f) == 0 ? 0 : 1;
}

int S_copy(const char *from, const char *to) {
    ZorvIO *in = ZorvIO_open(from, "r");
    ZorvIO *out = ZorvIO_open(to, "w");
    if (!in || !out)
        return 1;
    bool ok = true;
    S_each_line(in, [out, &ok](const char *s, Size_t len) {
        if (Zorv_ZorvIO_write(out, s, len) != (SSize_t)len)
            ok = false;
    });
    ok = Zorv_ZorvIO_close(in) == 0 && ok;
    ok = Zorv_ZorvIO_close(out) == 0 && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fputs("usage: io_lines write FILE MB | count FILE | copy FILE OUT\n", stderr);
        return 2;
    }
    S_setup();
    int rc = 2;
    if (!strcmp(argv[1], "write") && argc == 4)
        rc = S_write(argv[2], atol(argv[3]));
    else if (!strcmp(argv[1], "count"))
        rc = S_count(argv[2]);
    else if (!strcmp(argv[1], "copy") && argc == 4)
        rc = S_copy(argv[2], argv[3]);
    S_finish();
    return rc;
}
