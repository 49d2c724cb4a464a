// The checked allocator.
#include "harness.h"

#include <sys/resource.h>

#include <fstream>

TEST_F(ZorvTest, AllocatorEdges) {
    void *p = Zorv_safesysmalloc(0);
    ASSERT_NE(p, nullptr);
    Zorv_safesysfree(p);
    unsigned char *z = (unsigned char *)Zorv_safesyscalloc(0, 16);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(z[i], 0);
    Zorv_safesysfree(z);
    char *r = (char *)Zorv_safesysrealloc(nullptr, 8);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Zorv_safesysrealloc(r, 0), nullptr);
    Zorv_safesysfree(nullptr);
}

namespace {

void calloc_zero_size(void *) { Zorv_safesyscalloc(16, 0); }
void calloc_overflow(void *) { Zorv_safesyscalloc((size_t)1 << 62, 8); }

// Leaves the address space a little room above what the process already maps. The
// sanitizer runtime needs room of its own at exit, so there a request the allocator
// refuses stands in for the limit.
void exhaust_memory(void *) {
#if defined(__SANITIZE_ADDRESS__)
    for (;;)
        Zorv_safesysmalloc((size_t)1 << 60);
#endif
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    rlimit lim;
    lim.rlim_cur = lim.rlim_max = pages * 4096 + (64ul << 20);
    setrlimit(RLIMIT_AS, &lim);
    for (;;)
        Zorv_safesysmalloc(16ul << 20);
}

void nomemok_returns_null(void *) {
    ZV_nomemok = 1;
    void *p = Zorv_safesysmalloc((size_t)1 << 60);
    _exit(p == nullptr ? 7 : 8);
}

} // namespace

TEST_F(ZorvTest, SizeOverflowDiesWithMemoryWrap) {
    for (auto f : {calloc_zero_size, calloc_overflow}) {
        ChildResult r = run_in_child(f, nullptr);
        EXPECT_EQ(r.err, "panic: memory wrap.\n");
        EXPECT_EQ(r.status, 255);
    }
}

TEST_F(ZorvTest, ExhaustedHeapSaysOutOfMemory) {
    ChildResult r = run_in_child(exhaust_memory, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reports the refused request first.
    const std::string tail = "\nOut of memory!\n";
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
#else
    EXPECT_EQ(r.err, "Out of memory!\n");
#endif
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(run_in_child(nomemok_returns_null, nullptr).status, 7);
}
