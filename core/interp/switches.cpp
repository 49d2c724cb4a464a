// Command-line switches, ZORV5OPT and the switches of the "#!" line; the usage
// text, the version banner and the native sub Internals::V.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "interp/switches_internal.h"

extern "C" {

// Turns switches from the command line, ZORV5OPT and the "#!" line into global settings, @INC
// entries and preamble code. Zorv_parse_switches walks the arguments, handles the switches that
// make sense only at startup and hands the others to Zorv_moreswitches, which processes one switch
// and returns where the next begins. Unless taint mode is on by then, S_parse_zorv5opt feeds the
// environment's switches through the same function. The script name is settled last, because -e
// and -V replace it.
bool ZV_minus_a = false;
bool ZV_minus_c = false;
bool ZV_minus_E = false;
bool ZV_minus_F = false;
bool ZV_minus_l = false;
bool ZV_minus_n = false;
bool ZV_minus_p = false;
// Set by -x and cleared by Zorv_find_beginning once the program's "#!" line is found.
bool ZV_doextract = false;
bool ZV_doswitches = false;
bool ZV_do_undump = false;
bool ZV_unsafe = false;
U8 ZV_taint_warn = 0;
U32 ZV_unicode = 0;
// This is a literal until the first -F and a heap copy afterwards; ZV_minus_F tells which, and so
// whether it may be freed.
const char *ZV_splitstr = " ";
char *ZV_inplace = nullptr;
SV *ZV_ors_sv = nullptr;
// Code lines added by -M, -m and -V, in the order the switches are met.
AV *ZV_preambleav = nullptr;

} // extern "C"

namespace {

constexpr U32 S_WARN_DEBUGGING = 22;

// S_usage prints entries until it reaches the null pointer, which must therefore stay last.
constexpr const char *S_usage_lines[] = {
    "-0[octal]         specify record separator (\\0, if no argument)",
    "-a                autosplit mode with -n or -p (splits $_ into @F)",
    "-C[number/list]   enables the listed Unicode features",
    "-c                check syntax only (runs BEGIN and CHECK blocks)",
    "-d[:debugger]     run program under debugger",
    "-D[number/list]   set debugging flags (argument is a bit mask or alphabets)",
    "-e program        one line of program (several -e's allowed, omit programfile)",
    "-E program        like -e, but enables all optional features",
    "-f                don't do $sitelib/sitecustomize.zl at startup",
    "-F/pattern/       split() pattern for -a switch (//'s are optional)",
    "-i[extension]     edit <> files in place (makes backup if extension supplied)",
    "-Idirectory       specify @INC/#include directory (several -I's allowed)",
    "-l[octal]         enable line ending processing, specifies line terminator",
    "-[mM][-]module    execute \"use/no module...\" before executing program",
    "-n                assume \"while (<>) { ... }\" loop around program",
    "-p                assume loop like -n but print line also, like sed",
    "-s                enable rudimentary parsing for switches after programfile",
    "-S                look for programfile using PATH environment variable",
    "-t                enable tainting warnings",
    "-T                enable tainting checks",
    "-u                dump core after parsing program",
    "-U                allow unsafe operations",
    "-v                print version, subversion (includes VERY IMPORTANT zorv info)",
    "-V[:variable]     print configuration summary (or a single Config.zm variable)",
    "-w                enable many useful warnings (RECOMMENDED)",
    "-W                enable all warnings",
    "-x[directory]     strip off text before #!zorv line and perhaps cd to directory",
    "-X                disable all warnings",
    "\n",
    nullptr,
};

constexpr char S_compile_options[] = " USE_64_BIT_ALL USE_64_BIT_INT USE_LARGE_FILES USE_ZORVIO";
constexpr char S_more_options[] =
    " ZORV_DONT_CREATE_GVSV ZORV_MALLOC_WRAP ZORV_USE_SAFE_PUTENV USE_ZORV_ATOF";
constexpr char S_compiled_at[] = "Compiled at " __DATE__ " " __TIME__;
static_assert(sizeof S_more_options - 1 == 74);
// "Compiled at " has 12 characters, the date 11, the blank 1 and the time 8, which makes 32.
static_assert(sizeof S_compiled_at - 1 == 32);

void S_usage() {
    // The name the process was started under is preferred, with "zorv" when no argument vector is
    // recorded.
    const char *name = ZV_origargv && ZV_origargv[0] ? ZV_origargv[0] : "zorv";
    ZorvIO *out = Zorv_ZorvIO_stdout();
    ZorvIO_printf(out, "\nUsage: %s [switches] [--] [programfile] [arguments]", name);
    for (const char *const *line = S_usage_lines; *line; line++)
        ZorvIO_printf(out, "\n  %s", *line);
}

// The banner of -v. The version's string form is the patch level itself while it
// is a plain string; the process exits right after, so it is not upgraded first.
ZORV_NORETURN void S_version() {
    ZorvIO *out = Zorv_ZorvIO_stdout();
    ZorvIO_printf(out, "\nThis is zorv 5, version 12, subversion 3 (%-p) built for x86_64-linux",
                  (void *)ZV_patchlevel);
    ZorvIO_puts(out, "\n\nCopyright the Zorv developers.\n"
                     "\nZorv may be copied only under the terms of the licence that comes with"
                     "\nits distribution, where its complete documentation is found too.\n\n");
    Zorv_my_exit(0);
}

// Returns the scalar of $/, creating it if it does not exist yet.
SV *S_defrs() {
    return GvSVn(Zorv_gv_fetchpvn_flags("/", 1, GVopt_ADD | GVopt_UNQUALIFIED, SVt_PV));
}

// -0: the input record separator.
const char *S_record_separator(const char *s) {
    // s points at the "0" itself. The old separator is released first, since every path below
    // installs a new one.
    SvREFCNT_dec(ZV_rs);
    I32 flags = 0;
    STRLEN numlen;
    // "0x41" makes "A" the separator. The whole rest of the argument must be hexadecimal: for
    // "0xfoo" the parse stops after "f", the separator becomes NUL and s goes back to the "x",
    // which is then read as a switch.
    if (s[1] == 'x' && s[2]) {
        s += 2;
        const STRLEN len = strlen(s);
        numlen = len;
        flags = GROK_SILENT_ILLEGAL;
        U32 rschar = (U32)Zorv_grok_hex(s, &numlen, &flags, nullptr);
        if (numlen < len) {
            // Not a hexadecimal number after all: -0 and then -x.
            rschar = 0;
            numlen = 0;
            s--;
        }
        U8 buf[16];
        const U8 *end = Zorv_uvchr_to_utf8(buf, rschar);
        ZV_rs = Zorv_newSVpvn_flags((const char *)buf, (STRLEN)(end - buf), SVf_UTF8);
    } else {
        // The limit of four digits includes the leading zero. "0" gives NUL and "012" a newline;
        // "00" gives the empty string, because the value is zero with two digits; "0777" is 511,
        // above 0xff, and gives undef.
        numlen = 4;
        const UV rschar = Zorv_grok_oct(s, &numlen, &flags, nullptr);
        if (rschar > 0xff) {
            ZV_rs = &ZV_sv_undef;
        } else if (!rschar && numlen >= 2) {
            ZV_rs = Zorv_newSVpvn("", 0);
        } else {
            const char ch = (char)rschar;
            ZV_rs = Zorv_newSVpvn(&ch, 1);
        }
    }
    // ZV_rs and the program's $/ are separate scalars, so the new value is copied across.
    Zorv_sv_setsv_flags(S_defrs(), ZV_rs, 0);
    return s + numlen;
}

// -d: the debugger, optionally a named one with arguments.
const char *S_debugger(const char *s) {
    Zorv_forbid_setid('d', false);
    s++;
    // The "t" counts as part of -d only if no word character follows; otherwise it is left to be
    // read as the next switch.
    if (*s == 't' && !sw_isword(s[1])) {
        s++;
        Zorv_my_setenv("ZORV5DB_THREADED", "1");
    }
    if (*s == ':' || *s == '=') {
        const char *start = ++s;
        const char *const end = s + strlen(s);
        // "d:Foo=a,b" becomes "use Devel::Foo split(/,/,q{a,b});", and "d:Foo" becomes "use
        // Devel::Foo". Either way the rest of the argument is used up, so no switch can follow in
        // it.
        SV *sv = Zorv_newSVpvn_flags("use Devel::", 11, SVs_TEMP);
        while (sw_isword(*s) || *s == ':')
            s++;
        if (*s != '=') {
            Zorv_sv_catpvn_flags(sv, start, (STRLEN)(end - start), 0);
        } else {
            Zorv_sv_catpvn_flags(sv, start, (STRLEN)(s - start), 0);
            // Braces, not NULs: the text goes into the environment.
            Zorv_sv_catpvf(sv, " split(/,/,q{%s});", s + 1);
        }
        s = end;
        Zorv_my_setenv("ZORV5DB", SvPVX(sv));
    }
    // A repeated -d must not set up the debugger again, nor overwrite flags that are already set.
    if (!ZV_zorvdb) {
        ZV_zorvdb = 0x73f;
        Zorv_init_debugger();
    }
    return s;
}

// -I on the "#!" line or in ZORV5OPT: trailing blanks and a following switch end
// the directory, which goes to the front of @INC.
const char *S_include(const char *s) {
    Zorv_forbid_setid('I', false);
    for (s++; *s && sw_isspace(*s); s++) {
    }
    if (!*s)
        Zorv_croak("No directory specified for -I");
    const char *e;
    const char *p = s;
    // Blanks inside the directory name are kept. For "I/a b -w" the first pass stops at "b", which
    // is no dash, so the second extends e to the end of "b". The directory is "/a b" and the
    // function returns "w".
    do {
        for (e = p; *e && !sw_isspace(*e); e++) {
        }
        for (p = e; sw_isspace(*p); p++) {
        }
    } while (*p && *p != '-');
    S_incpush(s, (STRLEN)(e - s), INCPUSH_ADD_SUB_DIRS | INCPUSH_UNSHIFT);
    return *p == '-' ? p + 1 : p;
}

// -M and -m: a "use" or "no" line for the preamble.
const char *S_module(const char *s) {
    const char option = *s;
    Zorv_forbid_setid(option, false);
    if (!*++s)
        Zorv_croak("Missing argument to -%c", option);
    // Both words are four characters long, with the blank on the other side for "no", so the fixed
    // length below suits either.
    const char *use = "use ";
    if (*s == '-') {
        use = " no ";
        s++;
    }
    SV *sv = Zorv_newSVpvn_flags(use, 4, SVs_TEMP);
    const char *const start = s;
    bool colon = false;
    while (sw_isword(*s) || *s == ':') {
        // A colon followed by another is consumed as a pair, so "A::B" passes while "A:B" sets the
        // flag.
        if (*s++ == ':') {
            if (*s == ':')
                s++;
            else
                colon = true;
        }
    }
    if (s == start)
        Zorv_croak("Module name required with -%c option", option);
    if (colon)
        Zorv_croak("Invalid module name %.*s with -%c option: contains single ':'",
                   (int)(s - start), start, option);
    const char *const end = s + strlen(s);
    if (*s != '=') {
        // Text after the name is kept for -M, so "MFoo qw(a)" becomes "use Foo qw(a)". For -m it
        // is an error, and "mFoo" becomes "use Foo ()", which loads the module without importing.
        Zorv_sv_catpvn_flags(sv, start, (STRLEN)(end - start), 0);
        if (option == 'm') {
            if (*s)
                Zorv_croak("Can't use '%c' after -mname", *s);
            Zorv_sv_catpvn_flags(sv, " ()", 3, 0);
        }
    } else {
        // NUL delimiters: any character may appear in the arguments.
        Zorv_sv_catpvn_flags(sv, start, (STRLEN)(s - start), 0);
        // The length of 13 counts the NUL, which a call using strlen would drop. "MFoo=a,b" asks
        // for "Foo" with the list split from "a,b", and -m does the same when "=" is given.
        Zorv_sv_catpvn_flags(sv, " split(/,/,q\0", 13, 0);
        s++;
        Zorv_sv_catpvn_flags(sv, s, (STRLEN)(end - s), 0);
        Zorv_sv_catpvn_flags(sv, "\0)", 2, 0);
    }
    // sv is a temporary, so the array needs a reference of its own to keep the line alive.
    Zorv_av_create_and_push(&ZV_preambleav, SvREFCNT_inc(sv));
    return end;
}

// -l: the output record separator.
const char *S_line_ending(const char *s) {
    ZV_minus_l = true;
    s++;
    SvREFCNT_dec(ZV_ors_sv);
    ZV_ors_sv = nullptr;
    if (sw_isdigit(*s)) {
        I32 flags = 0;
        // Three octal digits are read, or four if the first is a zero, so "l12" and "l012" both
        // give a newline.
        STRLEN numlen = 3 + (*s == '0');
        const char ch = (char)Zorv_grok_oct(s, &numlen, &flags, nullptr);
        ZV_ors_sv = Zorv_newSVpvn(&ch, 1);
        return s + numlen;
    }
    // Without digits the current input separator is copied, so order matters: in "ln0" the output
    // keeps the separator in force before the "0" changes it. An empty separator means paragraph
    // mode, for which two newlines are written.
    if (ZV_rs && SvPOK(ZV_rs) && !SvCUR(ZV_rs))
        ZV_ors_sv = Zorv_newSVpvn("\n\n", 2);
    else
        ZV_ors_sv = Zorv_newSVsv(ZV_rs);
    return s;
}

// The three named settings are shared markers and must not be freed; another value is a heap
// bitfield that is released before being replaced.
void S_set_compile_warnings(warnings_bitfield *w) {
    warnings_bitfield *old = ZV_compiling.cop_warnings;
    if (old != WARNINGS_STD && old != WARNINGS_ALL && old != WARNINGS_NONE)
        Zorv_safesysfree(old);
    ZV_compiling.cop_warnings = w;
}

// The result belongs to the caller, and endp is left on the white space or the final NUL.
char *S_copy_to_space(const char *s, const char **endp) {
    const char *e = s;
    while (*e && !sw_isspace(*e))
        e++;
    *endp = e;
    return Zorv_savepvn(s, (I32)(e - s));
}

// ZORV5OPT: a restricted set of switches, each up to the next white space.
void S_parse_zorv5opt() {
    const char *const popt = getenv("ZORV5OPT");
    if (!popt)
        return;
    const char *s = popt;
    while (sw_isspace(*s))
        s++;
    // A leading -T turns full taint mode on and ends the processing, so the rest of the variable
    // is ignored.
    if (s[0] == '-' && s[1] == 'T') {
        ZV_tainting = 1;
        ZV_taint_warn = 0;
        return;
    }
    char *copy = nullptr; // the environment itself is never written to
    while (*s) {
        while (sw_isspace(*s))
            s++;
        if (*s == '-') {
            s++;
            // A dash with nothing attached is skipped. The dash itself is optional, so "w" works
            // like "-w".
            if (sw_isspace(*s))
                continue;
        }
        // This test must come before strchr, which would also find the terminating NUL in its
        // list.
        if (!*s)
            break;
        const char *const d = s;
        if (!strchr("CDIMUdmtwW", *s))
            Zorv_croak("Illegal switch in ZORV5OPT: -%c", *s);
        while (*++s) {
            if (sw_isspace(*s)) {
                // The copy is made at the first blank and has the same offsets as the original.
                // With "-w -MFoo" the blank at offset 2 becomes NUL, so copy + 1 reads "w" and
                // copy + 4 reads "MFoo". It is a temporary, so nothing here frees it.
                if (!copy)
                    copy = SvPVX(Zorv_newSVpvn_flags(popt, strlen(popt), SVs_TEMP));
                copy[s - popt] = '\0';
                s++;
                break;
            }
        }
        const char *sw = copy ? copy + (d - popt) : d;
        // This is handled here because Zorv_moreswitches dies on "t" while taint mode is off.
        if (*sw == 't') {
            if (!ZV_tainting) {
                ZV_taint_warn = 1;
                ZV_tainting = 1;
            }
        } else {
            Zorv_moreswitches(sw);
        }
    }
}

} // namespace

extern "C" {

// s points at the switch letter, without its dash. The result is where the next switch starts, or
// null when there are no more, so callers loop until null. Letters handled only at startup, such
// as e, S, V and x, end in the default case and die.
const char *Zorv_moreswitches(const char *s) {
    switch (*s) {
    case '0':
        return S_record_separator(s);
    case 'a':
        ZV_minus_a = true;
        return s + 1;
    case 'c':
        ZV_minus_c = true;
        return s + 1;
    case 'n':
        ZV_minus_n = true;
        return s + 1;
    case 'p':
        ZV_minus_p = true;
        return s + 1;
    case 'u':
        ZV_do_undump = true;
        return s + 1;
    case 'U':
        ZV_unsafe = true;
        return s + 1;
    case 'C':
        s++;
        // The parser moves s past the option's number or letters.
        ZV_unicode = Zorv_parse_unicode_opts(&s);
        if (ZV_unicode & 0x100)
            ZV_utf8cache = -1;
        return s;
    case 'D':
        // Debugging flags are not built in; their letters are passed over.
        if (Zorv_ckwarn_d(S_WARN_DEBUGGING))
            Zorv_warner(S_WARN_DEBUGGING,
                        "Recompile zorv with -DDEBUGGING to use -D switch (did you mean -d ?)\n");
        for (s++; sw_isword(*s); s++) {
        }
        return s;
    case 'd':
        return S_debugger(s);
    case 'F':
        // The initial value is a literal, so only a copy made by an earlier -F is freed.
        if (ZV_minus_F)
            Zorv_safesysfree((void *)ZV_splitstr);
        ZV_minus_F = true;
        ZV_splitstr = S_copy_to_space(s + 1, &s);
        return s;
    case 'h':
        S_usage();
        Zorv_my_exit(0);
    case 'i':
        Zorv_safesysfree(ZV_inplace);
        ZV_inplace = S_copy_to_space(s + 1, &s);
        // On a "#!" line other switches may follow: for "i.bak -w" the suffix is ".bak", and the
        // blank and the dash are skipped so that "w" is returned.
        if (*s) {
            s++;
            if (*s == '-')
                s++;
        }
        return s;
    case 'I':
        return S_include(s);
    case 'l':
        return S_line_ending(s);
    case 'M':
    case 'm':
        return S_module(s);
    case 's':
        Zorv_forbid_setid('s', false);
        ZV_doswitches = true;
        return s + 1;
    case 't':
    case 'T':
        // Taint mode must be chosen before anything is read.
        if (!ZV_tainting)
            Zorv_croak("\"-%c\" is on the #! line, it must also be used on the command line%s", *s,
                       "");
        return s + 1;
    case 'v':
        S_version();
    case 'w':
        // An earlier -W or -X takes precedence over -w.
        if (!(ZV_dowarn & (G_WARN_ALL_ON | G_WARN_ALL_OFF)))
            ZV_dowarn |= G_WARN_ON;
        return s + 1;
    case 'W':
        // Assigned rather than combined, so of -W and -X the later one wins.
        ZV_dowarn = G_WARN_ALL_ON | G_WARN_ON;
        S_set_compile_warnings(WARNINGS_ALL);
        return s + 1;
    case 'X':
        ZV_dowarn = G_WARN_ALL_OFF;
        S_set_compile_warnings(WARNINGS_NONE);
        return s + 1;
    case '*':
    case ' ':
        // Blanks between switches are passed over and a dash after them carries on; other text, or
        // a "*", ends the switches.
        while (*s == ' ')
            s++;
        return *s == '-' ? s + 1 : nullptr;
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case '-':
        return nullptr;
    default:
        Zorv_croak("Can't emulate -%.1s on #! line", s);
    }
}

// On entry argv[0] is the program's own name. On return argv starts at the script name, or with -e
// at the slot before the program's arguments, and argc counts from there.
void Zorv_parse_switches(int *argcp, char ***argvp, startup_switches *out) {
    int argc = *argcp;
    char **argv = *argvp;
    const char *scriptname = nullptr;
    *out = startup_switches{};

    for (argc--, argv++; argc > 0; argc--, argv++) {
        // A lone "-" is not a switch but the name for standard input.
        if (argv[0][0] != '-' || !argv[0][1])
            break;
        const char *s = argv[0] + 1;
    // Bundled switches come back here with s on the next letter. In "-ne" the "n" goes to
    // Zorv_moreswitches, which returns "e", and the code is then taken from the following
    // argument.
    reswitch:
        switch (*s) {
        case '\r':
        case ' ':
        case '0':
        case 'C':
        case 'D':
        case 'F':
        case 'M':
        case 'U':
        case 'W':
        case 'X':
        case 'a':
        case 'c':
        case 'd':
        case 'h':
        case 'i':
        case 'l':
        case 'm':
        case 'n':
        case 'p':
        case 's':
        case 'u':
        case 'v':
        case 'w':
            if ((s = Zorv_moreswitches(s)))
                goto reswitch;
            break;
        case 't':
            // A -t after -T changes nothing, whereas -T after -t clears ZV_taint_warn and so makes
            // the checks full.
            if (!ZV_tainting) {
                ZV_taint_warn = 1;
                ZV_tainting = 1;
            }
            s++;
            goto reswitch;
        case 'T':
            ZV_tainting = 1;
            ZV_taint_warn = 0;
            s++;
            goto reswitch;
        case 'E':
            ZV_minus_E = true;
            [[fallthrough]];
        case 'e': {
            const char letter = *s;
            Zorv_forbid_setid('e', false);
            // The first -e creates the text and asks the caller once for the reader; later ones
            // append. "-e a -e b" gives "a", newline, "b", newline.
            if (!ZV_e_script) {
                ZV_e_script = Zorv_newSVpvn("", 0);
                out->add_read_e_script = true;
            }
            if (*++s) {
                Zorv_sv_catpv(ZV_e_script, s);
            } else if (argc > 1 && argv[1]) {
                Zorv_sv_catpv(ZV_e_script, argv[1]);
                argc--;
                argv++;
            } else {
                Zorv_croak("No code specified for -%c", letter);
            }
            Zorv_sv_catpvn_flags(ZV_e_script, "\n", 1, 0);
            break;
        }
        case 'f':
            // Site customisation is not built in.
            s++;
            goto reswitch;
        case 'I': {
            Zorv_forbid_setid('I', false);
            const char *dir = s + 1;
            // The directory may be attached or be the next argument, which is then consumed here.
            if (!*dir && argc > 1) {
                dir = argv[1];
                argc--;
                argv++;
            }
            if (!dir || !*dir)
                Zorv_croak("No directory specified for -I");
            S_incpush(dir, 0, INCPUSH_ADD_OLD_VERS | INCPUSH_ADD_SUB_DIRS);
            break;
        }
        case 'S':
            Zorv_forbid_setid('S', false);
            out->dosearch = true;
            s++;
            goto reswitch;
        case 'V':
            // An empty program is enough, since the preamble does the printing. "-V:name" quotes
            // the name between NULs, so it may contain any other delimiter.
            scriptname = "/dev/null";
            if (s[1] == ':') {
                Zorv_av_create_and_push(
                    &ZV_preambleav,
                    Zorv_newSVpvf("use Config; Config::config_vars(qw%c%s%c)", 0, s + 2, 0));
                break;
            }
            Zorv_av_create_and_push(&ZV_preambleav, Zorv_newSVpvn("use Config; Config::_V()", 24));
            s++;
            goto reswitch;
        case 'x':
            // Whatever is attached is a directory, so no further switch can follow in this
            // argument.
            ZV_doextract = true;
            if (s[1])
                out->cddir = s + 1;
            break;
        case '\0':
            break;
        case '-':
            // "--" is consumed here because the jump skips the loop's own step.
            if (!s[1] || sw_isspace(s[1])) {
                argc--;
                argv++;
                goto switch_end;
            }
            if (strcmp(s + 1, "version") == 0) {
                s = "v";
                goto reswitch;
            }
            if (strcmp(s + 1, "help") == 0) {
                s = "h";
                goto reswitch;
            }
            Zorv_croak("Unrecognized switch: -%s  (-h will show valid options)", s);
        default:
            Zorv_croak("Unrecognized switch: -%s  (-h will show valid options)", s);
        }
    }
switch_end:

    // This comes after the command line, so a -t or -T there keeps the variable from being read.
    if (!ZV_tainting)
        S_parse_zorv5opt();

    if (!scriptname)
        scriptname = argc > 0 ? argv[0] : nullptr;
    // With "zorv -e 1 a b" the loop stops at "a" with argc 2. Stepping back gives argc 3 with argv
    // on the "1", which fills the place a script name would have.
    if (ZV_e_script) {
        // Every argument left goes to @ARGV.
        argc++;
        argv--;
        scriptname = "/dev/null";
    }
    out->scriptname = scriptname ? scriptname : "-";
    *argcp = argc;
    *argvp = argv;
}

void Zorv_Internals_V(CV *cv) {
    (void)cv;
    // The mark lies just below the first argument, so sp starts there and the results overwrite
    // any arguments.
    const I32 ax = pop_mark() + 1;
    SV **sp = ZV_stack_base + ax - 1;
    // Growing the stack may move it, so the returned pointer must be used from here on.
    sp = extend_arg_stack(sp, 3);
    *++sp = Zorv_newSVpvn_flags(S_compile_options, sizeof S_compile_options - 1, SVs_TEMP);
    *++sp = Zorv_newSVpvn_flags(S_more_options, sizeof S_more_options - 1, SVs_TEMP);
    *++sp = Zorv_newSVpvn_flags(S_compiled_at, sizeof S_compiled_at - 1, SVs_TEMP);
    ZV_stack_sp = sp;
}

// SIGABRT by default ends the process with a core dump, where the system permits one.
void Zorv_my_unexec(void) {
    kill(getpid(), SIGABRT);
}

} // extern "C"
