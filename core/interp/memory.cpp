// Checked allocation: the one road to the heap, and the one out-of-memory message.
#include <new>
#include <stdlib.h>
#include <unistd.h>

#include "zorv/zorv.h"

extern "C" {

U8 ZV_nomemok = 0;
const char ZV_no_mem[] = "Out of memory!\n";
const char ZV_memory_wrap[] = "panic: memory wrap";
STRLEN ZV_sv_grow_max = (STRLEN)-1 - 16;

}

namespace {

// Failures of the heap so far in this process.
int S_no_mem_count = 0;

// Runs with the heap exhausted: no allocation, no formatting, one system write.
// The unwinding of the exit may itself need memory: a failure during it ends
// the process at once, after writing out what the handles hold, instead of
// unwinding again from inside the unwinding.
[[noreturn]] void S_write_no_mem() {
    if (++S_no_mem_count > 1) {
        if (S_no_mem_count == 2)
            Zorv_ZorvIO_flush(nullptr);
        _exit(1);
    }
    ZorvIO *f = nullptr;
    if (ZV_stderrgv && SvTYPE(ZV_stderrgv) == SVt_PVGV && isGV_with_GP(ZV_stderrgv) &&
        GvGP(ZV_stderrgv) && GvIOp(ZV_stderrgv) && IoOFP(GvIOp(ZV_stderrgv)))
        f = IoOFP(GvIOp(ZV_stderrgv));
    else
        f = Zorv_ZorvIO_stderr();
    int fd = f ? Zorv_ZorvIO_fileno(f) : 2;
    if (fd < 0)
        fd = 2;
    ssize_t r = write(fd, ZV_no_mem, sizeof(ZV_no_mem) - 1);
    (void)r;
    Zorv_my_exit(1);
}

} // namespace

extern "C" {

void *Zorv_safesysmalloc(size_t size) {
    void *p = malloc(size ? size : 1);
    if (ZORV_LIKELY(p != nullptr))
        return p;
    if (ZV_nomemok)
        return nullptr;
    S_write_no_mem();
}

void *Zorv_safesyscalloc(size_t count, size_t size) {
    if (size == 0 || count > (size_t)-1 / size)
        Zorv_croak("%s", ZV_memory_wrap);
    void *p = calloc(count ? count : 1, size);
    if (ZORV_LIKELY(p != nullptr))
        return p;
    if (ZV_nomemok)
        return nullptr;
    S_write_no_mem();
}

void *Zorv_safesysrealloc(void *where, size_t size) {
    if (size == 0) {
        free(where);
        return nullptr;
    }
    if (!where)
        return Zorv_safesysmalloc(size);
    void *p = realloc(where, size);
    if (ZORV_LIKELY(p != nullptr))
        return p;
    if (ZV_nomemok)
        return nullptr;
    S_write_no_mem();
}

void Zorv_safesysfree(void *where) { free(where); }

void Zorv_out_of_memory(void) { S_write_no_mem(); }

void *Zorv_malloc(size_t size) { return malloc(size); }
void *Zorv_calloc(size_t count, size_t size) { return calloc(count, size); }
void *Zorv_realloc(void *where, size_t size) { return realloc(where, size); }
void Zorv_mfree(void *where) { free(where); }

} // extern "C"

// C++ allocations take the same road, so there is one out-of-memory message.
void *operator new(size_t size) { return Zorv_safesysmalloc(size); }
void *operator new[](size_t size) { return Zorv_safesysmalloc(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    U8 old = ZV_nomemok;
    ZV_nomemok = 1;
    void *p = Zorv_safesysmalloc(size);
    ZV_nomemok = old;
    return p;
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void *p) noexcept { Zorv_safesysfree(p); }
void operator delete[](void *p) noexcept { Zorv_safesysfree(p); }
void operator delete(void *p, size_t) noexcept { Zorv_safesysfree(p); }
void operator delete[](void *p, size_t) noexcept { Zorv_safesysfree(p); }
