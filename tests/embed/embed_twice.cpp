// A host program that runs the interpreter's whole life twice in one process, the
// second time at destruction level 2, and fails on any report of what destruction
// found still held.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "zorv/zorv.h"

namespace {

int failures = 0;

void check(bool ok, const char *what, int round) {
    if (!ok) {
        fprintf(stderr, "round %d: %s\n", round, what);
        failures++;
    }
}

std::string order;
void note(void *ptr) {
    order += *(const char *)ptr;
}

int xsinit_calls = 0;
void xs_init() {
    xsinit_calls++;
}

std::string scalar(const char *name) {
    GV *gv = Zorv_gv_fetchpv(name, 0, SVt_PV);
    if (!gv || !GvSV_(gv))
        return "(none)";
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(GvSV_(gv), &len, 0);
    return std::string(s, len);
}

// What destruction writes to the standard-error descriptor.
struct ErrorCapture {
    FILE *file = tmpfile();
    int saved = dup(2);
    ErrorCapture() { dup2(fileno(file), 2); }
    std::string finish() {
        dup2(saved, 2);
        close(saved);
        std::string out;
        rewind(file);
        for (int c; (c = fgetc(file)) != EOF;)
            out += (char)c;
        fclose(file);
        return out;
    }
};

void one_life(int round, const char *script) {
    ZorvInterpreter *my_zorv = zorv_alloc();
    check(my_zorv != nullptr, "zorv_alloc", round);
    zorv_construct(my_zorv);
    ZV_zorv_destruct_level = (I8)(round + 1);
    ZV_exit_flags |= ZORV_EXIT_DESTRUCT_END;

    char arg0[] = "host", arg2[] = "first", arg3[] = "second";
    char *argv[] = {arg0, (char *)script, arg2, arg3, nullptr};
    check(zorv_parse(my_zorv, xs_init, 4, argv, nullptr) == 0, "zorv_parse", round);
    check(xsinit_calls == round + 1, "xs_init called once", round);
    check(scalar("0") == script, "$0 is the program", round);
    AV *args = GvAV(Zorv_gv_fetchpv("ARGV", 0, SVt_PVAV));
    check(args && AvFILLp(args) == 1, "@ARGV holds the two arguments", round);
    check(ZV_envgv && GvHV(ZV_envgv) && HvTOTALKEYS(GvHV(ZV_envgv)) > 0, "%ENV is filled", round);
    check(ZV_defoutgv == Zorv_gv_fetchpv("STDOUT", 0, SVt_PVIO), "STDOUT is selected", round);

    static const char first = '1', second = '2';
    order.clear();
    Zorv_call_atexit(note, (void *)&first);
    Zorv_call_atexit(note, (void *)&second);

    // A weak reference to the immortal undef gives it magic, which must not
    // outlive this life's arenas.
    SV *weak = Zorv_newRV(&ZV_sv_undef);
    Zorv_sv_rvweaken(weak);

    check(zorv_run(my_zorv) == 0, "zorv_run", round);
    ErrorCapture capture;
    const int status = zorv_destruct(my_zorv);
    const std::string reported = capture.finish();
    check(status == 0, "zorv_destruct status", round);
    check(reported.empty(), ("destruction reported: " + reported).c_str(), round);
    check(order == "21", "exit list runs last registered first", round);
    check(!ZV_defstash && !ZV_strtab && !ZV_curstackinfo && !ZV_sv_arenaroot && !ZV_exitlist &&
              !ZV_sv_objcount,
          "nothing is left", round);
    zorv_free(my_zorv);
}

} // namespace

int main(int argc, char **argv, char **env) {
    Zorv_sys_init3(&argc, &argv, &env);
    char script[] = "/tmp/zorv_embed_XXXXXX";
    const int fd = mkstemp(script);
    // An object that no reference points at outlives the destruction of objects:
    // the sweep frees it.
    static const char program[] = "our @a = (1); bless \\$a[0];\n";
    if (fd < 0 || write(fd, program, sizeof program - 1) != (ssize_t)(sizeof program - 1))
        return 2;
    close(fd);
    for (int round = 0; round < 2; round++)
        one_life(round, script);
    Zorv_sys_term();
    unlink(script);
    return failures ? 1 : 0;
}
