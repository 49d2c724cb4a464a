// The zorv program as an embedding host that frees everything: it runs one program
// with the same command line, handles and exit status as zorv, but destroys the
// interpreter at level 2, so LeakSanitizer sees every byte the interpreter keeps.
//
// $^X names the real zorv, so that a program's children run as zorv does and leave
// their memory to the process exit; their leaks are not checked.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "zorv/zorv.h"

extern "C" void xs_init(void) {
    Zorv_newXS("ZuviZidoda::boot_ZuviZidoda", boot_ZuviZidoda, "zorv_host");
}

namespace {

ZorvInterpreter *my_zorv;

void S_reset_signals() {
    for (int i = 0; ZV_sig_name[i]; i++) {
        const int sig = ZV_sig_num[i];
        if (sig > 0 && Zorv_rsignal_state(sig) == ZV_csighandlerp)
            (void)Zorv_rsignal(sig, ZORV_SIG_DFL);
    }
}

// The children see leak checks off; a later setting in the list wins.
void S_no_leak_checks_in_children() {
    const char *old = getenv("ASAN_OPTIONS");
    std::string opts = old && *old ? std::string(old) + ":" : std::string();
    opts += "detect_leaks=0";
    setenv("ASAN_OPTIONS", opts.c_str(), 1);
}

char zorv_path[] = ZORV_PROGRAM;

} // namespace

int main(int argc, char **argv, char **envp) {
    S_no_leak_checks_in_children();
    Zorv_sys_init3(&argc, &argv, &envp);
    if (argc > 0)
        argv[0] = zorv_path;
    my_zorv = zorv_alloc();
    if (!my_zorv)
        exit(1);
    zorv_construct(my_zorv);
    ZV_zorv_destruct_level = 2;
    ZV_exit_flags |= ZORV_EXIT_DESTRUCT_END;
    if (!zorv_parse(my_zorv, xs_init, argc, argv, nullptr))
        (void)zorv_run(my_zorv);
    S_reset_signals();
    const int status = zorv_destruct(my_zorv);
    zorv_free(my_zorv);
    Zorv_sys_term();
    exit(status);
}
