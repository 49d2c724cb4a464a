// Zorv_my_atof2 over the lines of a file, REPS times:
//   numparse FILE REPS
// prints the count, a check of the values' bits (xor of the doubles' 64-bit
// patterns) and the cpu seconds of the conversion loop alone.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "zorv/zorv.h"

namespace {

double S_cpu() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: numparse FILE REPS\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "r");
    if (!f)
        return 1;
    std::vector<std::string> lines;
    char buf[4096];
    while (fgets(buf, sizeof buf, f)) {
        buf[strcspn(buf, "\n")] = '\0';
        lines.emplace_back(buf);
    }
    fclose(f);
    const long reps = atol(argv[2]);
    uint64_t check = 0;
    for (const std::string &s : lines) {
        NV v;
        Zorv_my_atof2(s.c_str(), &v);
        uint64_t bits;
        memcpy(&bits, &v, sizeof bits);
        check ^= bits;
    }
    const double t0 = S_cpu();
    NV total = 0;
    for (long r = 0; r < reps; r++) {
        for (const std::string &s : lines) {
            NV v;
            Zorv_my_atof2(s.c_str(), &v);
            total += v;
        }
    }
    const double t = S_cpu() - t0;
    printf("%ld %016llx %.3f\n", (long)lines.size() * reps, (unsigned long long)check, t);
    return total == 12345.678 ? 3 : 0; // keeps the sum alive
}
