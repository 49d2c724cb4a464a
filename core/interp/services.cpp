// Small services: the random seeds of the key hash, the compiled pattern behind
// a value, the -C letters, the PATH search of -S, the warning about unusable
// handles, bounded formatting, the current directory, the debugger's record of
// the called sub, the table accessors and the hooks that have nothing to do.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "zorv/zorv.h"

namespace {

// Gathers helpers that mostly stand alone and are called from elsewhere in the interpreter.
// Zorv_get_hash_seed takes its number from the environment or else from Zorv_seed, and
// Zorv_find_script tests each PATH candidate for being a regular file that the effective user may
// read and execute. The accessors at the end hand out the interpreter's own tables, not copies.
// Failures are reported in two ways: some functions croak, others return null, false or -1.
bool S_runnable(const char *path) {
    return faccessat(AT_FDCWD, path, R_OK | X_OK, AT_EACCESS) == 0;
}

// The position in this table is the id that Zorv_get_vtbl takes, so entries must not be reordered
// or removed. The null at 11 holds its place: without it ZV_vtbl_mglob would no longer answer to
// 12.
const MGVTBL *const S_vtbls[] = {
    &ZV_vtbl_sv,         &ZV_vtbl_env,      &ZV_vtbl_envelem,  &ZV_vtbl_sig,      &ZV_vtbl_sigelem,
    &ZV_vtbl_pack,       &ZV_vtbl_packelem, &ZV_vtbl_dbline,   &ZV_vtbl_isa,      &ZV_vtbl_isaelem,
    &ZV_vtbl_arylen,     nullptr,           &ZV_vtbl_mglob,    &ZV_vtbl_nkeys,    &ZV_vtbl_taint,
    &ZV_vtbl_substr,     &ZV_vtbl_vec,      &ZV_vtbl_pos,      &ZV_vtbl_bm,       &ZV_vtbl_fm,
    &ZV_vtbl_uvar,       &ZV_vtbl_defelem,  &ZV_vtbl_regexp,   &ZV_vtbl_collxfrm, &ZV_vtbl_amagic,
    &ZV_vtbl_amagicelem, &ZV_vtbl_regdata,  &ZV_vtbl_regdatum, &ZV_vtbl_backref,  &ZV_vtbl_utf8,
};

} // namespace

extern "C" {

bool ZV_rehash_seed_set = false;

// Placed with main (start-up calls it once, rand at most once more): a page of
// code of its own would cost start-up a fault.
__attribute__((section(".text.startup"))) U32 Zorv_seed(void) {
    U32 u = 0;
    // One system call where the kernel has it; the device and then the clock
    // where it fails.
    if (getrandom(&u, sizeof u, GRND_NONBLOCK) == (ssize_t)sizeof u && u)
        return u;
    // Zero counts as a failure here as it does above, so that the next source gets its turn. Only
    // the clock mix below is returned unchecked.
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
    // The sums are unsigned and may wrap. The process id and the two stack addresses set apart
    // processes started in the same microsecond.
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
    // Only a leading digit selects the given seed: " 12ab" gives 12, while "-5" or an empty value
    // falls through to a random one. An explicit 0 is accepted, because the zero test belongs to
    // the random branch.
    if (s && isdigit((unsigned char)*s)) {
        seed = (UV)strtoull(s, nullptr, 10);
    } else {
        // This reseeds the C library's drand48 sequence, which is shared by the whole process.
        srand48((long)Zorv_seed());
        // drand48 yields 48 random bits, so scaling by 2 to the 64th leaves the low 16 bits zero.
        // The second draw fills them and, being below 65535, cannot carry into the upper bits.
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
    // Get magic runs first, since it may change what the value refers to. Only one level of
    // reference is followed, and the result is borrowed: no count is taken for the caller.
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    if (SvROK(sv))
        sv = SvRV(sv);
    return SvTYPE(sv) == SVt_REGEXP ? (REGEXP *)sv : nullptr;
}

// The text ends at white space too, so that "-C" can share a "#!" line.
U32 Zorv_parse_unicode_opts(const char **popt) {
    const char *p = *popt;
    U32 opt = 0;
    if (!*p) {
        // The same bits as the letters S, D and L together: 0x07, 0x18 and 0x40.
        opt = 0x5f;
    } else if (isdigit((unsigned char)*p)) {
        unsigned long n = 0;
        // Past 32 bits n stops growing but the digits are still consumed, so a very long number
        // cannot wrap round to a small, valid one and is refused below.
        for (; isdigit((unsigned char)*p); p++)
            if (n <= 0xffffffffUL)
                n = n * 10 + (unsigned long)(*p - '0');
        if (*p && *p != '\n' && *p != '\r' && *p != ' ' && *p != '\t')
            Zorv_croak("Unknown Unicode option letter '%c'", *p);
        if (n > 0x1ff)
            Zorv_croak("Unknown Unicode option value %lu", n);
        opt = (U32)n;
    } else {
        static const char letters[] = "IOESioDALa";
        // Paired with letters by position, so both must change together. S covers I, O and E, and
        // D covers i and o: "SD" gives 0x1f. No letter sets 0x80; only the numeric form can.
        static const U32 bits[] = {0x01, 0x02, 0x04, 0x07, 0x08, 0x10, 0x18, 0x20, 0x40, 0x100};
        for (; *p && *p != ' ' && *p != '\t'; p++) {
            if (*p == '\n' || *p == '\r')
                continue;
            const char *l = strchr(letters, *p);
            if (!l)
                Zorv_croak("Unknown Unicode option letter '%c'", *p);
            opt |= bits[l - letters];
        }
    }
    if (opt & ~0x1ffu)
        Zorv_croak("Unknown Unicode option value %lu", (unsigned long)opt);
    *popt = p;
    return opt;
}

char *Zorv_find_script(const char *scriptname, bool dosearch, const char *const *search_ext,
                       I32 flags) {
    (void)search_ext;
    const char *path = nullptr;
    // Without a search the name comes back as a fresh copy, with no check that the file exists.
    if (!dosearch || strchr(scriptname, '/') || !(path = getenv("PATH")))
        return Zorv_savepv(scriptname);
    const size_t namelen = strlen(scriptname);
    const char *const end = path + strlen(path);
    char tmpbuf[1024];
    char failed[1024];
    failed[0] = '\0';
    bool seen_dot = false;
    bool found = false;
    struct stat st;
    while (path < end) {
        I32 len = 0;
        path = Zorv_delimcpy(tmpbuf, tmpbuf + sizeof tmpbuf, path, end, ':', &len);
        if (path < end)
            path++;
        // The directory, a slash, the name and the final NUL must fit in 1024 bytes. With a name
        // of 10 a directory of 1012 is the longest that is tried; longer ones are skipped.
        if ((size_t)len + 1 + namelen >= sizeof tmpbuf)
            continue;
        if (len == 1 && tmpbuf[0] == '.')
            seen_dot = true;
        // An empty entry gets no slash, so the bare name is tried in the current directory.
        if (len)
            tmpbuf[len++] = '/';
        memcpy(tmpbuf + len, scriptname, namelen + 1);
        if (stat(tmpbuf, &st) < 0 || S_ISDIR(st.st_mode))
            continue;
        if (S_ISREG(st.st_mode) && S_runnable(tmpbuf)) {
            found = true;
            break;
        }
        // The first candidate that exists but cannot be run is kept, so that the message can say
        // "execute" with its path instead of "find".
        if (!failed[0])
            memcpy(failed, tmpbuf, strlen(tmpbuf) + 1);
    }
    if (found)
        return Zorv_savepv(tmpbuf);
    // The hint about '.' helps only if the script does lie in the current directory. Where it does
    // not, seen_dot is set just to suppress the hint.
    if (!failed[0] && !seen_dot && (stat(scriptname, &st) < 0 || S_ISDIR(st.st_mode)))
        seen_dot = true;
    if (flags & 1) {
        if (failed[0])
            Zorv_croak("Can't %s %s%s%s", "execute", failed, "", "");
        Zorv_croak("Can't %s %s%s%s", "find", scriptname, " on PATH",
                   seen_dot ? "" : ", '.' not in PATH");
    }
    return nullptr;
}

void Zorv_report_evil_fh(const GV *gv, const IO *io, I32 op) {
    GV *g = (GV *)gv;
    const char *name = "";
    if (g && isGV_with_GP(g) && GvGP(g)) {
        // The glob's effective name is preferred to the name of the glob passed in.
        GV *named = GvEGV(g) ? GvEGV(g) : g;
        name = GvNAME(named);
    }
    // These two values are not ops: -1 reports a handle opened only for input, -2 one opened only
    // for output.
    if (op == -1 || op == -2) {
        if (!Zorv_ckwarn(ZORV_WARN_IO))
            return;
        const char *dir = op == -1 ? "in" : "out";
        if (*name)
            Zorv_warner(ZORV_WARN_IO, "Filehandle %s opened only for %sput", name, dir);
        else
            Zorv_warner(ZORV_WARN_IO, "Filehandle opened only for %sput", dir);
        return;
    }
    const bool closed = g && io && IoTYPE(io) == ' ';
    const U32 category = closed ? ZORV_WARN_CLOSED : 11;
    if (!Zorv_ckwarn(category))
        return;
    // Any other negative op must be caught before the table lookup, which it would index out of
    // bounds.
    const char *func = op == OP_READLINE     ? "readline"
                       : op == OP_LEAVEWRITE ? "write"
                       : op < 0              ? ""
                                             : ZV_op_desc[op];
    const char *pars = (op >= OP_FTRREAD && op <= OP_FTBINARY) ? "" : "()";
    const char *kind = ((op >= OP_SEND && op <= OP_GETPEERNAME) || (io && IoTYPE(io) == 's'))
                           ? "socket"
                           : "filehandle";
    const char *state = closed ? "closed" : "unopened";
    const bool dirhandle = io && IoDIRP(io) && !(IoFLAGS(io) & IOf_DIR_UNOWNED);
    if (*name) {
        Zorv_warner(category, "%s%s on %s %s %s", func, pars, state, kind, name);
        if (dirhandle)
            Zorv_warner(category, "\t(Are you trying to call %s%s on dirhandle %s?)\n", func, pars,
                        name);
    } else {
        Zorv_warner(category, "%s%s on %s %s", func, pars, state, kind);
        if (g && dirhandle)
            Zorv_warner(category, "\t(Are you trying to call %s%s on dirhandle?)\n", func, pars);
    }
}

int Zorv_my_vsnprintf(char *buffer, size_t len, const char *format, va_list ap) {
    const int r = vsnprintf(buffer, len, format, ap);
    // vsnprintf returns the length it needed without the NUL, so a result equal to len was already
    // cut short: eight characters in a buffer of 8 croak. A len of 0 is let through, which allows
    // measuring.
    if (r < 0 || (len > 0 && (size_t)r >= len))
        Zorv_croak("panic: my_vsnprintf buffer overflow");
    return r;
}

int Zorv_my_snprintf(char *buffer, size_t len, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r = vsnprintf(buffer, len, format, ap);
    // Done before the check, because a croak does not come back here.
    va_end(ap);
    if (r < 0 || (len > 0 && (size_t)r >= len))
        Zorv_croak("panic: my_snprintf buffer overflow");
    return r;
}

bool Zorv_getcwd_sv(SV *sv) {
    if (ZV_tainting)
        Zorv_sv_taint(sv);
    // No bound on a path: the value's own buffer grows until the whole one fits.
    Zorv_sv_setpvn(sv, "", 0);
    for (STRLEN size = 1024;; size *= 2) {
        char *buf = Zorv_sv_grow(sv, size);
        if (getcwd(buf, SvLEN(sv))) {
            SvCUR(sv) = strlen(buf);
            return true;
        }
        // ERANGE means only that the buffer was too small. Any other error ends the loop, and the
        // value becomes undef.
        if (errno != ERANGE)
            break;
    }
    Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
    return false;
}

void Zorv_get_db_sub(SV **svp, CV *cv) {
    GV *dbgv = ZV_DBsub ? ZV_DBsub : Zorv_gv_fetchpv("DB::sub", GV_ADD, SVt_PV);
    SV *dbsv = GvSVn(dbgv);
    // The old value is saved on the save stack and comes back when the caller's scope ends.
    Zorv_save_item(dbsv);
    if (ZV_zorvdb & 0x40) {
        if (SvTYPE(dbsv) < SVt_PVIV && SvTYPE(dbsv) != SVt_IV)
            Zorv_sv_upgrade(dbsv, SVt_PVIV);
        // The address is stored as a plain number and holds no reference, so it is good only while
        // the sub lives.
        Zorv_sv_setiv(dbsv, (IV)(uintptr_t)cv);
        return;
    }
    GV *gv = CvGV(cv);
    bool by_name = !svp;
    // A name is used only if it leads back to this very sub, through its own glob or the one
    // called. Anonymous, cloned, replaced and END subs are passed by reference instead.
    if (!by_name && gv && !(CvFLAGS(cv) & (CVf_ANON | CVf_CLONED)) && strcmp(GvNAME(gv), "END")) {
        SV *called = *svp;
        by_name = GvCV(gv) == cv || (called && isGV_with_GP(called) && GvGP((GV *)called) &&
                                     GvCV((GV *)called) == cv);
    }
    if (by_name && gv) {
        Zorv_gv_efullname4(dbsv, gv, nullptr, true);
        return;
    }
    SV *ref = Zorv_newRV((SV *)cv);
    Zorv_sv_setsv_flags(dbsv, ref, SVopt_STANDARD_ASSIGN);
    // The copy in dbsv holds its own reference, so the temporary one is dropped.
    SvREFCNT_dec(ref);
}

int Zorv_my_dirfd(void *dirp) {
    return dirp ? dirfd((DIR *)dirp) : -1;
}

const char **Zorv_get_op_names(void) {
    return ZV_op_name;
}

const char **Zorv_get_op_descs(void) {
    return ZV_op_desc;
}

const U32 *Zorv_get_opargs(void) {
    return ZV_opargs;
}

Zorv_ppaddr_t *Zorv_get_ppaddr(void) {
    return ZV_ppaddr;
}

const char *Zorv_get_no_modify(void) {
    return ZV_no_modify;
}

const MGVTBL *Zorv_get_vtbl(int vtbl_id) {
    if (vtbl_id < 0 || vtbl_id >= (int)(sizeof S_vtbls / sizeof S_vtbls[0]))
        return nullptr;
    return S_vtbls[vtbl_id];
}

void *Zorv_get_context(void) {
    return nullptr;
}

void Zorv_set_context(void *t) {
    (void)t;
}

void Zorv_sv_nosharing(SV *sv) {
    (void)sv;
}

void (*ZV_sharehook)(SV *sv) = Zorv_sv_nosharing;

void Zorv_deb(const char *pat, ...) {
    (void)pat;
}

void Zorv_vdeb(const char *pat, va_list *args) {
    (void)pat;
    (void)args;
}

void Zorv_deb_stack_all(void) {}

I32 Zorv_debstackptrs(void) {
    return 0;
}

I32 Zorv_debstack(void) {
    // Without a current cop only the 0x80000 bit lets this print, whereas S_in_debugger takes a
    // null cop as being outside the debugger.
    if ((ZV_curcop && CopSTASH(ZV_curcop) != ZV_debstash) || (ZV_debug & 0x80000))
        ZorvIO_printf(Zorv_ZorvIO_stderr(), "    =>  ");
    return 0;
}

} // extern "C"
