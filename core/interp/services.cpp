// The random seeds of the key hash, and finding the compiled pattern behind a value.
#include <ctype.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/time.h>
#include <unistd.h>

#include "zorv/zorv.h"

extern "C" {

bool ZV_rehash_seed_set = false;

U32 Zorv_seed(void) {
    U32 u = 0;
    const int fd = open("/dev/urandom", O_RDONLY);
    if (fd >= 0) {
        const ssize_t got = read(fd, &u, sizeof u);
        close(fd);
        if (got == (ssize_t)sizeof u && u)
            return u;
    }
    struct timeval when;
    gettimeofday(&when, nullptr);
    int local = 0;
    u = (U32)when.tv_sec * 1000003u + (U32)when.tv_usec * 3u + (U32)getpid() * 269u;
    u += (U32)(uintptr_t)ZV_stack_sp * 73819u + (U32)(uintptr_t)&local * 26107u;
    return u;
}

UV Zorv_get_hash_seed(void) {
    UV seed = 0;
    const char *s = getenv("ZORV_HASH_SEED");
    if (s)
        while (isspace((unsigned char)*s))
            s++;
    if (s && isdigit((unsigned char)*s)) {
        seed = (UV)strtoull(s, nullptr, 10);
    } else {
        srand48((long)Zorv_seed());
        seed = (UV)(drand48() * 18446744073709551616.0);
        seed += (UV)(drand48() * 65535.0);
        if (!seed) {
            seed = (UV)(drand48() * 18446744073709551616.0);
            if (!seed)
                Zorv_croak("Your random numbers are not that random");
        }
    }
    ZV_rehash_seed_set = true;
    return seed;
}

REGEXP *Zorv_get_re_arg(SV *sv) {
    if (!sv)
        return nullptr;
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    if (SvROK(sv))
        sv = SvRV(sv);
    return SvTYPE(sv) == SVt_REGEXP ? (REGEXP *)sv : nullptr;
}

} // extern "C"
