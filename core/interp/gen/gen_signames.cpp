// Writes the signal name and number tables of the build host as a header.
// Run at build time, so the real-time range is the one the C library reserves
// for programs (its first numbers may belong to the library itself).
#include <signal.h>
#include <stdio.h>

namespace {

struct Known {
    const char *name;
    int num;
};

// Preferred names first; a later name for a number already named is an alias.
const Known S_known[] = {
    {"HUP", SIGHUP},       {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"ILL", SIGILL},
    {"TRAP", SIGTRAP},     {"ABRT", SIGABRT},
#ifdef SIGEMT
    {"EMT", SIGEMT},
#endif
    {"FPE", SIGFPE},       {"KILL", SIGKILL}, {"BUS", SIGBUS},   {"SEGV", SIGSEGV},
    {"SYS", SIGSYS},       {"PIPE", SIGPIPE}, {"ALRM", SIGALRM}, {"TERM", SIGTERM},
    {"USR1", SIGUSR1},     {"USR2", SIGUSR2}, {"CHLD", SIGCHLD},
#ifdef SIGPWR
    {"PWR", SIGPWR},
#endif
    {"WINCH", SIGWINCH},   {"URG", SIGURG},   {"IO", SIGIO},     {"STOP", SIGSTOP},
    {"TSTP", SIGTSTP},     {"CONT", SIGCONT}, {"TTIN", SIGTTIN}, {"TTOU", SIGTTOU},
    {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF}, {"XCPU", SIGXCPU}, {"XFSZ", SIGXFSZ},
#ifdef SIGSTKFLT
    {"STKFLT", SIGSTKFLT},
#endif
#ifdef SIGIOT
    {"IOT", SIGIOT},
#endif
#ifdef SIGCLD
    {"CLD", SIGCLD},
#endif
#ifdef SIGPOLL
    {"POLL", SIGPOLL},
#endif
};
constexpr int S_nknown = (int)(sizeof S_known / sizeof S_known[0]);

// The index of the first known name with this number, or -1.
int S_primary(int num) {
    for (int k = 0; k < S_nknown; k++)
        if (S_known[k].num == num)
            return k;
    return -1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    FILE *out = fopen(argv[1], "w");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    const int nsig = NSIG;
    const int rtmin = SIGRTMIN;
    const int rtmax = SIGRTMAX;
    int aliases = 0;
    for (int k = 0; k < S_nknown; k++)
        if (S_primary(S_known[k].num) != k)
            aliases++;

    fprintf(out, "/* Generated at build time from the host's <signal.h>; do not edit. */\n");
    fprintf(out, "#ifndef ZORV_SIGNAMES_H\n#define ZORV_SIGNAMES_H\n\n");
    fprintf(out, "/* Signal numbers run from 1 to ZORV_NSIG - 1. */\n");
    fprintf(out, "#define ZORV_NSIG %d\n", nsig);
    fprintf(out, "/* Entries of the name table: one per number from 0, then the aliases. */\n");
    fprintf(out, "#define ZORV_SIG_SIZE %d\n\n", nsig + aliases);

    fprintf(out, "#define ZORV_SIG_NAME_LIST");
    for (int n = 0; n < nsig; n++) {
        const int k = n ? S_primary(n) : -1;
        if (n == 0)
            fprintf(out, " \\\n    \"ZERO\",");
        else if (k >= 0)
            fprintf(out, " \\\n    \"%s\",", S_known[k].name);
        else if (n == rtmin)
            fprintf(out, " \\\n    \"RTMIN\",");
        else if (n == rtmax)
            fprintf(out, " \\\n    \"RTMAX\",");
        else
            fprintf(out, " \\\n    \"NUM%d\",", n);
    }
    for (int k = 0; k < S_nknown; k++)
        if (S_primary(S_known[k].num) != k)
            fprintf(out, " \\\n    \"%s\",", S_known[k].name);
    fprintf(out, "\n\n#define ZORV_SIG_NUM_LIST");
    for (int n = 0; n < nsig; n++)
        fprintf(out, "%s %d,", n % 16 ? "" : " \\\n   ", n);
    for (int k = 0; k < S_nknown; k++)
        if (S_primary(S_known[k].num) != k)
            fprintf(out, " %d,", S_known[k].num);
    fprintf(out, "\n\n#endif\n");
    return fclose(out) == 0 ? 0 : 1;
}
