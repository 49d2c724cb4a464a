// The switch, module-search-list, program-source and special-block services the
// parse calls, until they are built. Each does what is reachable without switches
// and otherwise dies with a panic.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "interp/lifecycle_internal.h"

extern "C" {

// Holds default switch settings and just enough startup code to run a program given by name or on
// standard input. Zorv_parse_switches picks the name, Zorv_init_zorvlib fills @INC and
// Zorv_open_script opens the stream; requests beyond that die with a panic rather than being
// ignored. These are ordinary, not weak, definitions, and source.cpp and switches.cpp define the
// same names, so one program cannot link both sets.
bool ZV_minus_a = false;
bool ZV_minus_c = false;
bool ZV_minus_E = false;
bool ZV_minus_F = false;
bool ZV_minus_l = false;
bool ZV_doswitches = false;
bool ZV_do_undump = false;
bool ZV_unsafe = false;
U8 ZV_taint_warn = 0;
U32 ZV_unicode = 0;
const char *ZV_splitstr = " ";
char *ZV_inplace = nullptr;
SV *ZV_ors_sv = nullptr;
AV *ZV_preambleav = nullptr;
char *ZV_origfilename = nullptr;
AV *ZV_beginav = nullptr;
AV *ZV_unitcheckav = nullptr;
AV *ZV_checkav = nullptr;
AV *ZV_initav = nullptr;
AV *ZV_endav = nullptr;
bool ZV_savebegin = false;
AV *ZV_beginav_save = nullptr;
AV *ZV_checkav_save = nullptr;
AV *ZV_unitcheckav_save = nullptr;

// No switch is understood yet: the first argument names the program.
void Zorv_parse_switches(int *argcp, char ***argvp, startup_switches *out) {
    // The program's own name is stepped over, so on return argv starts at the script name, if
    // there is one.
    int argc = *argcp - 1;
    char **argv = *argvp + 1;
    // A lone "-" fails the second test and is kept as the script name, meaning standard input. The
    // body either stops at "--" or dies.
    for (; argc > 0 && argv[0][0] == '-' && argv[0][1]; argc--, argv++) {
        if (argv[0][1] == '-' && !argv[0][2]) {
            argc--;
            argv++;
            break;
        }
        Zorv_croak("panic: switch %s without switch processing", argv[0]);
    }
    const char *opt = getenv("ZORV5OPT");
    // An unset or empty variable is accepted, and under taint mode it is not looked at.
    if (opt && *opt && !ZV_tainting)
        Zorv_croak("panic: ZORV5OPT without switch processing");
    out->scriptname = argc > 0 ? argv[0] : "-";
    *argcp = argc;
    *argvp = argv;
}

const char *Zorv_moreswitches(const char *s) {
    Zorv_croak("panic: switch -%.1s without switch processing", s);
}

void Zorv_Internals_V(CV *cv) {
    (void)cv;
    Zorv_croak("panic: Internals::V without switch processing");
}

void Zorv_my_unexec(void) {
    Zorv_croak("panic: my_unexec without switch processing");
}

// The installed directories and ".", without the environment's.
void Zorv_init_zorvlib(void) {
    // Taint mode ignores both variables, so their presence matters only without it.
    if (!ZV_tainting && (getenv("ZORV5LIB") || getenv("ZORVLIB")))
        Zorv_croak("panic: ZORV5LIB without the module search list");
    AV *inc = GvAV(Zorv_gv_add_by_type(ZV_incgv, SVt_PVAV));
    for (const char *dir :
         {"/usr/local/lib/zorv5/site_zorv/5.12.3/x86_64-linux",
          "/usr/local/lib/zorv5/site_zorv/5.12.3", "/usr/local/lib/zorv5/5.12.3/x86_64-linux",
          "/usr/local/lib/zorv5/5.12.3"})
        Zorv_av_push(inc, Zorv_newSVpv(dir, 0));
    // The current directory goes last, and is left out under taint mode.
    if (!ZV_tainting)
        Zorv_av_push(inc, Zorv_newSVpvn(".", 1));
}

// A named file or standard input.
ZorvIO *Zorv_open_script(const char *scriptname, bool dosearch, bool *suidscript) {
    // Unsupported requests are refused before any global is changed.
    if (ZV_e_script || dosearch || strncmp(scriptname, "/dev/fd/", 8) == 0)
        Zorv_croak("panic: open_script of %s without the program-source code", scriptname);
    *suidscript = false;
    Zorv_safesysfree(ZV_origfilename);
    ZV_origfilename = Zorv_savepvn(scriptname, (I32)strlen(scriptname));
    // The new glob is counted before the old one is released, so if both are the same glob it
    // cannot be freed in between.
    GV *old = CopFILEGV(&ZV_compiling);
    CopFILEGV(&ZV_compiling) = (GV *)SvREFCNT_inc((SV *)Zorv_gv_fetchfile(ZV_origfilename));
    SvREFCNT_dec((SV *)old);
    ZorvIO *rsfp;
    if (strcmp(scriptname, "-") == 0) {
        Zorv_forbid_setid(0, false);
        rsfp = Zorv_ZorvIO_stdin();
    } else {
        rsfp = ZorvIO_open(scriptname, "r");
        // Sets close-on-exec, so programs started later do not inherit the script's descriptor;
        // standard input is left alone.
        if (rsfp)
            (void)fcntl(Zorv_ZorvIO_fileno(rsfp), F_SETFD, 1);
    }
    if (!rsfp)
        Zorv_croak("Can't open zorv script \"%s\": %s\n", ZV_origfilename, strerror(errno));
    return rsfp;
}

void Zorv_find_beginning(SV *linestr_sv, ZorvIO *rsfp) {
    (void)linestr_sv;
    (void)rsfp;
    Zorv_croak("panic: find_beginning without the program-source code");
}

// Only the compiler queues special blocks, so a queue is empty until it exists.
void Zorv_call_list(I32 oldscope, AV *paramList) {
    (void)oldscope;
    // Zorv_av_len gives the highest index, -1 for an empty queue, so an empty one passes quietly.
    if (Zorv_av_len(paramList) >= 0)
        Zorv_croak("panic: call_list without the special-block runner");
}

} // extern "C"
