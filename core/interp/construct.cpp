// Construction of the interpreter and the symbols every program finds at start-up.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <initializer_list>

#include "control/eval_internal.h"
#include "interp/lifecycle_internal.h"

// Brings the global interpreter state to life in stages. zorv_construct makes the constants,
// stacks, ids and shared tables that need no symbols. S_init_main_stash then creates the main
// symbol table, in which the later stages look up and create their globs, so it has to come before
// them. S_init_predump_symbols adds the standard handles and S_init_postdump_symbols adds what
// depends on this run: arguments, environment and process id. The stages share the ZV_ globals
// rather than passing values, and zorv_destruct takes the same globals down.
extern char **environ;

extern "C" {

U32 ZV_uid = 0;
U32 ZV_euid = 0;
U32 ZV_gid = 0;
U32 ZV_egid = 0;
SV *ZV_curstname = nullptr;
GV *ZV_incgv = nullptr;
GV *ZV_replgv = nullptr;
GV *ZV_ofsgv = nullptr;
GV *ZV_stdingv = nullptr;
GV *ZV_envgv = nullptr;
SV *ZV_statname = nullptr;
SV *ZV_toptarget = nullptr;
SV *ZV_bodytarget = nullptr;
SV *ZV_formtarget = nullptr;
AV *ZV_dbargs = nullptr;
GV *ZV_DBgv = nullptr;
GV *ZV_DBsub = nullptr;
CV *ZV_DBcv = nullptr;
COP *ZV_curcopdb = nullptr;
SV *ZV_DBsingle = nullptr;
SV *ZV_DBtrace = nullptr;
SV *ZV_DBsignal = nullptr;
HV *ZV_modglobal = nullptr;
SV ZV_debug_pad[3];
char *ZV_osname = nullptr;
long ZV_clocktick = 0;
// Zero until the first construction asks the system. S_init_interp leaves it alone, so a later
// construction reuses the value.
IV ZV_mmap_page_size = 0;
const char *const ZV_localpatches[] = {nullptr};
char **ZV_origenviron = nullptr;

} // extern "C"

namespace {

constexpr I32 S_fetch = GVopt_ADD | GVopt_UNQUALIFIED;
// The delayed-magic bits of ZV_delaymagic, as push uses them.
constexpr U16 S_DM_DELAY = 0x100;
// Found set in ZV_delaymagic after the pushes when an @ISA array was changed while its magic was
// held back.
constexpr U16 S_DM_ARRAY_ISA = 0x4;

// The name is measured with strlen, so it cannot contain a NUL. The flags decide whether a missing
// glob is created.
GV *S_fetch_gv(const char *name, I32 flags, svtype type) {
    return Zorv_gv_fetchpvn_flags(name, strlen(name), flags, type);
}

// The glob's scalar, made when missing.
SV *S_gv_sv(const char *name, I32 flags) {
    return GvSVn(S_fetch_gv(name, flags, SVt_PV));
}

// For statically allocated values: the huge count keeps ordinary decrements from ever reaching
// zero, and the read-only flag stops assignments.
void S_immortal(SV *sv) {
    SvREFCNT(sv) = SV_IMMORTAL_REFCNT;
    SvFLAGS(sv) |= SVf_READONLY;
}

// A constant that answers as string, number and integer alike.
void S_make_boolean(SV *sv, const char *pv) {
    // Sets no read-only flag, since the conversions below still have to write to the value;
    // zorv_construct adds it afterwards.
    SvREFCNT(sv) = SV_IMMORTAL_REFCNT;
    Zorv_sv_setpv(sv, pv);
    if (!(SvFLAGS(sv) & SVf_NOK))
        (void)Zorv_sv_2nv(sv);
    if (!(SvFLAGS(sv) & SVf_IOK))
        (void)Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

// A standard handle: a glob whose I/O body reads and writes the given handle,
// with the lower-case alias sharing that body.
GV *S_std_handle(const char *name, const char *alias, char type, ZorvIO *in, ZorvIO *out) {
    GV *gv = S_fetch_gv(name, GVopt_ADD_MULTI | GVopt_UNQUALIFIED, SVt_PVIO);
    GvFLAGS(gv) |= GVf_MULTI;
    // The alias must be handled after this body exists and is filled in, because it receives this
    // pointer and not a copy of the handles.
    IO *io = GvIOp(Zorv_gv_add_by_type(gv, SVt_PVIO));
    IoTYPE(io) = type;
    IoIFP(io) = in;
    IoOFP(io) = out;
    // Fetched as a plain glob: an I/O body of its own would only be freed again.
    GV *other = S_fetch_gv(alias, GVopt_ADD_MULTI | GVopt_UNQUALIFIED, SVt_PVGV);
    GvFLAGS(other) |= GVf_MULTI;
    SvREFCNT_dec((SV *)GvIOp(other));
    // Each of the two globs owns a count on the body, so freeing one name leaves the other usable.
    GvIOp(other) = (IO *)SvREFCNT_inc((SV *)io);
    return gv;
}

// %ENV from the given environment array. When it is not the process's own, the
// process environment is emptied and rebuilt from it through %ENV's set magic.
void S_init_env(char **env) {
    ZV_envgv = S_fetch_gv("ENV", GVopt_ADD_MULTI | GVopt_UNQUALIFIED, SVt_PVHV);
    GvFLAGS(ZV_envgv) |= GVf_MULTI;
    HV *hv = GvHV(Zorv_gv_add_by_type(ZV_envgv, SVt_PVHV));
    if (!env)
        env = environ;
    // True when the caller passed a different array. It is tested after the null default, so a
    // null env becomes environ itself, gives false, and the process environment is not emptied.
    const bool own = env != environ;
    if (own && environ)
        environ[0] = nullptr;
    // The values go into the plain hash, each given the element magic a store
    // into %ENV would copy onto it; the hash takes its own magic after them.
    for (; env && *env; env++) {
        // Only the first '=' splits an entry: "A=b=c" gives key "A" and value "b=c". Entries such
        // as "FOO" or "=x" have no usable name and are skipped.
        const char *eq = strchr(*env, '=');
        if (!eq || eq == *env)
            continue;
        // Made with the body the element magic needs, so that it is not upgraded again.
        SV *sv = Zorv_newSV_type(SVt_PVMG);
        Zorv_sv_setpvn(sv, eq + 1, strlen(eq + 1));
        const I32 klen = (I32)(eq - *env);
        SV **slot =
            (SV **)Zorv_hv_common_key_len(hv, *env, klen, HV_ACTION_STORE | HV_ACTION_SLOT, sv, 0);
        // No slot means that the hash did not take the value, so the reference is still ours to
        // release.
        if (!slot) {
            SvREFCNT_dec(sv);
            continue;
        }
        // The magic carries the key as its name, which lets the set magic know which variable to
        // write. It must be attached before Zorv_mg_set is called, and that call is needed only
        // when the process environment was emptied above.
        Zorv_sv_magicext(sv, nullptr, ZORV_MAGIC_envelem, &ZV_vtbl_envelem, *env, klen);
        if (own)
            Zorv_mg_set(sv);
    }
    Zorv_sv_magic((SV *)hv, nullptr, ZORV_MAGIC_env, nullptr, 0);
}

} // namespace

// Puts the globals back to their starting values for another life in the same process.
// zorv_construct calls it only when the destruct level is above zero, as otherwise the static
// initial values still stand.
void S_init_interp() {
    // Both temporaries indexes use -1 for empty, since 0 is the first valid slot. Teardown at
    // level 2 reports a floor that is not -1.
    ZV_tmps_ix = -1;
    ZV_tmps_floor = -1;
    ZV_chopset = " \n-";
    ZV_peepp = Zorv_peep;
    ZV_splitstr = " ";
    ZV_runops = Zorv_runops_standard;
    ZV_numeric_standard = true;
    ZV_numeric_local = true;
    ZV_maxscream = -1;
    ZV_collxfrm_mult = 2;
    ZV_collation_standard = true;
    ZV_collation_ix = 0;
    ZV_utf8cache = 1;
    ZV_utf8locale = false; // decided again by the locale set-up
    ZV_lockhook = Zorv_sv_nosharing;
    ZV_unlockhook = Zorv_sv_nounlocking;
    ZV_sharehook = Zorv_sv_nosharing;
    // Starts at 1 so that a method cache generation, which is this plus the class's own counter,
    // does not begin at 0. A glob generation of 0 marks a sub that is really defined there.
    ZV_sub_generation = 1;
    ZV_maxsysfd = 2;
    ZV_amagic_generation = 0;
    ZV_threadhook = Zorv_nothreadhook;
    ZV_destroyhook = Zorv_sv_destroyable;
    ZV_statname = nullptr;
    ZV_statgv = nullptr;
    ZV_laststatval = -1;
    ZV_laststype = OP_STAT;
    ZV_errors = nullptr;
    ZV_rehash_seed_set = false;
    ZV_opfreehook = nullptr;
    ZV_reginterp_cnt = 0;
    ZV_dirty = false;
    // The level falls back to 0 here, so a caller that wants full destruction of this life too has
    // to set it again after construction.
    ZV_zorv_destruct_level = 0;
    ZV_op_mask = nullptr;
    ZV_gensym = 0;
    ZV_sig_pending = 0;
    ZV_cv_has_eval = 0;
    ZV_exitlistlen = 0;
    ZV_exitlist = nullptr;
    ZV_in_clean_objs = false;
    ZV_in_clean_all = false;
    ZV_sv_free_frame = 0;
    ZV_sv_free_queue = nullptr;
    ZV_sv_free_queue_ix = ZV_sv_free_queue_max = 0;
    ZV_sv_free_jump = 0;
    ZV_savebegin = false;
    ZV_cop_seqmax = 0;
    ZV_beginav_save = nullptr;
    ZV_checkav_save = nullptr;
    ZV_unitcheckav_save = nullptr;
    ZV_zorvio = nullptr;
    ZV_known_layers = nullptr;
    ZV_def_layerlist = nullptr;
    ZV_encoding = nullptr;
    ZV_clocktick = 0;
    ZV_in_load_module = 0;
    ZV_hash_seed = 0;
    ZV_rehash_seed = 0;
    ZV_isarev = nullptr;
    ZV_reg_state.start_tmp = nullptr;
    ZV_reg_state.start_tmp_size = 0;
    ZV_reg_state.poscache = nullptr;
    ZV_reg_state.poscache_size = 0;
    ZV_reg_state.eval_curpm = nullptr;
    ZV_evalseq = 0;
}

void S_init_ids() {
    // Two system calls for the four ids (the saved ones are not kept).
    uid_t ruid, euid, suid;
    // Group ids follow the same pattern; the saved id is fetched only because the call demands a
    // place for it.
    gid_t rgid, egid, sgid;
    (void)getresuid(&ruid, &euid, &suid);
    (void)getresgid(&rgid, &egid, &sgid);
    ZV_uid = (U32)ruid;
    ZV_euid = (U32)euid;
    ZV_gid = (U32)rgid;
    ZV_egid = (U32)egid;
    // A real user of 1000 with effective user 0 turns tainting on; a real user of 0 does not,
    // whatever the effective ids are. Tainting that is already on is never turned off here.
    if (ZV_uid && (ZV_euid != ZV_uid || ZV_egid != ZV_gid))
        ZV_tainting = 1;
}

void S_init_main_stash() {
    // Fetching any glob needs a stash to look in, so this comes before the first S_fetch_gv.
    ZV_defstash = ZV_curstash = (HV *)Zorv_newSV_type(SVt_PVHV);
    SvREFCNT_dec(ZV_curstname);
    ZV_curstname = Zorv_newSVpvn_share("main", 4, 0);
    // The main stash holds itself as "main::".
    GV *gv = S_fetch_gv("main::", S_fetch, SVt_PVHV);
    // Any hash the fetch gave the glob is released, then replaced by the main stash with a count
    // of its own. From there "main::x" and "x" lead to the same table.
    SvREFCNT_dec((SV *)GvHV(gv));
    Zorv_hv_name_set(ZV_defstash, "main", 4, 0);
    GvHV(gv) = (HV *)SvREFCNT_inc((SV *)ZV_defstash);
    SvFLAGS(gv) |= SVf_READONLY;

    // One glob serves both @INC and %INC, so the array and the hash are both added.
    ZV_incgv = S_fetch_gv("INC", S_fetch, SVt_PVAV);
    Zorv_gv_add_by_type(Zorv_gv_add_by_type(ZV_incgv, SVt_PVAV), SVt_PVHV);
    // The name is the control character ^H, so this is the glob of $^H; "\022" below is ^R in the
    // same way.
    ZV_hintgv = S_fetch_gv("\010", S_fetch, SVt_PV);
    ZV_defgv = S_fetch_gv("_", S_fetch, SVt_PVAV);
    ZV_errgv = S_fetch_gv("@", S_fetch, SVt_PV);
    Zorv_gv_add_by_type(ZV_errgv, SVt_PVHV);
    ZV_replgv = S_fetch_gv("\022", S_fetch, SVt_PV);
    // Never freed before the symbol tables go.
    SvREFCNT_inc((SV *)ZV_incgv);
    SvREFCNT_inc((SV *)ZV_defgv);
    SvREFCNT_inc((SV *)ZV_errgv);
    for (GV *multi : {ZV_incgv, ZV_hintgv, ZV_errgv, ZV_replgv})
        GvFLAGS(multi) |= GVf_MULTI;

    // Room for messages made while a handler runs at once, without allocating.
    (void)Zorv_form("%240s", "");
    // Growing first and then storing an empty string leaves $@ empty but with its buffer already
    // allocated.
    SV *err = GvSVn(ZV_errgv);
    Zorv_sv_grow(err, 240);
    Zorv_sv_setpvn(err, "", 0);

    ZV_curstash = ZV_defstash;
    // Code compiled from now on starts in package main.
    CopSTASH(&ZV_compiling) = ZV_defstash;
    ZV_debstash =
        GvHV(Zorv_gv_add_by_type(S_fetch_gv("DB::", GVopt_ADD_MULTI, SVt_PVHV), SVt_PVHV));
    ZV_globalstash = GvHV(
        Zorv_gv_add_by_type(S_fetch_gv("CORE::GLOBAL::", GVopt_ADD_MULTI, SVt_PVHV), SVt_PVHV));
    // Set before the switches run, so that -0 and -l can change it.
    Zorv_sv_setpvn(S_gv_sv("/", GVopt_ADD), "\n", 1);
}

void S_init_predump_symbols() {
    Zorv_sv_setpvn(S_gv_sv("\"", GVopt_ADD), " ", 1);
    // This reference is owned by ZV_ofsgv itself and is dropped separately in teardown, unlike the
    // globs that are simply forgotten with their stashes.
    ZV_ofsgv = (GV *)SvREFCNT_inc((SV *)S_fetch_gv(",", S_fetch, SVt_PV));

    GV *isagv = S_fetch_gv("IO::File::ISA", GVopt_ADD | GVopt_ADD_MULTI, SVt_PVAV);
    AV *isa = GvAV(Zorv_gv_add_by_type(isagv, SVt_PVAV));
    // As push does it: the class's ancestry is worked out once, for all three.
    ZV_delaymagic = S_DM_DELAY;
    for (const char *cls : {"IO::Handle", "IO::Seekable", "Exporter"})
        Zorv_av_push(isa, Zorv_newSVpv(cls, 0));
    // The pushes only recorded that @ISA changed; this one call acts on it. The delay must be
    // cleared afterwards, or later changes would be held back too.
    if (ZV_delaymagic & S_DM_ARRAY_ISA)
        Zorv_mg_set((SV *)isa);
    ZV_delaymagic = 0;
    for (const char *stash : {"IO::Handle::", "IO::Seekable::", "Exporter::"})
        (void)S_fetch_gv(stash, GVopt_ADD, SVt_PVHV);

    // STDIN gets no output handle, while the other two use one handle for both directions.
    ZV_stdingv = S_std_handle("STDIN", "stdin", '<', Zorv_ZorvIO_stdin(), nullptr);
    GV *out = S_std_handle("STDOUT", "stdout", '>', Zorv_ZorvIO_stdout(), Zorv_ZorvIO_stdout());
    // STDOUT becomes the handle that print uses when none is named.
    Zorv_setdefout(out);
    ZV_stderrgv = S_std_handle("STDERR", "stderr", '>', Zorv_ZorvIO_stderr(), Zorv_ZorvIO_stderr());

    SvREFCNT_dec(ZV_statname);
    ZV_statname = Zorv_newSV(0);
}

void S_init_postdump_symbols(int argc, char **argv, char **env) {
    ZV_toptarget = Zorv_newSV_type(SVt_PVFM);
    Zorv_sv_setpvn(ZV_toptarget, "", 0);
    ZV_bodytarget = Zorv_newSV_type(SVt_PVFM);
    Zorv_sv_setpvn(ZV_bodytarget, "", 0);
    // An alias without a count of its own: teardown drops ZV_bodytarget and merely clears this
    // pointer.
    ZV_formtarget = ZV_bodytarget;

    // Everything made from outside data here is tainted.
    ZV_tainted = 1;
    // @ARGV, $0 and %ENV must all be filled while ZV_tainted is set; the flag is cleared before $$
    // is stored, which comes from the system and not from the caller.
    Zorv_init_argv_symbols(argc, argv);
    Zorv_sv_setpv(S_gv_sv("0", S_fetch), ZV_origfilename);
    S_init_env(env);
    ZV_tainted = 0;

    SV *pid = S_gv_sv("$", S_fetch);
    // $$ is read-only to programs, so the flag is lifted just for this store and then put back.
    SvFLAGS(pid) &= ~SVf_READONLY;
    Zorv_sv_setiv(pid, (IV)getpid());
    SvFLAGS(pid) |= SVf_READONLY;

    if (ZV_minus_a)
        (void)S_fetch_gv("main::F", GVopt_ADD | GVopt_ADD_MULTI, SVt_PVAV);
}

extern "C" {

// Order matters here: the constants and stacks come before code that may use them, and the base
// catch frame is in place before anything pushes another. The scope opened at the end needs the
// stacks too.
void zorv_construct(ZorvInterpreter *my_zorv) {
    (void)my_zorv;
    if (ZV_zorv_destruct_level > 0)
        S_init_interp();
    ZV_curcop = &ZV_compiling;

    S_immortal(&ZV_sv_undef);
    S_make_boolean(&ZV_sv_no, "");
    // An empty string is not a number, so the numeric flags are set outright instead of relying on
    // what the conversions left.
    SvFLAGS(&ZV_sv_no) |= SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_READONLY;
    S_make_boolean(&ZV_sv_yes, "1");
    SvFLAGS(&ZV_sv_yes) |= SVf_READONLY;
    S_immortal(&ZV_sv_placeholder);

    ZV_sighandlerp = Zorv_sighandler;
    ZV_rs = Zorv_newSVpvn("\n", 1);

    Zorv_init_stacks();
    S_init_cstack_bound();
    S_init_ids();

    memset(&ZV_start_env, 0, sizeof ZV_start_env);
    // The outermost frame has no jump target of its own. With je_mustcatch set, code that may die
    // has to establish a real catch frame first.
    ZV_start_env.je_ret = -1;
    ZV_start_env.je_mustcatch = true;
    ZV_top_env = &ZV_start_env;
    ZV_statusvalue = 0;
    ZV_statusvalue_posix = 0;

    Zorv_init_i18nl10n(1);
    Zorv_set_numeric_standard();

    ZorvIO_init();

    ZV_fdpid = (AV *)Zorv_newSV_type(SVt_PVAV);
    ZV_modglobal = (HV *)Zorv_newSV_type(SVt_PVHV);
    ZV_errors = Zorv_newSVpvn("", 0);
    // The pads are static storage and not arena values, so their counts are set by hand;
    // S_free_globals likewise clears them one by one.
    for (SV &pad : ZV_debug_pad) {
        SvREFCNT(&pad) = 1;
        Zorv_sv_setpvn(&pad, "", 0);
    }

    ZV_strtab = (HV *)Zorv_newSV_type(SVt_PVHV);
    // This table is where shared keys live, so it cannot take its own keys from itself.
    SvFLAGS(ZV_strtab) &= ~SVphv_SHAREKEYS;
    // Room is made up front, which spares repeated splitting while the first symbols are entered.
    Zorv_hv_ksplit(ZV_strtab, 512);

    ZV_origenviron = environ;

    ZV_clocktick = sysconf(_SC_CLK_TCK);
    if (ZV_clocktick <= 0)
        ZV_clocktick = sysconf(_SC_CLK_TCK);

    ZV_stashcache = (HV *)Zorv_newSV_type(SVt_PVHV);
    ZV_patchlevel = Zorv_newSVpvn("v5.12.3", 7);

    if (!ZV_mmap_page_size) {
        // sysconf returns -1 both for an error and for a value it cannot determine, and only errno
        // tells them apart, so it has to be zero beforehand.
        errno = 0;
        const long size = sysconf(_SC_PAGESIZE);
        if (size < 0) {
            if (errno)
                Zorv_croak("panic: sysconf: %s", strerror(errno));
            Zorv_croak("panic: sysconf: pagesize unknown");
        }
        if (size == 0)
            Zorv_croak("panic: bad pagesize %ld", size);
        ZV_mmap_page_size = size;
    }

    // A heap copy, since full teardown frees this pointer.
    ZV_osname = Zorv_savepvn("linux", 5);

    ZV_registered_mros = (HV *)Zorv_newSV_type(SVt_PVHV);
    // HvMAX is the index of the last bucket, so 0 means a single bucket, enough for a handful of
    // entries.
    HvMAX(ZV_registered_mros) = 0;

    // Stays open until the parse replaces it.
    Zorv_push_scope();
}

// Looks only at the first argument and only at its first letter: "-T" and "-t" count, "-wT" does
// not. The ids are asked from the system here, so it does not depend on S_init_ids having run.
bool Zorv_doing_taint(int argc, char **argv, char **env) {
    (void)env;
    const uid_t uid = getuid();
    if (uid && (geteuid() != uid || getegid() != getgid()))
        return true;
    return argc > 1 && argv[1] && argv[1][0] == '-' && (argv[1][1] == 't' || argv[1][1] == 'T');
}

void Zorv_forbid_setid(char flag, bool suidscript) {
    char option[3] = {'-', flag, '\0'};
    // A flag of 'e' gives "No -e allowed while running setuid"; a flag of 0 stands for a program
    // read from standard input.
    const char *what = flag ? option : "program input from stdin";
    if (ZV_euid != ZV_uid)
        Zorv_croak("No %s allowed while running setuid", what);
    if (ZV_egid != ZV_gid)
        Zorv_croak("No %s allowed while running setgid", what);
    if (suidscript)
        Zorv_croak("No %s allowed with (suid) fdscript", what);
}

void Zorv_init_argv_symbols(int argc, char **argv) {
    // Skips argv[0], so on entry argc must count that leading entry.
    argc--;
    argv++;
    if (ZV_doswitches) {
        // With switches on, "-x -name=bob -- file" sets $x to 1 and $name to "bob", drops the
        // "--", and leaves only "file" for @ARGV. The first argument without a dash also ends the
        // loop.
        for (; argc > 0 && argv[0][0] == '-'; argc--, argv++) {
            char *s = argv[0] + 1;
            if (!*s)
                break; // a lone "-" stays in @ARGV
            if (s[0] == '-' && !s[1]) {
                argc--;
                argv++;
                break;
            }
            if (char *eq = strchr(s, '=')) {
                SV *sv = GvSVn(Zorv_gv_fetchpvn_flags(s, (STRLEN)(eq - s), GVopt_ADD, SVt_PV));
                Zorv_sv_setpv(sv, eq + 1);
            } else {
                Zorv_sv_setiv(GvSVn(Zorv_gv_fetchpvn_flags(s, strlen(s), GVopt_ADD, SVt_PV)), 1);
            }
        }
    }
    ZV_argvgv = S_fetch_gv("ARGV", S_fetch | GVopt_ADD_MULTI, SVt_PVAV);
    GvFLAGS(ZV_argvgv) |= GVf_MULTI;
    AV *av = GvAV(Zorv_gv_add_by_type(ZV_argvgv, SVt_PVAV));
    // A repeated call replaces @ARGV instead of adding to it.
    Zorv_av_clear(av);
    // Bit 0x20 asks for the arguments to be marked as UTF-8; with 0x40 also set, that holds only
    // under a UTF-8 locale. So 0x20 alone marks always, and 0x60 depends on ZV_utf8locale.
    const bool utf8 = (ZV_unicode & 0x20) && (!(ZV_unicode & 0x40) || ZV_utf8locale);
    for (; argc > 0; argc--, argv++) {
        SV *sv = Zorv_newSVpv(argv[0], 0);
        Zorv_av_push(av, sv);
        if (utf8)
            SvFLAGS(sv) |= SVf_UTF8;
        if (ZV_unicode & 0x80)
            (void)Zorv_sv_utf8_decode(sv);
    }
}

void Zorv_init_dbargs(void) {
    GV *gv = S_fetch_gv("DB::args", GVopt_ADD_MULTI, SVt_PVAV);
    AV *args = ZV_dbargs = GvAV(Zorv_gv_add_by_type(gv, SVt_PVAV));
    // caller fills it with values it does not own.
    if (AvREAL(args))
        Zorv_av_clear(args);
    // From here the array holds no counts on its elements. The clearing has to come first, because
    // entries it did own would no longer be released once the flag is off.
    SvFLAGS(args) &= ~SVpav_REAL;
}

void Zorv_init_debugger(void) {
    HV *const outer = ZV_curstash;
    // The debugger's symbols are set up with DB as the current package, and the caller's package
    // is restored at the end.
    ZV_curstash = ZV_debstash;
    Zorv_init_dbargs();
    ZV_DBgv = S_fetch_gv("DB::DB", GVopt_ADD_MULTI, SVt_PVGV);
    ZV_DBline = S_fetch_gv("DB::dbline", GVopt_ADD_MULTI, SVt_PVAV);
    ZV_DBsub = S_fetch_gv("DB::sub", GVopt_ADD_MULTI, SVt_PVHV);
    Zorv_gv_add_by_type(ZV_DBsub, SVt_PVHV);
    ZV_DBsingle = S_gv_sv("DB::single", GVopt_ADD_MULTI);
    // Single-stepping, tracing and signal all start switched off, as defined zeros rather than
    // undef.
    Zorv_sv_setiv(ZV_DBsingle, 0);
    ZV_DBtrace = S_gv_sv("DB::trace", GVopt_ADD_MULTI);
    Zorv_sv_setiv(ZV_DBtrace, 0);
    ZV_DBsignal = S_gv_sv("DB::signal", GVopt_ADD_MULTI);
    Zorv_sv_setiv(ZV_DBsignal, 0);
    ZV_curstash = outer;
}

} // extern "C"
