// The ops that control a descriptor or reach the system directly: truncate,
// ioctl, fcntl, flock and syscall. flock takes whole-file record locks.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "zorv/zorv.h"

namespace {

// Each op pops its operands, turns a handle into a descriptor where it needs one, makes the system
// call and pushes one result through S_push or S_push_iv. Handles without an open stream are
// reported by S_report_bad in ioctl and flock, while truncate only sets errno. ioctl and syscall
// may pass the address of a scalar's own string buffer to the system, so that buffer must be
// forced to a string, and for ioctl also sized, before the call. truncate and flock flush the
// stream first, since the system knows nothing of buffered output.
constexpr U32 S_WARN_UNOPENED = 11;
// Room for the record of any function code that does not say its size.
constexpr STRLEN S_IOCTL_BUFFER = 256;
// Written just past the buffer: a call that wrote further changed it.
constexpr char S_GUARD = 17;
// The array is larger than the permitted count, which includes the call number: eight words are
// the number and up to seven arguments.
constexpr int S_SYSCALL_WORDS = 16;
constexpr int S_SYSCALL_MAX_ARGS = 8;

// The low four bits of op_private hold the number of operands, which tells the ops whether
// optional ones are on the stack.
int S_maxarg() {
    return ZV_op->op_private & 0x0f;
}

IO *S_gv_io(GV *gv) {
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return nullptr;
    return GvIOp(gv);
}

IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

OP *S_push(SV **sp, SV *sv) {
    sp = extend_arg_stack(sp, 1);
    *++sp = sv;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *S_push_iv(SV **sp, IV value) {
    SV *targ = PAD_SV(ZV_op->op_targ);
    sv_setiv_fast(targ, value);
    set_magic(targ);
    return S_push(sp, targ);
}

void S_report_bad(GV *gv, IO *io) {
    // The warning is given if either of the two categories is enabled.
    if (Zorv_ckwarn(ZORV_WARN_pack2(S_WARN_UNOPENED, ZORV_WARN_CLOSED)))
        Zorv_report_evil_fh(gv, io, ZV_op->op_type);
}

// Whole-file locking through record locks: the lock runs from the start to
// whatever the end becomes.
int fcntl_emulate_flock(int fd, int operation) {
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    // LOCK_NB is masked out to choose the lock type and tested again below to choose the call:
    // LOCK_EX | LOCK_NB becomes F_WRLCK with F_SETLK, which does not wait.
    switch (operation & ~LOCK_NB) {
    case LOCK_SH:
        lock.l_type = F_RDLCK;
        break;
    case LOCK_EX:
        lock.l_type = F_WRLCK;
        break;
    case LOCK_UN:
        lock.l_type = F_UNLCK;
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    // Record locks belong to the process, not to the open file: closing any descriptor of the same
    // file drops them. A shared lock needs a descriptor open for reading, an exclusive one a
    // descriptor open for writing.
    const int i = fcntl(fd, (operation & LOCK_NB) ? F_SETLK : F_SETLKW, &lock);
    // POSIX allows either code for a lock held elsewhere; both become the one that flock callers
    // test for.
    if (i == -1 && (errno == EAGAIN || errno == EACCES))
        errno = EWOULDBLOCK;
    return i;
}

} // namespace

extern "C" {

OP *Zorv_pp_truncate(void) {
    SV **sp = ZV_stack_sp;
    const Off_t len = (Off_t)S_iv(*sp--);
    SV *sv = *sp--;
    // Cleared so that the end of the op can tell a system error from a handle that was never open.
    errno = 0;
    bool ok = false;
    bool handle = true;
    GV *gv = nullptr;
    IO *io = nullptr;
    if (ZV_op->op_flags & OPf_SPECIAL) {
        // The operand is a bare handle name; it is looked up without being created, and an unknown
        // name ends as a failure with EBADF.
        gv = Zorv_gv_fetchsv(sv, 0, SVt_PVIO);
    } else {
        // Get magic runs once here, which is why the later string conversion passes 0 for its
        // flags.
        if (SvGMAGICAL(sv))
            Zorv_mg_get(sv);
        if (isGV_with_GP(sv)) {
            gv = (GV *)sv;
        } else if (SvROK(sv) && isGV_with_GP(SvRV(sv))) {
            gv = (GV *)SvRV(sv);
        } else if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVIO) {
            io = (IO *)SvRV(sv);
        } else {
            handle = false;
            STRLEN name_len;
            const char *name = Zorv_sv_2pv_flags(sv, &name_len, 0);
            if (ZV_tainting)
                Zorv_taint_proper(nullptr, "truncate");
            ok = truncate(name, len) >= 0;
        }
    }
    if (handle) {
        if (gv)
            io = S_gv_io(gv);
        if (io) {
            if (ZV_tainting)
                Zorv_taint_proper(nullptr, "truncate");
            if (ZorvIO *fp = IoIFP(io)) {
                // Pending output must reach the file before the cut; flushed later, it could make
                // the file grow again.
                Zorv_ZorvIO_flush(fp);
                ok = ftruncate(Zorv_ZorvIO_fileno(fp), len) >= 0;
            }
        }
    }
    if (ok)
        return S_push(sp, &ZV_sv_yes);
    if (!errno)
        errno = EBADF;
    return S_push(sp, &ZV_sv_undef);
}

// ioctl and fcntl.
OP *Zorv_pp_ioctl(void) {
    SV **sp = ZV_stack_sp;
    const bool is_ioctl = ZV_op->op_type == OP_IOCTL;
    SV *argsv = S_maxarg() >= 3 ? *sp-- : nullptr;
    const unsigned long func =
        (unsigned long)(S_maxarg() >= 2 ? Zorv_sv_2uv_flags(*sp--, SVopt_GET_MAGIC) : 0);
    GV *gv = (GV *)*sp--;
    IO *io = nullptr;
    // A glob without an I/O part gets one here, but it has no stream yet and so still fails the
    // next test.
    if (gv && isGV_with_GP(gv) && GvGP(gv))
        io = GvIOp(gv) ? GvIOp(gv) : GvIOp(Zorv_gv_add_by_type(gv, SVt_PVIO));
    if (!argsv || !io || !IoIFP(io)) {
        S_report_bad(gv, io);
        // errno is set after the warning, so that reporting cannot change what the script sees.
        errno = EBADF;
        return S_push(sp, &ZV_sv_undef);
    }
    char *s = nullptr;
    long argument = 0;
    // A plain number is passed by value. Strings, and values that are neither number nor string,
    // are passed as the address of their buffer.
    if (SvPOK(argsv) || !SvNIOK(argsv)) {
        STRLEN len;
        s = Zorv_sv_pvn_force_flags(argsv, &len, SVopt_GET_MAGIC);
        // A code that encodes its record's size gets exactly that much room;
        // any other gets the fixed size. The guard still catches a call that
        // writes past either.
        STRLEN need = S_IOCTL_BUFFER;
        if (is_ioctl && _IOC_SIZE(func) > 0)
            need = _IOC_SIZE(func);
        // Growing may move the buffer, so s is taken again. For a 60-byte record, 61 bytes are
        // reserved and the guard sits at index 60; a longer string keeps its own length.
        if (len < need) {
            s = Zorv_sv_grow(argsv, need + 1);
            SvCUR(argsv) = need;
        }
        s[SvCUR(argsv)] = S_GUARD;
        argument = (long)s;
    } else {
        argument = (long)S_iv(argsv);
    }
    if (ZV_tainting)
        Zorv_taint_proper(nullptr, OP_DESC(ZV_op));
    const int fd = Zorv_ZorvIO_fileno(IoIFP(io));
    const long retval =
        is_ioctl ? (long)ioctl(fd, func, argument) : (long)fcntl(fd, (int)func, argument);
    if (s) {
        // This is checked before the result is looked at, because an overrun matters even when the
        // call reports failure.
        if (s[SvCUR(argsv)] != S_GUARD)
            Zorv_croak("Possible memory corruption: %s overflowed 3rd argument", OP_NAME(ZV_op));
        // The guard stood in the terminator's place, so the zero byte is put back before set magic
        // sees the new contents.
        s[SvCUR(argsv)] = '\0';
        set_magic(argsv);
    }
    if (retval == -1)
        return S_push(sp, &ZV_sv_undef);
    // A result of 0 is success, so it must not look false to the script.
    if (retval == 0)
        return S_push(sp, sv_2mortal(newSVpvn("0 but true", 10)));
    return S_push_iv(sp, (IV)retval);
}

OP *Zorv_pp_flock(void) {
    SV **sp = ZV_stack_sp;
    const int operation = (int)S_iv(*sp--);
    GV *gv = S_maxarg() >= 2 ? (GV *)*sp-- : ZV_last_in_gv;
    IO *io = S_gv_io(gv);
    ZorvIO *fp = io ? IoIFP(io) : nullptr;
    IV value;
    if (fp) {
        // Output written while the lock was held must reach the file before an unlock lets others
        // in.
        Zorv_ZorvIO_flush(fp);
        value = fcntl_emulate_flock(Zorv_ZorvIO_fileno(fp), operation) >= 0;
    } else {
        S_report_bad(gv, io);
        value = 0;
        errno = EBADF;
    }
    return S_push_iv(sp, value);
}

OP *Zorv_pp_syscall(void) {
    SV **sp = ZV_stack_sp;
    SV **mark = ZV_stack_base + pop_mark();
    const I32 items = (I32)(sp - mark);
    if (ZV_tainting) {
        // One tainted argument is enough to mark the whole call, so the scan stops at the first.
        for (SV **arg = mark + 1; arg <= sp; arg++) {
            if (Zorv_sv_tainted(*arg)) {
                ZV_tainted = 1;
                break;
            }
        }
        Zorv_taint_proper(nullptr, "syscall");
    }
    unsigned long a[S_SYSCALL_WORDS];
    int i = 0;
    // The loop stops at the array's end, so an overlong list cannot write past it before the count
    // is rejected below.
    for (SV **arg = mark + 1; arg <= sp && i < S_SYSCALL_WORDS; arg++) {
        SV *sv = *arg;
        // The first word is converted to an integer even if it is a string, because it is the call
        // number. Later arguments go by value only if they are numeric.
        if (i == 0 || SvNIOK(sv)) {
            a[i++] = (unsigned long)S_iv(sv);
        } else if (sv == &ZV_sv_undef) {
            a[i++] = 0;
        } else {
            // The call reads or writes the string in place.
            STRLEN len;
            a[i++] = (unsigned long)Zorv_sv_pvn_force_flags(sv, &len, SVopt_GET_MAGIC);
        }
    }
    if (items == 0)
        Zorv_croak("Too few args to syscall");
    if (items > S_SYSCALL_MAX_ARGS)
        Zorv_croak("Too many args to syscall");
    long retval = -1;
    // The system call takes separate arguments, not an array, so each count needs its own call.
    switch (items) {
    case 1:
        retval = syscall(a[0]);
        break;
    case 2:
        retval = syscall(a[0], a[1]);
        break;
    case 3:
        retval = syscall(a[0], a[1], a[2]);
        break;
    case 4:
        retval = syscall(a[0], a[1], a[2], a[3]);
        break;
    case 5:
        retval = syscall(a[0], a[1], a[2], a[3], a[4]);
        break;
    case 6:
        retval = syscall(a[0], a[1], a[2], a[3], a[4], a[5]);
        break;
    case 7:
        retval = syscall(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
        break;
    case 8:
        retval = syscall(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
        break;
    }
    // Pushing from mark drops the whole argument list and leaves the result in its place.
    return S_push_iv(mark, (IV)(I32)retval);
}

} // extern "C"
