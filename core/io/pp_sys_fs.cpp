// The ops that change the file system or read directories, and the list ops
// chmod, chown, unlink, utime and kill, which share one body that counts the
// elements its action succeeded on.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "zorv/zorv.h"

namespace {

// The list ops go through Zorv_apply, which takes its leading operands, tries the action on each
// remaining element and returns how many succeeded. The other ops pop their operands, convert them
// to names or handles, check for taint and make one system call, while the directory ops work on
// the stream kept in the handle's I/O part. S_push starts from ZV_stack_sp, so an op must store
// its popped stack pointer before it pushes a result. Taint checks follow the conversions, because
// reading an operand can itself set ZV_tainted.
constexpr U32 WARN_UNOPENED = 11;

// Accepts a glob or a reference to one. Null tells the caller to treat the operand as a name.
GV *S_handle_of(SV *sv) {
    if (isGV_with_GP(sv))
        return (GV *)sv;
    if (SvROK(sv) && SvRV(sv) && isGV_with_GP(SvRV(sv)))
        return (GV *)SvRV(sv);
    return nullptr;
}

IO *S_io_of(GV *gv) {
    return gv && isGV_with_GP(gv) && GvGP(gv) ? GvIOp(gv) : nullptr;
}

// Gives an empty string instead of null, so the warnings can always format the result.
const char *S_ename(GV *gv) {
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return "";
    return GvNAME(GvEGV(gv) ? GvEGV(gv) : gv);
}

// The stored string is used directly only if the value is a string without get magic; otherwise
// the conversion runs the magic first.
inline const char *S_pv(SV *sv) {
    if ((SvFLAGS(sv) & (SVf_POK | SVs_GMG)) == SVf_POK)
        return SvPVX_const(sv);
    return Zorv_sv_2pv_flags(sv, nullptr, SVopt_GET_MAGIC);
}

inline IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

// The number of arguments the op was compiled with.
inline int S_maxarg() {
    return ZV_op->op_private & 15;
}

inline void S_taint_check(const char *what) {
    // Both flags are needed: checking must be on and something tainted must have been read in the
    // current expression.
    if (ZV_tainting && ZV_tainted)
        Zorv_taint_proper(nullptr, what);
}

// The descriptor of an open handle's input stream, else -1.
int S_input_fd(GV *gv) {
    IO *io = S_io_of(gv);
    return io && IoIFP(io) ? Zorv_ZorvIO_fileno((ZorvIO *)IoIFP(io)) : -1;
}

// A handle's I/O part, made when missing.
IO *S_io_add(GV *gv) {
    if (!GvIOp(gv))
        Zorv_gv_add_by_type(gv, SVt_PVIO);
    return GvIOp(gv);
}

OP *S_push(SV *sv) {
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = sv;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *S_push_iv(IV value) {
    SV *targ = PAD_SV(ZV_op->op_targ);
    sv_setiv_fast(targ, value);
    set_magic(targ);
    return S_push(targ);
}

// The errno a failed directory call leaves, never 0.
inline void S_ebadf_unless_set() {
    if (!errno)
        errno = EBADF;
}

// The glob of a directory-handle operand.
GV *S_dir_gv(SV *sv) {
    GV *gv = S_handle_of(sv);
    // An operand that is no glob comes back unchanged under the cast, so users must test its type
    // first, as S_io_of, S_ename and the open op do.
    return gv ? gv : (GV *)sv;
}

// The warning and result of a directory op on a handle without a directory stream.
OP *S_bad_dirhandle(GV *gv, const char *what, bool list) {
    if (Zorv_ckwarn(ZORV_WARN_IO))
        Zorv_warner(ZORV_WARN_IO, "%s() attempted on invalid dirhandle %s", what, S_ename(gv));
    S_ebadf_unless_set();
    // In list context nothing is pushed, so the caller gets an empty list and not a list holding
    // undef.
    if (list)
        return ZV_op->op_next;
    return S_push(&ZV_sv_undef);
}

// A stream flagged as unowned counts as none here, so the ops that read, position or close a
// directory refuse it.
DIR *S_dirp(GV *gv) {
    IO *io = S_io_of(gv);
    return io && !(IoFLAGS(io) & IOf_DIR_UNOWNED) ? (DIR *)IoDIRP(io) : nullptr;
}

// A name as mkdir and rmdir take it: trailing slashes off while more than one
// character stays. Returns a new buffer when it shortened the name.
char *S_trim_slashes(const char *name, STRLEN *lenp) {
    STRLEN len = *lenp;
    if (len < 2 || name[len - 1] != '/')
        return nullptr;
    // "a/b//" shrinks from 5 to 3 characters, and "///" stops at "/", so the root keeps its name.
    // The caller owns the copy and must free it, and *lenp then holds the new length.
    do {
        len--;
    } while (len > 1 && name[len - 1] == '/');
    char *copy = (char *)Zorv_safesysmalloc(len + 1);
    memcpy(copy, name, len);
    copy[len] = '\0';
    *lenp = len;
    return copy;
}

} // namespace

extern "C" {

// The elements run from mark + 1 to sp. The count starts at the number of targets and drops by one
// for each failure, so one bad element does not stop the others.
I32 Zorv_apply(I32 type, SV **mark, SV **sp) {
    const char *what = ZV_op_name[type];
    if (ZV_tainting) {
        for (SV **p = mark + 1; p <= sp; p++) {
            if (SvMAGICAL(*p) && Zorv_sv_tainted(*p)) {
                ZV_tainted = 1;
                break;
            }
        }
    }
    S_taint_check(what);
    I32 tot = 0;
    switch (type) {
    case OP_CHMOD: {
        // Without even a mode the result is 0; a mode alone also gives 0, as no targets remain.
        if (sp - mark < 1)
            break;
        const mode_t mode = (mode_t)S_iv(*++mark);
        // For chmod(0644, "a", "b") two elements remain once the mode is taken, so one failure
        // leaves 1.
        tot = (I32)(sp - mark);
        while (++mark <= sp) {
            if (GV *gv = S_handle_of(*mark)) {
                const int fd = S_input_fd(gv);
                S_taint_check(what);
                // A handle without an input stream has no descriptor and counts as a failure, with
                // no system call made.
                if (fd < 0 || fchmod(fd, mode) < 0)
                    tot--;
            } else {
                const char *name = S_pv(*mark);
                S_taint_check(what);
                if (chmod(name, mode) < 0)
                    tot--;
            }
        }
        break;
    }
    case OP_CHOWN: {
        // An owner, a group and at least one target are required; with fewer nothing is converted
        // or changed.
        if (sp - mark < 3)
            break;
        const uid_t uid = (uid_t)S_iv(*++mark);
        const gid_t gid = (gid_t)S_iv(*++mark);
        tot = (I32)(sp - mark);
        while (++mark <= sp) {
            if (GV *gv = S_handle_of(*mark)) {
                const int fd = S_input_fd(gv);
                S_taint_check(what);
                if (fd < 0 || fchown(fd, uid, gid) < 0)
                    tot--;
            } else {
                const char *name = S_pv(*mark);
                S_taint_check(what);
                if (chown(name, uid, gid) < 0)
                    tot--;
            }
        }
        break;
    }
    case OP_UTIME: {
        if (sp - mark < 3)
            break;
        SV *accessed = *++mark;
        SV *modified = *++mark;
        struct utimbuf times;
        struct utimbuf *timesp = nullptr;
        // Only the undefined literal itself means "now"; a variable holding undef is 0.
        if (accessed != &ZV_sv_undef || modified != &ZV_sv_undef) {
            // Magic runs once for each time here, so the conversions below pass 0 and do not run
            // it again.
            if (SvGMAGICAL(accessed))
                Zorv_mg_get(accessed);
            if (SvGMAGICAL(modified))
                Zorv_mg_get(modified);
            times.actime = SvOK(accessed) ? (time_t)Zorv_sv_2iv_flags(accessed, 0) : 0;
            times.modtime = SvOK(modified) ? (time_t)Zorv_sv_2iv_flags(modified, 0) : 0;
            timesp = &times;
        }
        tot = (I32)(sp - mark);
        while (++mark <= sp) {
            if (GV *gv = S_handle_of(*mark)) {
                const int fd = S_input_fd(gv);
                S_taint_check(what);
                struct timespec ts[2];
                // Handles need the newer structure, so the whole seconds are copied with 0
                // nanoseconds. When timesp is null the array stays unset and null is passed, which
                // means the current time.
                if (timesp) {
                    ts[0] = {times.actime, 0};
                    ts[1] = {times.modtime, 0};
                }
                if (fd < 0 || futimens(fd, timesp ? ts : nullptr) < 0)
                    tot--;
            } else {
                const char *name = S_pv(*mark);
                S_taint_check(what);
                if (utime(name, timesp) < 0)
                    tot--;
            }
        }
        break;
    }
    case OP_UNLINK: {
        tot = (I32)(sp - mark);
        while (++mark <= sp) {
            const char *name = S_pv(*mark);
            S_taint_check(what);
            // An ordinary user, or root in unsafe mode, goes straight to unlink. Otherwise the
            // type is looked up with lstat, so a symbolic link to a directory is still removed as
            // a link.
            if (ZV_euid || ZV_unsafe) {
                if (unlink(name) < 0)
                    tot--;
                continue;
            }
            // Root never unlinks a directory (that would orphan what is in it).
            if (lstat(name, &ZV_statbuf) < 0) {
                tot--;
            } else if (S_ISDIR(ZV_statbuf.st_mode)) {
                // No system call has failed here, so errno is set by hand to explain the refusal.
                errno = EISDIR;
                tot--;
            } else if (unlink(name) < 0) {
                tot--;
            }
        }
        break;
    }
    case OP_KILL: {
        if (mark == sp)
            break;
        SV *sigsv = *++mark;
        STRLEN len;
        const char *s = Zorv_sv_2pv_flags(sigsv, &len, SVopt_GET_MAGIC);
        IV sig;
        // A leading letter means a signal name, and an optional SIG prefix is dropped: "SIGTERM"
        // is looked up as "TERM". Anything else is read as a number.
        if ((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z')) {
            if (s[0] == 'S' && s[1] == 'I' && s[2] == 'G')
                s += 3;
            sig = Zorv_whichsig(s);
            if (sig < 0)
                Zorv_croak("Unrecognized signal name \"%s\"", s);
        } else {
            sig = Zorv_sv_2iv_flags(sigsv, 0);
        }
        tot = (I32)(sp - mark);
        // A negative signal goes to the process groups.
        const bool group = sig < 0;
        // With -15 and 300, group is set, sig becomes 15 and killpg(300, 15) is called. The lowest
        // IV has no positive counterpart, so it is replaced by the highest instead of being
        // negated.
        if (group)
            sig = sig == IV_MIN ? IV_MAX : -sig;
        if (sig > INT_MAX)
            sig = INT_MAX; // no such signal: the system says EINVAL
        while (++mark <= sp) {
            SV *pidsv = *mark;
            if (SvGMAGICAL(pidsv))
                Zorv_mg_get(pidsv);
            // The list is not checked beforehand, so processes listed before a bad element have
            // already been signalled when this dies.
            if (!(SvIOK(pidsv) || SvNOK(pidsv) || Zorv_looks_like_number(pidsv)))
                Zorv_croak("Can't kill a non-numeric process ID");
            const IV pid = Zorv_sv_2iv_flags(pidsv, 0);
            S_taint_check(what);
            // A number no process can have is no process, not its truncation
            // (which could name this process group or every process).
            if (pid < INT_MIN || pid > INT_MAX) {
                errno = ESRCH;
                tot--;
            } else if ((group ? killpg((pid_t)pid, (int)sig) : kill((pid_t)pid, (int)sig)) < 0) {
                tot--;
            }
        }
        break;
    }
    default:
        break;
    }
    return tot;
}

// chmod, chown, unlink, utime and kill
OP *Zorv_pp_chown(void) {
    SV **sp = ZV_stack_sp;
    SV **mark = ZV_stack_base + pop_mark();
    const I32 count = Zorv_apply(ZV_op->op_type, mark, sp);
    // The stack is cut back to mark first, so the count replaces the whole argument list.
    ZV_stack_sp = mark;
    return S_push_iv(count);
}

OP *Zorv_pp_chdir(void) {
    SV *sv = nullptr;
    GV *gv = nullptr;
    const char *dir = nullptr;
    const bool given = S_maxarg() > 0;
    if (given) {
        sv = *ZV_stack_sp--;
        // A bare handle name is looked up without creating it; any other operand is tried as a
        // handle first and then as a path.
        if (ZV_op->op_flags & OPf_SPECIAL) {
            gv = Zorv_gv_fetchsv(sv, 0, SVt_PVIO);
        } else if ((gv = S_handle_of(sv)) == nullptr) {
            if (SvGMAGICAL(sv))
                Zorv_mg_get(sv);
            if (SvOK(sv))
                dir = Zorv_sv_2pv_flags(sv, nullptr, 0);
        }
    }
    // With no argument, undef or an empty string the target comes from the environment, HOME first
    // and then LOGDIR. Only the calls that passed an argument get the deprecation warning.
    if (!gv && (!dir || !*dir)) {
        if (given)
            Zorv_ck_warner_d(ZORV_WARN_DEPRECATED,
                             "Use of chdir('') or chdir(undef) as chdir() is deprecated");
        HV *env = ZV_envgv ? GvHV(ZV_envgv) : nullptr;
        SV **svp = nullptr;
        if (env) {
            svp = (SV **)Zorv_hv_common_key_len(env, "HOME", 4, HV_ACTION_SLOT, nullptr, 0);
            if (!svp)
                svp = (SV **)Zorv_hv_common_key_len(env, "LOGDIR", 6, HV_ACTION_SLOT, nullptr, 0);
        }
        // Neither variable exists, so the op gives 0 without trying to change directory.
        if (!svp) {
            S_taint_check("chdir");
            return S_push_iv(0);
        }
        dir = S_pv(*svp);
    }
    S_taint_check("chdir");
    IV ok;
    if (gv) {
        IO *io = S_io_of(gv);
        // If the handle holds both a directory and a file stream, the directory wins.
        if (io && IoDIRP(io)) {
            ok = fchdir(Zorv_my_dirfd(IoDIRP(io))) >= 0;
        } else if (io && IoIFP(io)) {
            ok = fchdir(Zorv_ZorvIO_fileno((ZorvIO *)IoIFP(io))) >= 0;
        } else {
            if (Zorv_ckwarn(WARN_UNOPENED) || Zorv_ckwarn(ZORV_WARN_CLOSED))
                Zorv_report_evil_fh(gv, io, ZV_op->op_type);
            // Set after the warning, so that reporting cannot replace it.
            errno = EBADF;
            ok = 0;
        }
    } else {
        ok = chdir(dir) >= 0;
    }
    return S_push_iv(ok);
}

OP *Zorv_pp_chroot(void) {
    const char *path = S_pv(*ZV_stack_sp--);
    // The path is converted first, since reading it may be what taints the expression.
    S_taint_check("chroot");
    return S_push_iv(chroot(path) >= 0);
}

OP *Zorv_pp_rename(void) {
    SV **sp = ZV_stack_sp;
    // The last operand is on top, so the new name comes off before the old one.
    SV *to = *sp--;
    SV *from = *sp--;
    ZV_stack_sp = sp;
    const char *frompath = S_pv(from);
    const char *topath = S_pv(to);
    S_taint_check("rename");
    return S_push_iv(rename(frompath, topath) >= 0);
}

// link and symlink
OP *Zorv_pp_link(void) {
    SV **sp = ZV_stack_sp;
    SV *to = *sp--;
    SV *from = *sp--;
    ZV_stack_sp = sp;
    const char *frompath = S_pv(from);
    const char *topath = S_pv(to);
    // Both ops share this body and differ only in the system call and the name given to the taint
    // check.
    const bool sym = ZV_op->op_type == OP_SYMLINK;
    S_taint_check(ZV_op_desc[ZV_op->op_type]);
    return S_push_iv((sym ? symlink(frompath, topath) : link(frompath, topath)) >= 0);
}

OP *Zorv_pp_readlink(void) {
    const char *path = S_pv(*ZV_stack_sp--);
    // Grow the buffer until the whole target fits: a link never comes back cut.
    size_t size = 1024;
    char *buf = (char *)Zorv_safesysmalloc(size);
    ssize_t len;
    // readlink cuts a long target without saying so, so a result that fills the buffer may be
    // incomplete: 1024 bytes in a buffer of 1024 leads to a second try with 2048.
    while ((len = readlink(path, buf, size)) >= 0 && (size_t)len >= size) {
        size *= 2;
        buf = (char *)Zorv_safesysrealloc(buf, size);
    }
    if (len < 0) {
        Zorv_safesysfree(buf);
        return S_push(&ZV_sv_undef);
    }
    SV *targ = PAD_SV(ZV_op->op_targ);
    // readlink adds no terminating zero, so the length must be passed along.
    Zorv_sv_setpvn(targ, buf, (STRLEN)len);
    Zorv_safesysfree(buf);
    set_magic(targ);
    // After the set magic, which would clear the mark of an untainted expression.
    if (ZV_tainting)
        Zorv_sv_taint(targ);
    return S_push(targ);
}

OP *Zorv_pp_mkdir(void) {
    SV **sp = ZV_stack_sp;
    // Used when no mode is given; the system still takes the umask bits off.
    mode_t mode = 0777;
    if (S_maxarg() > 1)
        mode = (mode_t)S_iv(*sp--);
    SV *namesv = *sp--;
    ZV_stack_sp = sp;
    STRLEN len;
    const char *name = Zorv_sv_2pv_flags(namesv, &len, SVopt_GET_MAGIC);
    char *copy = S_trim_slashes(name, &len);
    S_taint_check("mkdir");
    const int r = mkdir(copy ? copy : name, mode);
    if (copy) {
        // Freeing the copy might change errno, which must still describe the mkdir.
        const int saved = errno;
        Zorv_safesysfree(copy);
        errno = saved;
    }
    return S_push_iv(r >= 0);
}

OP *Zorv_pp_rmdir(void) {
    SV *namesv = *ZV_stack_sp--;
    STRLEN len;
    const char *name = Zorv_sv_2pv_flags(namesv, &len, SVopt_GET_MAGIC);
    char *copy = S_trim_slashes(name, &len);
    S_taint_check("rmdir");
    const int r = rmdir(copy ? copy : name);
    if (copy) {
        // errno is kept across the free, so the script sees the reason rmdir gave.
        const int saved = errno;
        Zorv_safesysfree(copy);
        errno = saved;
    }
    return S_push_iv(r >= 0);
}

OP *Zorv_pp_open_dir(void) {
    SV **sp = ZV_stack_sp;
    SV *namesv = *sp--;
    GV *gv = S_dir_gv(*sp--);
    ZV_stack_sp = sp;
    if (!isGV_with_GP(gv) || !GvGP(gv))
        Zorv_die(ZV_no_usym, "filehandle");
    const char *name = S_pv(namesv);
    IO *io = S_io_add(gv);
    // This only warns: one I/O part can hold a file stream and a directory stream side by side.
    if (IoIFP(io) || IoOFP(io))
        Zorv_ck_warner_d(ZORV_WARN_pack2(ZORV_WARN_IO, ZORV_WARN_DEPRECATED),
                         "Opening filehandle %s also as a directory", S_ename(gv));
    if (IoDIRP(io)) {
        // A directory left open on this handle is closed before its pointer is lost, unless the
        // handle does not own it.
        if (!(IoFLAGS(io) & IOf_DIR_UNOWNED))
            (void)closedir((DIR *)IoDIRP(io));
        IoDIRP(io) = nullptr;
        IoFLAGS(io) &= ~IOf_DIR_UNOWNED;
    }
    errno = 0;
    DIR *dirp = opendir(name);
    // Stored even when null, so after a failed open the handle has no directory, not the old one.
    IoDIRP(io) = dirp;
    if (!dirp) {
        S_ebadf_unless_set();
        return S_push(&ZV_sv_undef);
    }
    return S_push(&ZV_sv_yes);
}

OP *Zorv_pp_readdir(void) {
    const bool list = op_gimme(ZV_op) == G_ARRAY;
    GV *gv = S_dir_gv(*ZV_stack_sp--);
    DIR *dirp = S_dirp(gv);
    if (!dirp)
        return S_bad_dirhandle(gv, "readdir", list);
    IO *io = GvIOp(gv);
    // Names from a directory are outside data and get tainted when checking is on, unless the
    // handle is marked as exempt.
    const bool taint = ZV_tainting && !(IoFLAGS(io) & IOf_UNTAINT);
    SV **sp = ZV_stack_sp;
    // The body runs once in scalar context; in list context it repeats until the directory ends.
    // The "." and ".." entries are passed on like the rest.
    do {
        // readdir returns null both at the end and on an error, and only errno separates them, so
        // it is cleared before each read.
        errno = 0;
        const struct dirent *dp = readdir(dirp);
        if (!dp) {
            // A scalar read at the end gives undef, with errno at EBADF if readdir set nothing. A
            // list just stops with the names gathered so far.
            if (!list) {
                S_ebadf_unless_set();
                sp = extend_arg_stack(sp, 1);
                *++sp = &ZV_sv_undef;
            }
            break;
        }
        // The name is copied because the next readdir may overwrite the entry.
        SV *sv = sv_2mortal(newSVpvn(dp->d_name, strlen(dp->d_name)));
        if (taint)
            Zorv_sv_taint(sv);
        // The number of entries is not known ahead, so the stack grows by one for each name.
        sp = extend_arg_stack(sp, 1);
        *++sp = sv;
    } while (list);
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_telldir(void) {
    GV *gv = S_dir_gv(*ZV_stack_sp--);
    DIR *dirp = S_dirp(gv);
    if (!dirp)
        return S_bad_dirhandle(gv, "telldir", false);
    // The number is a position mark meant for seekdir on the same stream, not a count of entries.
    return S_push_iv((IV)telldir(dirp));
}

OP *Zorv_pp_seekdir(void) {
    SV **sp = ZV_stack_sp;
    const long pos = (long)S_iv(*sp--);
    GV *gv = S_dir_gv(*sp--);
    ZV_stack_sp = sp;
    DIR *dirp = S_dirp(gv);
    if (!dirp)
        return S_bad_dirhandle(gv, "seekdir", false);
    // seekdir reports no outcome, so the op answers yes whenever the handle has a directory.
    seekdir(dirp, pos);
    return S_push(&ZV_sv_yes);
}

OP *Zorv_pp_rewinddir(void) {
    GV *gv = S_dir_gv(*ZV_stack_sp--);
    DIR *dirp = S_dirp(gv);
    if (!dirp)
        return S_bad_dirhandle(gv, "rewinddir", false);
    seekdir(dirp, 0);
    return S_push(&ZV_sv_yes);
}

OP *Zorv_pp_closedir(void) {
    GV *gv = S_dir_gv(*ZV_stack_sp--);
    DIR *dirp = S_dirp(gv);
    if (!dirp)
        return S_bad_dirhandle(gv, "closedir", false);
    IO *io = GvIOp(gv);
    const bool owned = !(IoFLAGS(io) & IOf_DIR_UNOWNED);
    // The pointer is cleared before the close, so the handle does not keep a dead stream even if
    // closedir fails.
    IoDIRP(io) = nullptr;
    IoFLAGS(io) &= ~IOf_DIR_UNOWNED;
    errno = 0;
    if (owned && closedir(dirp) < 0) {
        S_ebadf_unless_set();
        return S_push(&ZV_sv_undef);
    }
    return S_push(&ZV_sv_yes);
}

} // extern "C"
