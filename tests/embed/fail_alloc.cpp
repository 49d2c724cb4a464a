// Preloaded into the zorv program: the FAIL_ALLOC_AT-th call of malloc, calloc
// or realloc fails, once, so that a run runs out of memory at the same place each
// time. With FAIL_ALLOC_COUNT set, the number of calls goes to standard error at
// exit, to find where a run's allocations lie.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

long calls;
long fail_at = -1;
void *(*real_malloc)(size_t);
void *(*real_calloc)(size_t, size_t);
void *(*real_realloc)(void *, size_t);
void (*real_free)(void *);

// dlsym allocates before the real functions are known: from here.
char early[16384];
size_t early_used;

void *early_alloc(size_t size) {
    size = (size + 15) & ~(size_t)15;
    if (early_used + size > sizeof early)
        return nullptr;
    void *p = early + early_used;
    early_used += size;
    return p;
}

bool resolving;

void resolve() {
    if (real_malloc || resolving)
        return;
    resolving = true;
    real_malloc = (void *(*)(size_t))dlsym(RTLD_NEXT, "malloc");
    real_calloc = (void *(*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
    real_realloc = (void *(*)(void *, size_t))dlsym(RTLD_NEXT, "realloc");
    real_free = (void (*)(void *))dlsym(RTLD_NEXT, "free");
    const char *at = getenv("FAIL_ALLOC_AT");
    if (at)
        fail_at = atol(at);
    resolving = false;
}

bool failing() {
    if (++calls != fail_at)
        return false;
    errno = ENOMEM;
    return true;
}

__attribute__((destructor)) void report() {
    if (!getenv("FAIL_ALLOC_COUNT"))
        return;
    char line[32];
    const int len = snprintf(line, sizeof line, "%ld\n", calls);
    if (write(2, line, (size_t)len) < 0)
        return;
}

} // namespace

extern "C" {

void *malloc(size_t size) noexcept {
    resolve();
    if (!real_malloc)
        return early_alloc(size);
    return failing() ? nullptr : real_malloc(size);
}

void *calloc(size_t count, size_t size) noexcept {
    resolve();
    if (!real_calloc)
        return early_alloc(count * size); // zeroed: static storage
    return failing() ? nullptr : real_calloc(count, size);
}

void *realloc(void *where, size_t size) noexcept {
    resolve();
    return failing() ? nullptr : real_realloc(where, size);
}

void free(void *where) noexcept {
    if ((char *)where >= early && (char *)where < early + sizeof early)
        return;
    resolve();
    real_free(where);
}

} // extern "C"
