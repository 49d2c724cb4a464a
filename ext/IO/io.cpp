// The compiled half of IO: what the handle classes cannot do through the
// built-in ops — blocking mode, a byte pushed back, the error state, flush
// and sync, opaque positions, anonymous temporary files, poll and the
// out-of-band mark — with the poll and buffering constants.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "zorv/xs_args.h"

namespace {

// Each native sub takes its handle from the argument stack, picks the input stream (IoIFP) or
// output stream (IoOFP) behind it and makes one call on that stream or its descriptor. Where a
// handle has no stream, most subs set errno and answer with their failure value instead of dying.
// Results leave in two forms: S_status turns -1 into undef and 0 into a true zero, while S_integer
// hands the number over unchanged. boot_IO registers the subs under their package names and
// defines the poll, buffering and seek constants.
SV *S_arg(const Args &a, I32 i) {
    return ZV_stack_base[a.ax + i];
}

// The result of a call that gives -1 for failure: undef, "0 but true" for 0,
// else the number.
SV *S_status(IV rc) {
    // A new mortal starts as undef, so -1 needs no branch of its own. The string "0 but true" is
    // true as a condition and still counts as 0 in arithmetic, so success with 0 differs from
    // failure.
    SV *sv = Zorv_sv_newmortal();
    if (rc == 0)
        Zorv_sv_setpvn(sv, "0 but true", 10);
    else if (rc != -1)
        Zorv_sv_setiv(sv, rc);
    return sv;
}

// An integer in the calling op's target, or a new mortal.
SV *S_integer(IV iv) {
    // Here -1 stays the number -1 and 0 stays false, so callers compare values rather than test
    // for undef.
    SV *sv = xs_target();
    Zorv_sv_setiv(sv, iv);
    set_magic(sv);
    return sv;
}

// A block of 0 asks for non-blocking mode, a positive one for blocking mode, and a negative one
// only reads the mode. The result is the mode before the call, 1 for blocking and 0 for
// non-blocking, or -1 with errno set.
int S_blocking(ZorvIO *f, int block) {
    if (!f) {
        errno = EBADF;
        return -1;
    }
    const int fd = Zorv_ZorvIO_fileno(f);
    const int mode = fcntl(fd, F_GETFL);
    if (mode < 0)
        return mode;
    const int old = (mode & (O_NONBLOCK | O_NDELAY)) ? 0 : 1;
    // Starting from the current flags keeps unrelated ones such as O_APPEND. O_NDELAY is cleared
    // before O_NONBLOCK is set, because on platforms where both are the same bit the other order
    // would clear it again.
    int next = mode;
    if (block == 0)
        next = (mode & ~O_NDELAY) | O_NONBLOCK;
    else if (block > 0)
        next = mode & ~(O_NDELAY | O_NONBLOCK);
    // A query, or a request for the mode already in force, needs no second system call.
    if (next != mode) {
        const int rc = fcntl(fd, F_SETFL, next);
        if (rc < 0)
            return rc;
    }
    return old;
}

} // namespace

extern "C" {

void XS_IO__Seekable_getpos(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "handle");
    ZorvIO *f = IoIFP(Zorv_sv_2io(S_arg(a, 0)));
    if (!f) {
        errno = EINVAL;
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    SV *pos = Zorv_sv_newmortal();
    // The position is written into pos by the stream layer and is meant only for setpos; a nonzero
    // return gives undef instead.
    xs_return1(a, ZorvIO_getpos(f, pos) == 0 ? pos : &ZV_sv_undef);
}

void XS_IO__Seekable_setpos(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "handle, pos");
    ZorvIO *f = IoIFP(Zorv_sv_2io(S_arg(a, 0)));
    // Starting at -1 makes a handle without a stream come out as undef, while a successful move,
    // 0, comes out as "0 but true".
    int rc = -1;
    if (f)
        rc = ZorvIO_setpos(f, S_arg(a, 1));
    else
        errno = EINVAL;
    xs_return1(a, S_status(rc));
}

void XS_IO__File_new_tmpfile(CV *cv) {
    const Args a = xs_args(cv, 0, 1, "packname = \"IO::File\"");
    const char *pack = a.items ? Zorv_sv_2pv_flags(S_arg(a, 0), nullptr, SVopt_GET_MAGIC)
                               : "IO::File";
    ZorvIO *f = ZorvIO_tmpfile();
    GV *gv = Zorv_newGVgen(pack);
    // This reference keeps the glob alive when its package entry is deleted below; without it the
    // delete could free the glob before it is opened.
    SvREFCNT_inc((SV *)gv);
    // Anonymous: no name in the package keeps it.
    if (GvSTASH(gv))
        Zorv_hv_delete(GvSTASH(gv), GvNAME(gv), (I32)GvNAMELEN(gv), G_DISCARD);
    SV *result = &ZV_sv_undef;
    // A null f means that no temporary file could be made; the test stops there and the result
    // stays undef. The 3 is the length of the mode string.
    if (f && Zorv_do_openn(gv, "+>&", 3, 0, 0, 0, f, nullptr, 0)) {
        result = Zorv_sv_2mortal(Zorv_newRV((SV *)gv));
        Zorv_sv_bless(result, Zorv_gv_stashpv(pack, GV_ADD));
    }
    // Pairs with the SvREFCNT_inc above on success and failure alike, so after a success the
    // returned reference is what keeps the glob.
    SvREFCNT_dec((SV *)gv);
    xs_return1(a, result);
}

// After the timeout come pairs of descriptor and events. The answers go back into those same
// arguments, with the returned events replacing the requested ones.
void XS_IO__Poll__poll(CV *cv) {
    const Args a = xs_args(cv, 1, -1, "timeout, ...");
    const int timeout = (int)Zorv_sv_2iv_flags(S_arg(a, 0), SVopt_GET_MAGIC);
    // Five arguments give (5 - 1) / 2 = 2 pairs. A last descriptor without events is dropped, and
    // a timeout alone gives 0 pairs, so poll just waits.
    const int n = (a.items - 1) / 2;
    // The pollfd array lives in a mortal's buffer, so it is released even if converting an
    // argument dies.
    SV *scratch = Zorv_sv_2mortal(Zorv_newSV((STRLEN)n * sizeof(struct pollfd)));
    struct pollfd *fds = (struct pollfd *)SvPVX(scratch);
    for (int i = 0; i < n; i++) {
        fds[i].fd = (int)Zorv_sv_2iv_flags(S_arg(a, 2 * i + 1), SVopt_GET_MAGIC);
        fds[i].events = (short)Zorv_sv_2iv_flags(S_arg(a, 2 * i + 2), SVopt_GET_MAGIC);
        fds[i].revents = 0;
    }
    const int rc = poll(fds, (nfds_t)n, timeout);
    // A failed poll leaves the caller's arguments as they were. A timeout, 0, still writes back
    // revents, which are then all zero.
    if (rc >= 0) {
        for (int i = 0; i < n; i++) {
            Zorv_sv_setiv(S_arg(a, 2 * i + 1), fds[i].fd);
            // revents is a signed short; the cast keeps a set top bit from reading as negative, so
            // 0x8000 gives 32768 and not -32768.
            Zorv_sv_setiv(S_arg(a, 2 * i + 2), (U16)fds[i].revents);
        }
    }
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(rc)));
}

void XS_IO__Handle_blocking(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "handle, blk=-1");
    ZorvIO *f = IoIFP(Zorv_sv_2io(S_arg(a, 0)));
    // The value -1 stands for an absent argument. One that is given becomes 0 or 1, so passing -1
    // explicitly asks for blocking mode.
    int block = -1;
    if (a.items > 1)
        block = Zorv_sv_2iv_flags(S_arg(a, 1), SVopt_GET_MAGIC) ? 1 : 0;
    const int rc = S_blocking(f, block);
    // Non-blocking gives a plain 0, which is false but defined, so failure has to be told by
    // definedness.
    xs_return1(a, rc < 0 ? &ZV_sv_undef : Zorv_sv_2mortal(Zorv_newSViv(rc)));
}

void XS_IO__Handle_ungetc(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "handle, c");
    ZorvIO *f = IoIFP(Zorv_sv_2io(S_arg(a, 0)));
    const int c = (int)Zorv_sv_2iv_flags(S_arg(a, 1), SVopt_GET_MAGIC);
    int rc = -1;
    if (f)
        rc = ZorvIO_ungetc(f, c);
    else
        errno = EINVAL;
    xs_return1(a, S_integer(rc));
}

void XS_IO__Handle_error(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "handle");
    ZorvIO *f = IoIFP(Zorv_sv_2io(S_arg(a, 0)));
    // A handle without a stream answers -1, which is true, so it counts as being in error.
    int rc = -1;
    if (f)
        rc = Zorv_ZorvIO_error(f);
    else
        errno = EINVAL;
    xs_return1(a, S_integer(rc));
}

void XS_IO__Handle_clearerr(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "handle");
    ZorvIO *f = IoIFP(Zorv_sv_2io(S_arg(a, 0)));
    int rc = -1;
    if (f) {
        Zorv_ZorvIO_clearerr(f);
        // The clearing call yields no status, so having a stream is what counts as success.
        rc = 0;
    } else {
        errno = EINVAL;
    }
    xs_return1(a, S_integer(rc));
}

void XS_IO__Handle_untaint(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "handle");
    IO *io = Zorv_sv_2io(S_arg(a, 0));
    int rc = -1;
    if (io) {
        // The flag belongs to the IO object and not to a stream, so no open stream is needed.
        IoFLAGS(io) |= IOf_UNTAINT;
        rc = 0;
    } else {
        errno = EINVAL;
    }
    xs_return1(a, S_integer(rc));
}

void XS_IO__Handle_flush(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "handle");
    // Flushing concerns the output side, so a handle with only an input stream gets undef and
    // EINVAL.
    ZorvIO *f = IoOFP(Zorv_sv_2io(S_arg(a, 0)));
    int rc = -1;
    if (f)
        rc = Zorv_ZorvIO_flush(f);
    else
        errno = EINVAL;
    xs_return1(a, S_status(rc));
}

void XS_IO__Handle_setbuf(CV *cv) {
    const Args a = xs_args(cv, 1, -1, "handle, ...");
    // Only a handle with an output stream croaks; without one the sub returns an empty list.
    if (IoOFP(Zorv_sv_2io(S_arg(a, 0))))
        Zorv_croak("%s not implemented on this architecture", "IO::Handle::setbuf");
    xs_return0(a);
}

void XS_IO__Handle_setvbuf(CV *cv) {
    const Args a = xs_args();
    (void)cv;
    // The arguments are counted by hand, so a wrong count gets the usage message; the right count
    // also ends in a croak.
    if (a.items != 4)
        Zorv_croak("Usage: IO::Handle::setvbuf(handle, buf, type, size)");
    Zorv_croak("%s not implemented on this architecture", "IO::Handle::setvbuf");
}

void XS_IO__Handle_sync(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "handle");
    ZorvIO *f = IoOFP(Zorv_sv_2io(S_arg(a, 0)));
    int rc = -1;
    // fsync covers what the kernel already holds. Data still in the stream's buffer has to be
    // flushed first.
    if (f)
        rc = fsync(Zorv_ZorvIO_fileno(f));
    else
        errno = EINVAL;
    xs_return1(a, S_status(rc));
}

void XS_IO__Socket_sockatmark(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sock");
    ZorvIO *f = IoIFP(Zorv_sv_2io(S_arg(a, 0)));
    const int fd = f ? Zorv_ZorvIO_fileno(f) : -1;
    // Without a stream the descriptor is -1, and the system call itself fails and sets errno. Away
    // from the mark the result is "0 but true", at the mark 1, so the number has to be compared.
    xs_return1(a, S_status(sockatmark(fd)));
}

void boot_IO(CV *cv) {
    (void)cv;
    // The index returned here is needed by Zorv_xs_boot_epilog, so registration happens between
    // the two calls.
    const I32 ax = Zorv_xs_boot_begin("1.25_02");
    Zorv_newXS("IO::Seekable::getpos", XS_IO__Seekable_getpos, "IO");
    Zorv_newXS("IO::Seekable::setpos", XS_IO__Seekable_setpos, "IO");
    Zorv_newXS("IO::File::new_tmpfile", XS_IO__File_new_tmpfile, "IO");
    Zorv_newXS("IO::Poll::_poll", XS_IO__Poll__poll, "IO");
    Zorv_newXS_flags("IO::Handle::blocking", XS_IO__Handle_blocking, "IO", "$;$", 0);
    Zorv_newXS("IO::Handle::ungetc", XS_IO__Handle_ungetc, "IO");
    Zorv_newXS("IO::Handle::error", XS_IO__Handle_error, "IO");
    Zorv_newXS("IO::Handle::clearerr", XS_IO__Handle_clearerr, "IO");
    Zorv_newXS("IO::Handle::untaint", XS_IO__Handle_untaint, "IO");
    Zorv_newXS("IO::Handle::flush", XS_IO__Handle_flush, "IO");
    Zorv_newXS("IO::Handle::setbuf", XS_IO__Handle_setbuf, "IO");
    Zorv_newXS("IO::Handle::setvbuf", XS_IO__Handle_setvbuf, "IO");
    Zorv_newXS("IO::Handle::sync", XS_IO__Handle_sync, "IO");
    Zorv_newXS_flags("IO::Socket::sockatmark", XS_IO__Socket_sockatmark, "IO", "$", 0);

    HV *poll = Zorv_gv_stashpvn("IO::Poll", 8, GV_ADD);
    // The names are those seen by the program. POLLNORM is a second name for the value of
    // POLLRDNORM.
    const struct {
        const char *name;
        IV value;
    } poll_bits[] = {{"POLLIN", POLLIN},         {"POLLPRI", POLLPRI},
                     {"POLLOUT", POLLOUT},       {"POLLRDNORM", POLLRDNORM},
                     {"POLLWRNORM", POLLWRNORM}, {"POLLRDBAND", POLLRDBAND},
                     {"POLLWRBAND", POLLWRBAND}, {"POLLNORM", POLLRDNORM},
                     {"POLLERR", POLLERR},       {"POLLHUP", POLLHUP},
                     {"POLLNVAL", POLLNVAL}};
    for (const auto &c : poll_bits)
        Zorv_newCONSTSUB(poll, c.name, Zorv_newSViv(c.value));
    HV *handle = Zorv_gv_stashpvn("IO::Handle", 10, GV_ADD);
    Zorv_newCONSTSUB(handle, "_IOFBF", Zorv_newSViv(_IOFBF));
    Zorv_newCONSTSUB(handle, "_IOLBF", Zorv_newSViv(_IOLBF));
    Zorv_newCONSTSUB(handle, "_IONBF", Zorv_newSViv(_IONBF));
    Zorv_newCONSTSUB(handle, "SEEK_SET", Zorv_newSViv(SEEK_SET));
    Zorv_newCONSTSUB(handle, "SEEK_CUR", Zorv_newSViv(SEEK_CUR));
    Zorv_newCONSTSUB(handle, "SEEK_END", Zorv_newSViv(SEEK_END));
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
