// The handle ops that work on descriptors and scalar buffers: pipe, fileno, umask,
// binmode, both forms of select, getc, printf, sysopen, read, sysread, recv, syswrite
// and send. A tied handle hears each call through its object's method instead.
#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "zorv/zorv.h"

namespace {

// These ops take their operands from the interpreter's value stack, act on a descriptor or stream,
// leave a result on the stack and hand back the next op to run. Fixed operands are counted through
// the private bits of the current op, while printf, read and write take theirs from a saved mark.
// The usual path resolves the glob to its I/O value, tries a tied method, then checks for an open
// stream. Operands are dropped before the result goes on through S_push_result or S_push_iv, and
// failed system calls yield undef with errno left for the program. The ops share the current op,
// the stack pointer and the default output handle.
constexpr U32 S_WARN_UNOPENED = 11;
// The two report codes go to Zorv_report_evil_fh in place of an op type when a handle is open, but
// in the wrong direction.
constexpr I32 S_REPORT_INPUT_ONLY = -1;
constexpr I32 S_REPORT_OUTPUT_ONLY = -2;

// The number of operands the op was compiled with.
int S_maxarg() {
    return ZV_op->op_private & 0x0f;
}

// The target is a scratch value that belongs to the op and is reused on each run, so its old
// contents must be overwritten before it is pushed.
SV *S_targ() {
    return PAD_SV(ZV_op->op_targ);
}

bool S_in_bytes() {
    return ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES);
}

// The I/O value of a handle glob; null for anything else.
IO *S_gv_io(GV *gv) {
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return nullptr;
    return GvIOp(gv);
}

// Unlike S_gv_io, this creates the I/O value when it is absent. The glob must already be known to
// have a body, because nothing here checks it.
IO *S_gv_io_add(GV *gv) {
    if (!GvIOp(gv))
        Zorv_gv_add_by_type(gv, SVt_PVIO);
    return GvIOp(gv);
}

MAGIC *S_tied_mg(IO *io) {
    return io && SvRMAGICAL(io) ? Zorv_mg_find((SV *)io, ZORV_MAGIC_tiedscalar) : nullptr;
}

IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

NV S_nv(SV *sv) {
    return SvNOK(sv) ? SvNVX(sv) : Zorv_sv_2nv(sv);
}

// The caller passes the stack pointer with the operands already dropped. Extending may move the
// stack, so only the returned pointer is used from there on.
OP *S_push_result(SV **sp, SV *sv) {
    sp = extend_arg_stack(sp, 1);
    *++sp = sv;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *S_push_iv(SV **sp, IV v) {
    SV *targ = S_targ();
    sv_setiv_fast(targ, v);
    set_magic(targ);
    return S_push_result(sp, targ);
}

// The closed or unopened handle warning of an op that found no stream.
void S_report_bad(GV *gv, IO *io) {
    if (Zorv_ckwarn(ZORV_WARN_pack2(S_WARN_UNOPENED, ZORV_WARN_CLOSED)))
        Zorv_report_evil_fh(gv, io, ZV_op->op_type);
}

// Data read from outside is marked tainted unless the handle itself carries the untaint flag.
void S_taint_read(IO *io, SV *sv) {
    if (ZV_tainting && !(IoFLAGS(io) & IOf_UNTAINT))
        Zorv_sv_taint(sv);
}

// Descriptors up to ZV_maxsysfd stay open across exec; higher ones are closed. With a limit of 2,
// descriptor 2 is inherited and descriptor 3 is not.
void S_set_cloexec(int fd) {
    fcntl(fd, F_SETFD, fd > ZV_maxsysfd ? FD_CLOEXEC : 0);
}

// A 64-bit descriptor word keeps descriptor n at bit n mod 64 in this host's
// byte order; on a little-endian host that is exactly the byte and bit of vec,
// so a bit string is a descriptor set as it stands. A big-endian host reverses
// each 8-byte group.
void S_copy_fdset(char *dst, const char *src, STRLEN size) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(dst, src, size);
#else
    // Whole groups are copied, so size must be a multiple of 8. Reversing twice restores the
    // order, which is why Zorv_pp_sselect uses the same routine before and after the call.
    for (STRLEN group = 0; group < size; group += 8)
        for (int i = 0; i < 8; i++)
            dst[group + i] = src[group + 7 - i];
#endif
}

// Reads into buf for read and sysread; -1 on failure.
SSize_t S_read_bytes(ZorvIO *fp, char *buf, STRLEN length) {
    // sysread goes straight to the descriptor and so bypasses bytes already held in the stream's
    // buffer; read goes through that buffer.
    if (ZV_op->op_type == OP_SYSREAD)
        return read(Zorv_ZorvIO_fileno(fp), buf, length);
    SSize_t count = Zorv_ZorvIO_read(fp, buf, length);
    // A buffered read of zero bytes can mean end of file or an error; the stream's error state
    // tells them apart.
    if (count == 0 && Zorv_ZorvIO_error(fp))
        count = -1;
    return count;
}

// Makes room for length bytes at offset, padding any gap past the end with NULs.
char *S_grow_for_read(SV *sv, STRLEN offset, STRLEN length) {
    if (length > (STRLEN)SSIZE_MAX - offset - 1)
        Zorv_croak("%s", ZV_memory_wrap);
    const STRLEN cur = SvCUR(sv);
    // The extra byte is for the NUL that S_end_string writes after the data.
    char *buffer = SvLEN(sv) >= offset + length + 1 ? SvPVX(sv)
                                                    : Zorv_sv_grow(sv, offset + length + 1);
    // The current length is not changed here: the caller sets it once it knows how many bytes
    // arrived. A 3-byte value read into at offset 5 gets NULs at bytes 3 and 4.
    if (offset > cur)
        memset(buffer + cur, 0, offset - cur);
    return buffer;
}

// The buffer must already have room for len + 1 bytes; this sets the length and terminator and
// makes the value a string only.
void S_end_string(SV *sv, STRLEN len) {
    SvCUR(sv) = len;
    SvPVX(sv)[len] = '\0';
    SvPOK_only(sv);
}

} // namespace

extern "C" {

OP *Zorv_pp_pipe_op(void) {
    SV **sp = ZV_stack_sp;
    GV *wgv = (GV *)*sp--;
    GV *rgv = (GV *)*sp--;
    ZV_stack_sp = sp;
    if (!rgv || !wgv || !isGV_with_GP(rgv) || !GvGP(rgv) || !isGV_with_GP(wgv) || !GvGP(wgv))
        Zorv_croak(ZV_no_usym, "filehandle");
    IO *rio = S_gv_io_add(rgv);
    IO *wio = S_gv_io_add(wgv);
    // Streams already open on either handle are closed before the new pipe exists, so a later
    // failure leaves both handles closed rather than restored.
    if (IoIFP(rio))
        Zorv_do_close(rgv, false);
    if (IoIFP(wio))
        Zorv_do_close(wgv, false);
    int fd[2];
    if (pipe(fd) < 0)
        return S_push_result(sp, &ZV_sv_undef);
    IoIFP(rio) = ZorvIO_fdopen(fd[0], "r");
    IoOFP(wio) = ZorvIO_fdopen(fd[1], "w");
    IoOFP(rio) = IoIFP(rio);
    // Each end fills both stream slots, since ops such as fileno and syswrite look only at the
    // input slot, even for a handle opened for writing.
    IoIFP(wio) = IoOFP(wio);
    IoTYPE(rio) = '<';
    IoTYPE(wio) = '>';
    // If either stream could not be made, both ends are given up. An end that has a stream is
    // closed through it, which also closes its descriptor; an end without one is closed directly,
    // so no descriptor is closed twice or leaked.
    if (!IoIFP(rio) || !IoOFP(wio)) {
        if (IoIFP(rio))
            Zorv_ZorvIO_close(IoIFP(rio));
        else
            close(fd[0]);
        if (IoOFP(wio))
            Zorv_ZorvIO_close(IoOFP(wio));
        else
            close(fd[1]);
        IoIFP(rio) = IoOFP(rio) = nullptr;
        IoIFP(wio) = IoOFP(wio) = nullptr;
        return S_push_result(sp, &ZV_sv_undef);
    }
    S_set_cloexec(fd[0]);
    S_set_cloexec(fd[1]);
    return S_push_result(sp, &ZV_sv_yes);
}

OP *Zorv_pp_fileno(void) {
    SV **sp = ZV_stack_sp;
    if (S_maxarg() == 0)
        return S_push_result(sp, &ZV_sv_undef);
    GV *gv = (GV *)*sp;
    IO *io = S_gv_io(gv);
    // The handle is the sole operand, so its stack slot is both the first and the last of the
    // method's arguments.
    if (MAGIC *mg = S_tied_mg(io)) {
        Zorv_tied_handle_method("FILENO", sp, sp, io, mg, G_SCALAR);
        return ZV_op->op_next;
    }
    ZorvIO *fp = io ? IoIFP(io) : nullptr;
    if (!fp) {
        *sp = &ZV_sv_undef;
        return ZV_op->op_next;
    }
    // Passing sp - 1 drops the handle, so the number takes its place.
    return S_push_iv(sp - 1, Zorv_ZorvIO_fileno(fp));
}

OP *Zorv_pp_umask(void) {
    SV **sp = ZV_stack_sp;
    if (ZV_tainting)
        Zorv_taint_proper(nullptr, "umask");
    mode_t old;
    if (S_maxarg() < 1) {
        // The system can report the mask only by setting one, so 022 is put in briefly. If the old
        // mask was 027, the first call returns 027 and the second puts it back; if it was already
        // 022, nothing needs restoring.
        old = umask(022);
        if (old != 022)
            umask(old);
    } else {
        const IV mask = S_iv(*sp--);
        old = umask((mode_t)mask);
    }
    return S_push_iv(sp, (IV)old);
}

OP *Zorv_pp_binmode(void) {
    SV **sp = ZV_stack_sp;
    const int maxarg = S_maxarg();
    if (maxarg == 0)
        return S_push_result(sp, &ZV_sv_undef);
    // With a layer operand the handle lies one below the top; without one it is the top itself.
    SV **gvslot = sp - (maxarg > 1 ? 1 : 0);
    GV *gv = (GV *)*gvslot;
    SV *discp = maxarg > 1 ? *sp : nullptr;
    IO *io = S_gv_io(gv);
    if (MAGIC *mg = S_tied_mg(io)) {
        Zorv_tied_handle_method("BINMODE", gvslot, sp, io, mg, G_SCALAR);
        return ZV_op->op_next;
    }
    sp = gvslot - 1;
    ZV_stack_sp = sp;
    ZorvIO *fp = io ? IoIFP(io) : nullptr;
    if (!fp) {
        S_report_bad(gv, io);
        errno = EBADF;
        return S_push_result(sp, &ZV_sv_undef);
    }
    const char *names = nullptr;
    STRLEN len = 0;
    if (discp)
        names = Zorv_sv_2pv_flags(discp, &len, SVopt_GET_MAGIC);
    const int mode = Zorv_mode_from_discipline(names, len);
    bool ok = ZorvIO_binmode(fp, IoTYPE(io), mode, names);
    // A handle may have separate streams for input and output. The second is switched only when it
    // is distinct and the first succeeded, and the op succeeds only if both do.
    if (ok && IoOFP(io) && IoOFP(io) != IoIFP(io))
        ok = ZorvIO_binmode(IoOFP(io), IoTYPE(io), mode, names);
    return S_push_result(sp, ok ? &ZV_sv_yes : &ZV_sv_undef);
}

void Zorv_setdefout(GV *gv) {
    // The new handle is counted before the old one is released, so selecting the handle that is
    // already the default cannot free it.
    SvREFCNT_inc((SV *)gv);
    GV *old = ZV_defoutgv;
    ZV_defoutgv = gv;
    SvREFCNT_dec((SV *)old);
}

OP *Zorv_pp_select(void) {
    SV **sp = ZV_stack_sp;
    GV *newdefout = S_maxarg() > 0 ? (GV *)*sp-- : nullptr;
    // The previous default is described before any change, so the op returns the old handle even
    // when it also installs a new one.
    GV *egv = GvEGV(ZV_defoutgv) ? GvEGV(ZV_defoutgv) : ZV_defoutgv;
    HV *stash = GvSTASH(egv);
    SV *result = &ZV_sv_undef;
    if (stash) {
        SV **gvp = (SV **)Zorv_hv_common_key_len(stash, GvNAME(egv), GvNAMELEN(egv),
                                                 HV_ACTION_SLOT, nullptr, 0);
        // A name is returned only if looking it up in the package still finds this same glob.
        // Otherwise the name would lead elsewhere or nowhere, so a reference to the glob is
        // returned instead.
        if (gvp && *gvp == (SV *)egv) {
            result = S_targ();
            Zorv_gv_efullname4(result, ZV_defoutgv, nullptr, true);
            set_magic(result);
        } else {
            result = Zorv_sv_2mortal(Zorv_newRV((SV *)egv));
        }
    }
    sp = extend_arg_stack(sp, 1);
    *++sp = result;
    ZV_stack_sp = sp;
    if (newdefout) {
        if (!isGV_with_GP(newdefout) || !GvGP(newdefout))
            Zorv_croak(ZV_no_usym, "filehandle");
        S_gv_io_add(newdefout);
        Zorv_setdefout(newdefout);
    }
    return ZV_op->op_next;
}

OP *Zorv_pp_sselect(void) {
    SV **sp = ZV_stack_sp;
    SV **args = sp - 3; // read, write, error bits and the timeout
    STRLEN maxlen = 0;
    // This pass checks the bit strings and finds the longest before any buffer is allocated, so a
    // croak here leaves nothing to free.
    for (int i = 0; i < 3; i++) {
        SV *sv = args[i];
        // An undefined operand takes no part, and its set stays a null pointer in the call.
        if (!SvOK(sv))
            continue;
        // Results are written back into the operands, so a read-only value is refused unless it is
        // an empty string, which has no bits to write. A shared key string is first given a buffer
        // of its own.
        if (SvREADONLY(sv)) {
            if (SvIsSHAREDKEY(sv))
                Zorv_sv_force_normal_flags(sv, 0);
            if (SvREADONLY(sv) && !(SvPOK(sv) && SvCUR(sv) == 0))
                Zorv_croak("%s", ZV_no_modify);
        }
        if (!SvPOK(sv)) {
            Zorv_ck_warner(ZORV_WARN_MISC, "Non-string passed as bitmask");
            STRLEN len;
            Zorv_sv_pvn_force_flags(sv, &len, SVopt_GET_MAGIC);
        }
        if (SvCUR(sv) > maxlen)
            maxlen = SvCUR(sv);
    }
    // The size is rounded up to a multiple of 8 that is strictly greater than maxlen: 1 gives 8, 7
    // gives 8 and 8 gives 16. The padding holds zeros, so short sets name no extra descriptors,
    // and each string keeps room for its final NUL.
    const STRLEN setsize = maxlen + (8 - maxlen % 8);

    struct timeval timebuf;
    struct timeval *tbuf = nullptr;
    // An undefined timeout leaves the pointer null, so the call waits without limit. Zero or a
    // negative value polls and returns at once; 1.25 becomes 1 second and 250000 microseconds.
    if (SvOK(args[3])) {
        NV value = S_nv(args[3]);
        if (value < 0.0)
            value = 0.0;
        timebuf.tv_sec = (time_t)value;
        value -= (NV)timebuf.tv_sec;
        timebuf.tv_usec = (suseconds_t)(value * 1000000.0);
        tbuf = &timebuf;
    }

    char *sets[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; i++) {
        SV *sv = args[i];
        if (!SvOK(sv) || SvCUR(sv) == 0)
            continue;
        char *s = SvLEN(sv) >= setsize ? SvPVX(sv) : Zorv_sv_grow(sv, setsize);
        memset(s + SvCUR(sv), 0, setsize - SvCUR(sv));
        sets[i] = (char *)Zorv_safesysmalloc(setsize);
        S_copy_fdset(sets[i], s, setsize);
    }
    // The first argument is one more than the highest descriptor examined: a longest string of one
    // byte gives 8, covering descriptors 0 to 7.
    const int nfound = select((int)(maxlen * 8), (fd_set *)sets[0], (fd_set *)sets[1],
                              (fd_set *)sets[2], tbuf);
    const int saved_errno = errno;
    for (int i = 0; i < 3; i++) {
        if (!sets[i])
            continue;
        S_copy_fdset(SvPVX(args[i]), sets[i], setsize);
        Zorv_safesysfree(sets[i]);
    }
    // Set magic can run program code, so it waits until all the results are copied back and the
    // temporary sets are freed.
    for (int i = 0; i < 3; i++)
        if (sets[i])
            set_magic(args[i]);
    // Freeing memory and running magic may change errno, and the program needs the value left by
    // select.
    errno = saved_errno;

    sp = args - 1;
    SV *targ = S_targ();
    sv_setiv_fast(targ, nfound);
    set_magic(targ);
    *++sp = targ;
    // On Linux, select rewrites the timeout with the time that was left, which list context
    // receives as a second value. Without a timeout there is nothing to report.
    if (op_gimme(ZV_op) == G_ARRAY && tbuf) {
        const NV left = (NV)timebuf.tv_sec + (NV)timebuf.tv_usec / 1000000.0;
        *++sp = Zorv_sv_2mortal(Zorv_newSVnv(left));
    }
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_getc(void) {
    SV **sp = ZV_stack_sp;
    GV *gv = S_maxarg() == 0 ? ZV_stdingv : (GV *)*sp--;
    IO *io = S_gv_io(gv);
    SV *targ = S_targ();
    if (MAGIC *mg = S_tied_mg(io)) {
        const U8 gimme = op_gimme(ZV_op);
        // The handle may have come from the default input and not the stack, so a slot for the
        // object is made just above the remaining operands in either case.
        sp = extend_arg_stack(sp, 1);
        Zorv_tied_handle_method("GETC", sp + 1, sp + 1, io, mg, gimme);
        if (gimme == G_SCALAR) {
            SV *result = *ZV_stack_sp;
            if (result != targ)
                Zorv_sv_setsv_flags(targ, result, SVopt_STANDARD_ASSIGN | SVopt_NO_STEAL);
            set_magic(targ);
        }
        return ZV_op->op_next;
    }
    ZV_stack_sp = sp;
    ZorvIO *fp = nullptr;
    int ch = EOF;
    // The I/O value is used without a null check, so this depends on Zorv_do_eof returning true
    // for a handle that has no stream.
    if (gv && !Zorv_do_eof(gv)) {
        fp = IoIFP(io);
        ch = ZorvIO_getc(fp);
    }
    if (ch == EOF) {
        if ((!io || (!IoIFP(io) && IoTYPE(io) != '>')))
            S_report_bad(gv, io);
        errno = EBADF;
        return S_push_result(sp, &ZV_sv_undef);
    }
    char byte = (char)ch;
    Zorv_sv_setpvn(targ, &byte, 1);
    if (ZorvIO_isutf8(fp)) {
        // The first byte tells how long the character is. For the euro sign, E2 gives 3, so two
        // more bytes are read; if the input ends early, the string holds just the bytes that
        // arrived.
        const STRLEN skip = ZV_utf8skip[(U8)ch];
        if (skip > 1) {
            char *s = Zorv_sv_grow(targ, skip + 1);
            SSize_t got = Zorv_ZorvIO_read(fp, s + 1, skip - 1);
            if (got < 0)
                got = 0;
            S_end_string(targ, 1 + (STRLEN)got);
            SvFLAGS(targ) |= SVf_UTF8;
        }
    }
    if (ZV_tainting) {
        ZV_tainted = 1;
        Zorv_sv_taint(targ);
    }
    set_magic(targ);
    return S_push_result(sp, targ);
}

OP *Zorv_pp_prtf(void) {
    SV **sp = ZV_stack_sp;
    SV **origmark = ZV_stack_base + pop_mark();
    SV **mark = origmark;
    GV *gv = (ZV_op->op_flags & OPf_STACKED) ? (GV *)*++mark : ZV_defoutgv;
    IO *io = S_gv_io(gv);
    if (MAGIC *mg = S_tied_mg(io)) {
        if (mark == origmark) {
            // The default handle was not on the stack: make room for the object.
            const SSize_t markoff = mark - ZV_stack_base;
            sp = extend_arg_stack(sp, 1);
            mark = ZV_stack_base + markoff + 1;
            const size_t items = (size_t)(sp - mark + 1);
            memmove(mark + 1, mark, ZorvMulSize_(items, sizeof(SV *)));
            ++sp;
        }
        Zorv_tied_handle_method("PRINTF", mark, sp, io, mg, G_SCALAR);
        return ZV_op->op_next;
    }

    bool ok = false;
    ZorvIO *fp;
    if (!io) {
        S_report_bad(gv, io);
        errno = EBADF;
    } else if (!(fp = IoOFP(io))) {
        if (Zorv_ckwarn(ZORV_WARN_pack2(ZORV_WARN_CLOSED, ZORV_WARN_IO))) {
            // A handle with an input stream but no output stream is reported as open only for
            // input; with neither, it is reported as closed or unopened.
            if (IoIFP(io))
                Zorv_report_evil_fh(gv, io, S_REPORT_INPUT_ONLY);
            else if (Zorv_ckwarn(ZORV_WARN_CLOSED))
                Zorv_report_evil_fh(gv, io, ZV_op->op_type);
        }
        errno = EBADF;
    } else {
        // Empty stack slots become undef so that the formatter never meets a null pointer.
        for (SV **p = mark + 1; p <= sp; p++)
            if (!*p)
                *p = &ZV_sv_undef;
        if (ZV_tainting && mark < sp && SvMAGICAL(mark[1]) && Zorv_sv_tainted(mark[1]))
            Zorv_taint_proper(nullptr, "printf");
        SV *sv = Zorv_sv_newmortal();
        Zorv_do_sprintf(sv, (I32)(sp - mark), mark + 1);
        ok = Zorv_do_print(sv, fp);
        // On an autoflushed handle, data that was buffered but could not be flushed counts as a
        // failed print.
        if (ok && (IoFLAGS(io) & IOf_FLUSH) && Zorv_ZorvIO_flush(fp) == -1)
            ok = false;
    }
    // Starting from the original mark drops the handle, format and arguments together, whether or
    // not a handle was given.
    sp = extend_arg_stack(origmark, 1);
    *++sp = ok ? &ZV_sv_yes : &ZV_sv_undef;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_sysopen(void) {
    SV **sp = ZV_stack_sp;
    // The operands come off in reverse order, so the optional permissions are first. Without them
    // 0666 is used, which the process umask then narrows if a file is created.
    const int perm = S_maxarg() > 3 ? (int)S_iv(*sp--) : 0666;
    const int mode = (int)S_iv(*sp--);
    SV *name = *sp--;
    GV *gv = (GV *)*sp--;
    ZV_stack_sp = sp;
    STRLEN len;
    const char *path = Zorv_sv_2pv_flags(name, &len, SVopt_GET_MAGIC);
    if (!Zorv_do_openn(gv, path, (I32)len, true, mode, perm, nullptr, nullptr, 0))
        return S_push_result(sp, &ZV_sv_undef);
    IoLINES(GvIOp(gv)) = 0;
    return S_push_result(sp, &ZV_sv_yes);
}

// read, sysread and recv: the op type picks the call.
OP *Zorv_pp_sysread(void) {
    SV **sp = ZV_stack_sp;
    SV **mark = ZV_stack_base + pop_mark();
    const I32 type = ZV_op->op_type;
    GV *gv = (GV *)mark[1];
    IO *io = S_gv_io(gv);
    // recv has no tied method and goes on to the stream itself.
    if (type != OP_RECV) {
        if (MAGIC *mg = S_tied_mg(io)) {
            Zorv_tied_handle_method("READ", mark + 1, sp, io, mg, G_SCALAR);
            return ZV_op->op_next;
        }
    }
    // The stack pointer goes back to the mark now, so any result replaces all the operands. They
    // are still read through mark below.
    ZV_stack_sp = mark;
    if (!gv)
        return S_push_result(mark, &ZV_sv_undef);
    SV *bufsv = mark[2];
    if (!SvOK(bufsv))
        Zorv_sv_setpvn(bufsv, "", 0);
    IV length = S_iv(mark[3]);
    errno = 0;
    // The fourth operand is the optional buffer offset for read and sysread, but the flags for
    // recv.
    IV offset = mark + 4 <= sp ? S_iv(mark[4]) : 0;
    ZorvIO *fp = io ? IoIFP(io) : nullptr;
    if (!fp) {
        S_report_bad(gv, io);
        errno = EBADF;
        return S_push_result(mark, &ZV_sv_undef);
    }
    const bool fp_utf8 = ZorvIO_isutf8(fp);
    const bool in_bytes = S_in_bytes();
    const bool by_char = fp_utf8 && !in_bytes;
    STRLEN blen;
    Zorv_sv_pvn_force_flags(bufsv, &blen, SVopt_GET_MAGIC);
    bool buffer_utf8;
    if (by_char) {
        if (!SvUTF8(bufsv))
            Zorv_sv_utf8_upgrade_flags_grow(bufsv, 0, 0);
        SvFLAGS(bufsv) |= SVf_UTF8;
        buffer_utf8 = true;
    } else {
        buffer_utf8 = SvUTF8(bufsv) && !in_bytes;
    }
    if (length < 0)
        Zorv_croak("Negative length");

    if (type == OP_RECV) {
        char *buffer = Zorv_sv_grow(bufsv, (STRLEN)length + 1);
        char namebuf[1024];
        socklen_t namelen = sizeof namebuf;
        const SSize_t count = recvfrom(Zorv_ZorvIO_fileno(fp), buffer, (size_t)length,
                                       (int)offset, (struct sockaddr *)namebuf, &namelen);
        if (count < 0)
            return S_push_result(mark, &ZV_sv_undef);
        S_end_string(bufsv, (STRLEN)count);
        if (fp_utf8)
            SvFLAGS(bufsv) |= SVf_UTF8;
        set_magic(bufsv);
        S_taint_read(io, bufsv);
        // The system reports the full length of the sender's address even if it did not fit, so it
        // is cut to what the buffer holds. That address, not the byte count, is the result of
        // recv.
        if (namelen > sizeof namebuf)
            namelen = sizeof namebuf;
        return S_push_result(mark, Zorv_sv_2mortal(Zorv_newSVpvn(namebuf, namelen)));
    }

    blen = SvCUR(bufsv);
    const STRLEN clen = buffer_utf8 ? Zorv_sv_len_utf8(bufsv) : blen;
    // A negative offset counts back from the end: with 5 characters, -2 becomes 3, and -6 croaks.
    if (offset < 0) {
        if (offset < -(IV)clen)
            Zorv_croak("Offset outside string");
        offset += (IV)clen;
    }
    STRLEN boffset = (STRLEN)offset;
    if (buffer_utf8) {
        // Past the end, each missing character is one NUL byte. With one 2-byte character in the
        // buffer, offset 3 gives 3 - 1 + 2 = 4, so bytes 2 and 3 are padding.
        if ((STRLEN)offset > clen)
            boffset = (STRLEN)offset - clen + blen;
        else
            boffset = Zorv_sv_pos_u2b_flags(bufsv, (STRLEN)offset, nullptr, 0);
    }

    // A UTF-8 buffer read from a byte stream: the bytes land in a scratch value and
    // are appended as characters.
    const bool via_tmp = buffer_utf8 && !fp_utf8;
    SV *tmp = nullptr;
    STRLEN want = (STRLEN)length;
    const STRLEN wanted_chars = (STRLEN)length;
    STRLEN chars = 0;
    STRLEN scan = boffset; // first byte not yet counted as a whole character
    SSize_t count;
    // Only character reads repeat. Asked for two characters from a 2-byte one and a 3-byte one,
    // the first pass takes 2 bytes and completes one character. The second asks for 1 byte and
    // finds 2 missing; the third takes those 2, and the count reaches two.
    for (;;) {
        char *buffer = S_grow_for_read(bufsv, boffset, want);
        SV *target = bufsv;
        STRLEN at = boffset;
        if (via_tmp) {
            // The buffer is cut at the offset, after any padding, so the scratch value can later
            // be appended at the right place.
            S_end_string(bufsv, boffset);
            SvFLAGS(bufsv) |= SVf_UTF8;
            tmp = Zorv_sv_newmortal();
            buffer = Zorv_sv_grow(tmp, want + 1);
            target = tmp;
            at = 0;
        }
        count = S_read_bytes(fp, buffer + at, want);
        if (count < 0) {
            if (IoTYPE(io) == '>' && Zorv_ckwarn(ZORV_WARN_IO))
                Zorv_report_evil_fh(gv, io, S_REPORT_OUTPUT_ONLY);
            return S_push_result(mark, &ZV_sv_undef);
        }
        const STRLEN end = at + (STRLEN)count;
        S_end_string(target, end);
        if (!by_char)
            break;
        // Count whole characters; one cut short by the read asks for its missing bytes.
        const U8 *s = (const U8 *)SvPVX_const(bufsv);
        STRLEN missing = 0;
        while (scan < end) {
            const STRLEN skip = ZV_utf8skip[s[scan]];
            if (scan + skip > end) {
                missing = scan + skip - end;
                break;
            }
            scan += skip;
            chars++;
        }
        // The new bytes go after the partial character, while scan stays on its first byte so that
        // it is counted once it is whole. At end of file the count is zero, so the loop stops with
        // the partial bytes kept but uncounted.
        if (missing && count > 0) {
            want = missing;
            boffset = end;
            continue;
        }
        // Each character needs at least one byte, so asking for as many bytes as characters remain
        // cannot read past the request. A short read ends the loop rather than waiting for more.
        if (chars < wanted_chars && (STRLEN)count == want && count > 0) {
            want = wanted_chars - chars;
            boffset = end;
            continue;
        }
        count = (SSize_t)chars;
        SvFLAGS(bufsv) |= SVf_UTF8;
        break;
    }
    if (via_tmp)
        Zorv_sv_catsv_flags(bufsv, tmp, 0);
    set_magic(bufsv);
    S_taint_read(io, bufsv);
    return S_push_iv(mark, count);
}

// syswrite and send: the op type picks the call.
OP *Zorv_pp_send(void) {
    SV **sp = ZV_stack_sp;
    SV **mark = ZV_stack_base + pop_mark();
    const I32 type = ZV_op->op_type;
    GV *gv = (GV *)mark[1];
    IO *io = S_gv_io(gv);
    if (type == OP_SYSWRITE) {
        if (MAGIC *mg = S_tied_mg(io)) {
            // The WRITE method is given an explicit length even when the program passed only a
            // buffer; here it is the byte length of the string.
            if (sp - mark == 2) {
                STRLEN len;
                Zorv_sv_2pv_flags(mark[2], &len, SVopt_GET_MAGIC);
                sp = extend_arg_stack(sp, 1);
                *++sp = Zorv_sv_2mortal(Zorv_newSViv((IV)len));
            }
            Zorv_tied_handle_method("WRITE", mark + 1, sp, io, mg, G_SCALAR);
            return ZV_op->op_next;
        }
    }
    // As in Zorv_pp_sysread, results replace all the operands, which stay readable through mark.
    ZV_stack_sp = mark;
    if (!gv)
        return S_push_result(mark, &ZV_sv_undef);
    SV *bufsv = mark[2];
    errno = 0;
    ZorvIO *fp = io ? IoIFP(io) : nullptr;
    if (!fp || IoTYPE(io) == '<') {
        if (fp) {
            if (Zorv_ckwarn(ZORV_WARN_IO))
                Zorv_report_evil_fh(gv, io, S_REPORT_INPUT_ONLY);
        } else
            S_report_bad(gv, io);
        errno = EBADF;
        return S_push_result(mark, &ZV_sv_undef);
    }

    STRLEN blen;
    const char *buffer = Zorv_sv_2pv_flags(bufsv, &blen, SVopt_GET_MAGIC);
    // A value with get magic or overloading may give a different string each time it is asked, so
    // lengths and positions for it are worked out from the bytes already fetched.
    const bool plain = !SvGMAGICAL(bufsv) && !sv_is_overloaded_ref(bufsv);
    U8 *tmpbuf = nullptr;
    bool doing_utf8;
    if (ZorvIO_isutf8(fp)) {
        // The handle expects UTF-8, so a byte string is converted into a copy and blen becomes the
        // length of that copy.
        if (!SvUTF8(bufsv)) {
            tmpbuf = Zorv_bytes_to_utf8((const U8 *)buffer, &blen);
            buffer = (const char *)tmpbuf;
        }
        doing_utf8 = true;
    } else if (SvUTF8(bufsv) && !S_in_bytes()) {
        bool still_utf8 = true;
        // A byte handle needs one byte per character, so the string is converted down; a character
        // above 255 leaves still_utf8 set and croaks. If the same pointer comes back, no copy was
        // made and there is nothing to free.
        U8 *bytes = Zorv_bytes_from_utf8((const U8 *)buffer, &blen, &still_utf8);
        if (still_utf8)
            Zorv_croak("Wide character in %s", ZV_op_desc[type]);
        if ((const char *)bytes != buffer) {
            tmpbuf = bytes;
            buffer = (const char *)bytes;
        }
        doing_utf8 = false;
    } else {
        doing_utf8 = false;
    }
    if (tmpbuf) {
        // The operands below may run program code: the copy is freed on any exit.
        Zorv_push_scope();
        Zorv_save_freepv((char *)tmpbuf);
    }

    SSize_t retval;
    const int fd = Zorv_ZorvIO_fileno(fp);
    if (type == OP_SYSWRITE) {
        STRLEN clen = blen;
        if (doing_utf8)
            clen = tmpbuf || !plain ? Zorv_utf8_length((const U8 *)buffer, (const U8 *)buffer + blen)
                                    : Zorv_sv_len_utf8(bufsv);
        IV length = (IV)clen;
        // Length and offset are in characters on a UTF-8 handle and in bytes otherwise; without
        // them the whole string is written.
        if (mark + 3 <= sp) {
            length = S_iv(mark[3]);
            if (length < 0)
                Zorv_croak("Negative length");
        }
        IV offset = 0;
        if (mark + 4 <= sp) {
            offset = S_iv(mark[4]);
            if (offset < 0) {
                if (offset < -(IV)clen)
                    Zorv_croak("Offset outside string");
                offset += (IV)clen;
            } else if ((STRLEN)offset > clen) {
                Zorv_croak("Offset outside string");
            }
        }
        // A length that runs past the end is shortened, not refused. With 3 characters, offset -2
        // becomes 1, and a length of 5 becomes 2.
        if ((STRLEN)length > clen - (STRLEN)offset)
            length = (IV)(clen - (STRLEN)offset);
        STRLEN bstart = (STRLEN)offset;
        STRLEN bcount = (STRLEN)length;
        // Characters now become bytes. For a 2-byte, a 3-byte and a 1-byte character, offset 1 and
        // length 2 give a start of 2 and a count of 4. The value's own position lookup is used
        // only if it still holds the fetched buffer; otherwise the bytes are walked.
        if (doing_utf8) {
            if (!tmpbuf && plain && SvPOK(bufsv) && SvPVX_const(bufsv) == buffer) {
                bstart = Zorv_sv_pos_u2b_flags(bufsv, (STRLEN)offset, &bcount, 0);
            } else {
                const U8 *first = Zorv_utf8_hop((const U8 *)buffer, (I32)offset);
                const U8 *last = Zorv_utf8_hop(first, (I32)length);
                bstart = (STRLEN)(first - (const U8 *)buffer);
                bcount = (STRLEN)(last - first);
            }
        }
        retval = write(fd, buffer + bstart, bcount);
        // The system counts bytes, but the program gave characters, so the part that was written
        // is counted again in characters.
        if (retval >= 0 && doing_utf8)
            retval = (SSize_t)Zorv_utf8_length((const U8 *)buffer + bstart,
                                               (const U8 *)buffer + bstart + retval);
    } else {
        const int flags = (int)S_iv(mark[3]);
        // With a fourth operand the message goes to that packed address; without one it goes to
        // the peer the socket is connected to.
        if (mark + 4 <= sp) {
            STRLEN alen;
            const char *addr = Zorv_sv_2pv_flags(mark[4], &alen, SVopt_GET_MAGIC);
            retval = sendto(fd, buffer, blen, flags, (const struct sockaddr *)addr,
                            (socklen_t)alen);
        } else {
            retval = send(fd, buffer, blen, flags);
        }
        if (retval >= 0 && doing_utf8)
            retval = (SSize_t)Zorv_utf8_length((const U8 *)buffer, (const U8 *)buffer + retval);
    }
    if (tmpbuf) {
        // Leaving the scope frees the converted copy and may disturb errno, so the error from the
        // write or send is kept across it.
        const int saved_errno = errno;
        Zorv_pop_scope();
        errno = saved_errno;
    }
    if (retval < 0)
        return S_push_result(mark, &ZV_sv_undef);
    return S_push_iv(mark, (IV)retval);
}

} // extern "C"
