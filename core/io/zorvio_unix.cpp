// The unix layer: a file descriptor and the system calls on it.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "zorv/zorv.h"

namespace {

// Does a layer's input and output straight on read, write, lseek and close. Opening, pushing or
// duplicating a layer goes through ZorvIOUnix_setfd, which stores the descriptor and counts one
// more holder of that number; ZorvIOUnix_close gives the share back and closes the descriptor once
// no holder remains. End of file and errors are kept in the layer's flag word, which decides
// whether a later read reaches the system at all.
inline ZorvIOUnix *S_self(ZorvIO *f) {
    return ZorvIOSelf(f, ZorvIOUnix);
}

// An interrupted call is retried once the deferred handlers have run.
inline void S_interrupted() {
    if (ZV_sig_pending)
        Zorv_despatch_signals();
}

} // namespace

extern "C" {

// Parses one optional 'I' or '#', a letter, an optional '+' and an optional 'b' or 't'; anything
// left over fails with -1 and EINVAL. "r+b" gives O_RDWR and "w" gives O_CREAT | O_TRUNC |
// O_WRONLY, while "rw" fails on its second letter.
int ZorvIOUnix_oflags(const char *mode) {
    if (*mode == 'I' || *mode == '#')
        mode++;
    int oflags;
    switch (*mode) {
    case 'r':
        oflags = O_RDONLY;
        if (mode[1] == '+') {
            oflags = O_RDWR;
            mode++;
        }
        break;
    case 'w':
        oflags = O_CREAT | O_TRUNC;
        if (mode[1] == '+') {
            oflags |= O_RDWR;
            mode++;
        } else {
            oflags |= O_WRONLY;
        }
        break;
    case 'a':
        oflags = O_CREAT | O_APPEND;
        if (mode[1] == '+') {
            oflags |= O_RDWR;
            mode++;
        } else {
            oflags |= O_WRONLY;
        }
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    // Passes the last character taken: the letter itself, or the '+' that a case above stepped
    // onto.
    mode++;
    if (*mode == 'b' || *mode == 't')
        mode++;
    if (*mode) {
        errno = EINVAL;
        return -1;
    }
    return oflags;
}

// The buffer needs room for three bytes. O_RDWR | O_APPEND writes "a+" and returns '+'; O_TRUNC is
// not looked at, so O_RDWR | O_TRUNC comes out as "r+".
char ZorvIO_intmode2str(int rawmode, char *mode, int *writing) {
    const int access = rawmode & O_ACCMODE;
    char *s = mode;
    char type;
    if (access == O_RDONLY) {
        *s++ = 'r';
        type = '<';
    } else if (access == O_WRONLY) {
        *s++ = (rawmode & O_APPEND) ? 'a' : 'w';
        type = '>';
    } else {
        *s++ = (rawmode & O_APPEND) ? 'a' : 'r';
        *s++ = '+';
        type = '+';
    }
    *s = '\0';
    if (writing)
        *writing = access != O_RDONLY;
    return type;
}

// The count only goes up here and ZorvIOUnix_close takes it back, so call this just when the layer
// really becomes a holder of fd.
void ZorvIOUnix_setfd(ZorvIO *f, int fd, int imode) {
    ZorvIOUnix *u = S_self(f);
    u->fd = fd;
    u->open_flags = imode;
    ZorvIOUnix_refcnt_inc(fd);
}

// Above another layer this one adopts the same descriptor number and counts itself as a holder. A
// null mode leaves open_flags at -1.
IV ZorvIOUnix_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab) {
    const IV code = ZorvIOBase_pushed(f, mode, arg, tab);
    ZorvIO *below = ZorvIONext(f);
    if (code == 0 && *below) {
        // This layer never calls down, so output waiting beneath must go now.
        Zorv_ZorvIO_flush(below);
        ZorvIOUnix_setfd(f, Zorv_ZorvIO_fileno(below), mode ? ZorvIOUnix_oflags(mode) : -1);
    }
    (*f)->flags |= ZORVIO_F_OPEN;
    return code;
}

ZorvIO *ZorvIOUnix_open(ZorvIO_funcs *self, ZorvIO_list *layers, IV n, const char *mode, int fd,
                        int imode, int perm, ZorvIO *f, int narg, SV **args) {
    // A handle being reopened is closed while it still records its old descriptor; storing the new
    // one first would lose the old number and its share of the count.
    if (ZorvIOValid(f) && ((*f)->flags & ZORVIO_F_OPEN))
        (*f)->funcs->Close(f);
    if (narg > 0) {
        // After '#' the caller's numeric imode and perm are used as given. Otherwise both are set
        // here, and the process umask cuts down the 0666.
        if (*mode == '#') {
            mode++;
        } else {
            imode = ZorvIOUnix_oflags(mode);
            perm = 0666;
        }
        if (imode != -1) {
            STRLEN len;
            const char *path = Zorv_sv_2pv_flags(args[0], &len, SVopt_GET_MAGIC);
            fd = open(path, imode, perm);
        }
    }
    if (fd < 0)
        return nullptr;
    // ZorvIOUnix_oflags skipped the 'I' in its own copy of the pointer only; left here, it would
    // hide the 'a' tested below.
    if (*mode == 'I')
        mode++;
    if (!f)
        f = ZorvIO_allocate();
    if (!ZorvIOValid(f)) {
        if (!ZorvIO_push(f, self, mode, ZorvIO_arg_fetch(layers, n))) {
            // The descriptor was opened here and nobody else holds it.
            if (narg > 0)
                close(fd);
            return nullptr;
        }
    }
    ZorvIOUnix_setfd(f, fd, imode);
    (*f)->flags |= ZORVIO_F_OPEN;
    // O_APPEND moves the offset only when writing, so without this seek a tell before the first
    // write would not report the end. A pipe cannot seek, and the open still succeeds.
    if (*mode == 'a')
        ZorvIOUnix_seek(f, 0, SEEK_END);
    return f;
}

IV ZorvIOUnix_fileno(ZorvIO *f) {
    return S_self(f)->fd;
}

// With flags & 2 the copy gets its own descriptor from dup, which must be closed again if the base
// copy fails. Otherwise both layers share one number, and setfd counts the second holder.
ZorvIO *ZorvIOUnix_dup(ZorvIO *f, ZorvIO *o, CLONE_PARAMS *param, int flags) {
    const ZorvIOUnix *os = S_self(o);
    int fd = os->fd;
    if (flags & 2) {
        fd = dup(fd);
        if (fd < 0)
            return nullptr;
    }
    f = ZorvIOBase_dup(f, o, param, flags);
    if (!f) {
        if (flags & 2)
            close(fd);
        return nullptr;
    }
    ZorvIOUnix_setfd(f, fd, os->open_flags);
    return f;
}

SSize_t ZorvIOUnix_read(ZorvIO *f, void *vbuf, Size_t count) {
    ZorvIOUnix *u = S_self(f);
    // End of file and error are sticky: once either flag is set, reads return 0 without a system
    // call until it is cleared.
    if ((u->base.flags & (ZORVIO_F_CANREAD | ZORVIO_F_EOF | ZORVIO_F_ERROR)) != ZORVIO_F_CANREAD)
        return 0;
    for (;;) {
        const SSize_t len = read(u->fd, vbuf, count);
        if (len >= 0 || errno != EINTR) {
            if (len < 0) {
                if (errno != EAGAIN)
                    u->base.flags |= ZORVIO_F_ERROR;
            } else if (len == 0 && count != 0) {
                // A request for zero bytes also returns 0, which is why count is tested before
                // this is taken as the end.
                u->base.flags |= ZORVIO_F_EOF;
                errno = 0;
            }
            return len;
        }
        S_interrupted();
    }
}

// May write less than count; the short length goes back to the caller, and only an interrupted
// call is repeated. EAGAIN returns -1 but does not mark the layer as failed.
SSize_t ZorvIOUnix_write(ZorvIO *f, const void *vbuf, Size_t count) {
    ZorvIOUnix *u = S_self(f);
    for (;;) {
        const SSize_t len = write(u->fd, vbuf, count);
        if (len >= 0 || errno != EINTR) {
            if (len < 0 && errno != EAGAIN)
                u->base.flags |= ZORVIO_F_ERROR;
            return len;
        }
        S_interrupted();
    }
}

IV ZorvIOUnix_seek(ZorvIO *f, Off_t offset, int whence) {
    ZorvIOUnix *u = S_self(f);
    if (lseek(u->fd, offset, whence) == (off_t)-1)
        return -1;
    // There may be data at the new position, and ZorvIOUnix_read refuses while this flag is set.
    u->base.flags &= ~ZORVIO_F_EOF;
    return 0;
}

Off_t ZorvIOUnix_tell(ZorvIO *f) {
    return lseek(S_self(f)->fd, 0, SEEK_CUR);
}

IV ZorvIOUnix_close(ZorvIO *f) {
    ZorvIOUnix *u = S_self(f);
    // A second close must stop before the count is touched, or it would take away another holder's
    // share.
    if (!(u->base.flags & ZORVIO_F_OPEN)) {
        errno = EBADF;
        return -1;
    }
    // Another layer still uses this number, so only this one is marked closed.
    if (ZorvIOUnix_refcnt_dec(u->fd) > 0) {
        u->base.flags &= ~ZORVIO_F_OPEN;
        return 0;
    }
    while (close(u->fd) != 0) {
        if (errno != EINTR)
            return -1;
        S_interrupted();
    }
    u->base.flags &= ~ZORVIO_F_OPEN;
    return 0;
}

// This layer has no buffer: the buffer slots are null and Flush has nothing to do but succeed.
ZorvIO_funcs ZorvIO_unix = {
    .fsize = sizeof(ZorvIO_funcs),
    .name = "unix",
    .size = sizeof(ZorvIOUnix),
    .kind = ZORVIO_K_RAW,
    .Pushed = ZorvIOUnix_pushed,
    .Popped = ZorvIOBase_popped,
    .Open = ZorvIOUnix_open,
    .Binmode = ZorvIOBase_binmode,
    .Getarg = nullptr,
    .Fileno = ZorvIOUnix_fileno,
    .Dup = ZorvIOUnix_dup,
    .Read = ZorvIOUnix_read,
    .Unread = ZorvIOBase_unread,
    .Write = ZorvIOUnix_write,
    .Seek = ZorvIOUnix_seek,
    .Tell = ZorvIOUnix_tell,
    .Close = ZorvIOUnix_close,
    .Flush = ZorvIOBase_noop_ok,
    .Fill = ZorvIOBase_noop_fail,
    .Eof = ZorvIOBase_eof,
    .Error = ZorvIOBase_error,
    .Clearerr = ZorvIOBase_clearerr,
    .Setlinebuf = ZorvIOBase_setlinebuf,
    .Get_base = nullptr,
    .Get_bufsiz = nullptr,
    .Get_ptr = nullptr,
    .Get_cnt = nullptr,
    .Set_ptrcnt = nullptr,
};

} // extern "C"
