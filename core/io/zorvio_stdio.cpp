// The stdio layer: a handle on one of the system library's buffered streams,
// every operation forwarded to the stream; and the exchange of handles with
// code that works on such streams (import, export, find, release).
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "zorv/zorv.h"

namespace {

// On a stream that finding exported: the descriptor count it uses is the one of
// the layers beneath (which it never closes), so releasing it drops none.
constexpr U32 S_F_BORROWED = 0x1u;
// On a stream stacked over a handle's own layers (an export, or the copy of
// one): closing it closes them too, as they hold the descriptor as well.
constexpr U32 S_F_OVER_LAYERS = 0x2u;

inline ZorvIOStdio *S_self(ZorvIO *f) {
    return ZorvIOSelf(f, ZorvIOStdio);
}

// A layer whose stream is gone (closed, or a failed dup) must never reach the
// library with a null stream: some calls would act on every stream.
inline FILE *S_stream(ZorvIO *f) {
    FILE *s = S_self(f)->stream;
    if (!s)
        errno = EBADF;
    return s;
}

// Lets pending signal handlers run between two tries. errno is cleared afterwards so that a
// leftover EINTR cannot make the next try look interrupted.
inline void S_interrupted() {
    if (ZV_sig_pending)
        Zorv_despatch_signals();
    errno = 0;
}

// Gives the layer its stream and counts one user of the descriptor, which S_close_stream or
// ZorvIO_releaseFILE drops later. A stream without a descriptor is stored uncounted.
void S_hold(ZorvIO *f, FILE *stream) {
    S_self(f)->stream = stream;
    const int fd = fileno(stream);
    if (fd >= 0)
        ZorvIOUnix_refcnt_inc(fd);
}

// What closing does to the layer's own stream.
IV S_close_stream(ZorvIO *f) {
    ZorvIOStdio *self = S_self(f);
    FILE *s = self->stream;
    if (!s) {
        errno = EBADF;
        return -1;
    }
    const int fd = fileno(s);
    // The count is dropped first, and what remains decides. Above zero someone else still needs
    // the descriptor, which fclose would close.
    if (fd >= 0 && ZorvIOUnix_refcnt_dec(fd) > 0) {
        // The library's three standard streams stay open and attached to the layer while their
        // descriptor has other users; the output ones are only flushed.
        if (s == stdin)
            return 0;
        if (s == stdout || s == stderr)
            return Zorv_ZorvIO_flush(f);
        // Others still use the descriptor: close the stream but not it.
        Zorv_ZorvIO_flush(f);
        // A copy carries the open file across fclose. With fd 5 and a copy at 7, fclose closes 5,
        // dup2 puts the file back at 5, and 7 is closed.
        const int copy = dup(fd);
        const int result = fclose(s);
        self->stream = nullptr;
        if (copy >= 0) {
            dup2(copy, fd);
            close(copy);
        }
        return result;
    }
    // The last user closes stream and descriptor together. The pointer is cleared first, so a
    // later call meets the null test in S_stream.
    self->stream = nullptr;
    return fclose(s);
}

} // namespace

extern "C" {

// Copies at most 7 characters and a NUL, so tmode must have room for 8. A null mode gives an empty
// string.
char *ZorvIOStdio_mode(const char *mode, char *tmode) {
    char *s = tmode;
    if (mode)
        while (*mode && s < tmode + 7)
            *s++ = *mode++;
    *s = '\0';
    return tmode;
}

// With layers beneath, opens a stream on their descriptor. With none, the stream stays null and
// the caller supplies it through S_hold afterwards.
IV ZorvIOStdio_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab) {
    char tmode[8];
    ZorvIO *below = ZorvIONext(f);
    if (ZorvIOValid(below)) {
        if ((*below)->funcs == tab) {
            // Two stdio layers in a row would buffer twice. The new record is removed again and
            // the push still counts as a success, leaving the handle as it was.
            ZorvIO_pop(f);
            return 0;
        }
        const int fd = Zorv_ZorvIO_fileno(below);
        mode = ZorvIOStdio_mode(mode, tmode);
        FILE *stream = fd >= 0 ? fdopen(fd, mode) : nullptr;
        if (!stream)
            return -1;
        // No descriptor count is taken here, unlike in S_hold.
        S_self(f)->stream = stream;
        // This layer never calls down, so output waiting beneath must go now.
        Zorv_ZorvIO_flush(below);
    }
    return ZorvIOBase_pushed(f, mode, arg, tab);
}

// Serves three cases: a valid f is reopened on a new path, a path without a handle is opened, and
// otherwise a stream is made for the given descriptor. Each new stream is attached with S_hold
// only after its layer has been pushed.
ZorvIO *ZorvIOStdio_open(ZorvIO_funcs *self, ZorvIO_list *layers, IV n, const char *mode, int fd,
                         int imode, int perm, ZorvIO *f, int narg, SV **args) {
    char tmode[8];
    if (ZorvIOValid(f)) {
        if (narg < 1)
            return nullptr;
        const char *path = Zorv_sv_2pv_flags(args[0], nullptr, SVopt_GET_MAGIC);
        ZorvIOStdio *s = S_self(f);
        if (s->stream) {
            // The old descriptor has to be read and released before freopen, which closes it.
            const int old = fileno(s->stream);
            if (old >= 0)
                ZorvIOUnix_refcnt_dec(old);
        }
        FILE *stream = freopen(path, ZorvIOStdio_mode(mode, tmode), s->stream);
        // Stored even when null: freopen closes the old stream on failure as well, so the former
        // pointer must not remain.
        s->stream = stream;
        if (!stream)
            return nullptr;
        S_hold(f, stream);
        return f;
    }
    bool own_fd = false;
    if (narg > 0) {
        const char *path = Zorv_sv_2pv_flags(args[0], nullptr, SVopt_GET_MAGIC);
        // A leading '#' asks for open with the numeric imode and perm; the rest of the mode is
        // then used for the stream.
        if (*mode == '#') {
            mode++;
            fd = open(path, imode, perm);
            own_fd = true;
        } else {
            FILE *stream = fopen(path, mode);
            if (!stream)
                return nullptr;
            if (!f)
                f = ZorvIO_allocate();
            if (f && (f = ZorvIO_push(f, self, ZorvIOStdio_mode(mode, tmode),
                                      ZorvIO_arg_fetch(layers, n))) != nullptr) {
                S_hold(f, stream);
            } else {
                fclose(stream);
            }
            return f;
        }
    }
    if (fd < 0)
        return nullptr;
    FILE *stream = nullptr;
    if (*mode == 'I') {
        mode++;
        // A leading 'I' takes the library's ready-made streams and accepts only descriptors 0, 1
        // and 2; any other leaves stream null and fails below.
        stream = fd == 0 ? stdin : fd == 1 ? stdout : fd == 2 ? stderr : nullptr;
    } else {
        stream = fdopen(fd, ZorvIOStdio_mode(mode, tmode));
    }
    if (!stream) {
        if (own_fd)
            close(fd);
        return nullptr;
    }
    if (!f)
        f = ZorvIO_allocate();
    if (f && (f = ZorvIO_push(f, self, mode, ZorvIO_arg_fetch(layers, n))) != nullptr)
        S_hold(f, stream);
    else if (own_fd)
        fclose(stream);
    return f;
}

IV ZorvIOStdio_fileno(ZorvIO *f) {
    FILE *s = S_stream(f);
    return s ? fileno(s) : -1;
}

// Attaches a stream to the duplicated record. Flag bit 2 asks for a descriptor of its own; without
// it, or when the copy fails, the new stream shares the old descriptor and S_hold counts the
// additional user.
ZorvIO *ZorvIOStdio_dup(ZorvIO *f, ZorvIO *o, CLONE_PARAMS *param, int flags) {
    FILE *old = S_self(o)->stream;
    f = ZorvIOBase_dup(f, o, param, flags);
    if (f) {
        // Over duplicated layers the push has opened a stream on their descriptor.
        FILE *stream = S_self(f)->stream;
        if (stream) {
            (*f)->flags |= S_F_OVER_LAYERS;
        } else if (old) {
            char mode[8];
            ZorvIO_modestr(o, mode);
            int fd = fileno(old);
            if (flags & 2) {
                const int copy = dup(fd);
                if (copy >= 0) {
                    stream = fdopen(copy, mode);
                    if (!stream)
                        close(copy);
                }
            }
            if (!stream)
                stream = fdopen(fd, mode);
        }
        S_self(f)->stream = stream;
        if (stream)
            S_hold(f, stream);
    }
    return f;
}

// Returns the bytes read, 0 at end of file or -1 on error. Only a read that got nothing and was
// interrupted is tried again, so bytes already delivered are never lost to a retry.
SSize_t ZorvIOStdio_read(ZorvIO *f, void *vbuf, Size_t count) {
    FILE *s = S_stream(f);
    if (!s)
        return -1;
    for (;;) {
        SSize_t got;
        if (count == 1) {
            const int ch = fgetc(s);
            got = 0;
            if (ch != EOF) {
                *(STDCHAR *)vbuf = (STDCHAR)ch;
                got = 1;
            }
        } else {
            got = (SSize_t)fread(vbuf, 1, count, s);
        }
        // Both an error and the end of file give 0 bytes; ferror tells them apart.
        if (got == 0 && ferror(s))
            got = -1;
        if (got >= 0 || errno != EINTR)
            return got;
        // The stream keeps its error state: clear it, or the retry fails as well.
        clearerr(s);
        S_interrupted();
    }
}

SSize_t ZorvIOStdio_unread(ZorvIO *f, const void *vbuf, Size_t count) {
    if (count == 0)
        return 0;
    return ZorvIOBase_unread(f, vbuf, count);
}

// Makes one attempt: the result may be smaller than count, and -1 is returned only when there is
// no stream.
SSize_t ZorvIOStdio_write(ZorvIO *f, const void *vbuf, Size_t count) {
    FILE *s = S_stream(f);
    if (!s)
        return -1;
    return (SSize_t)fwrite(vbuf, 1, count, s);
}

IV ZorvIOStdio_seek(ZorvIO *f, Off_t offset, int whence) {
    FILE *s = S_stream(f);
    return s ? fseeko(s, offset, whence) : -1;
}

Off_t ZorvIOStdio_tell(ZorvIO *f) {
    FILE *s = S_stream(f);
    return s ? ftello(s) : -1;
}

IV ZorvIOStdio_close(ZorvIO *f) {
    // Read before the stream is closed. A borrowed stream uses the count of the layers beneath, so
    // closing them as well would drop that count twice.
    const bool over = ((*f)->flags & (S_F_OVER_LAYERS | S_F_BORROWED)) == S_F_OVER_LAYERS;
    // The stream goes first. With one count for it and one for the layers beneath, 2 falls to 1,
    // the descriptor survives, and the close below drops the last one.
    IV code = S_close_stream(f);
    if (over && ZorvIO__close(ZorvIONext(f)) != 0)
        code = -1;
    return code;
}

IV ZorvIOStdio_flush(ZorvIO *f) {
    // fflush is defined by C for output, so a handle that cannot write reports success without
    // calling it.
    if (!((*f)->flags & ZORVIO_F_CANWRITE))
        return 0;
    FILE *s = S_stream(f);
    return s ? fflush(s) : -1;
}

// Makes the library fill its buffer by reading one character and putting it back, so nothing is
// consumed. Returns -1 at the end of file as well as on error.
IV ZorvIOStdio_fill(ZorvIO *f) {
    FILE *s = S_stream(f);
    if (!s)
        return -1;
    // C requires a flush or a seek between writing to a stream and reading from it.
    if (((*f)->flags & ZORVIO_F_CANWRITE) && fflush(s) != 0)
        return -1;
    for (;;) {
        const int ch = fgetc(s);
        if (ch != EOF)
            return ungetc(ch, s) == ch ? 0 : -1;
        if (!ferror(s) || errno != EINTR)
            return -1;
        clearerr(s);
        S_interrupted();
    }
}

IV ZorvIOStdio_eof(ZorvIO *f) {
    // A missing stream reads as ended here, and as failed in ZorvIOStdio_error, so loops that test
    // either one stop.
    FILE *s = S_self(f)->stream;
    return s ? feof(s) : 1;
}

IV ZorvIOStdio_error(ZorvIO *f) {
    FILE *s = S_self(f)->stream;
    return s ? ferror(s) : 1;
}

void ZorvIOStdio_clearerr(ZorvIO *f) {
    if (FILE *s = S_self(f)->stream)
        clearerr(s);
}

void ZorvIOStdio_setlinebuf(ZorvIO *f) {
    if (FILE *s = S_self(f)->stream)
        setlinebuf(s);
}

int ZorvIOStdio_invalidate_fileno(FILE *stream) {
    (void)stream;
    return 0;
}

// Wraps the caller's stream itself in a new handle. It counts one user of the descriptor, so
// closing the handle may close the stream.
ZorvIO *ZorvIO_importFILE(FILE *stream, const char *mode) {
    if (!stream)
        return nullptr;
    char probe_mode[8];
    if (!mode || !*mode) {
        // Find a mode the descriptor allows by trying streams on a copy of it.
        const int copy = dup(fileno(stream));
        if (copy < 0)
            return nullptr;
        mode = nullptr;
        // Tried from the widest access down: a descriptor open for reading only refuses "r+" and
        // "w" and settles on "r". fdopen does not truncate, so trying "w" leaves the file's
        // contents alone.
        static const char *const probes[] = {"r+", "w", "r"};
        for (const char *m : probes) {
            if (FILE *probe = fdopen(copy, m)) {
                mode = ZorvIOStdio_mode(m, probe_mode);
                // Closes the copy along with the probe; only when every probe failed must the copy
                // be closed by hand.
                fclose(probe);
                break;
            }
        }
        if (!mode) {
            close(copy);
            return nullptr;
        }
    }
    ZorvIO *f = ZorvIO_allocate();
    if (f && (f = ZorvIO_push(f, &ZorvIO_stdio, mode, nullptr)) != nullptr)
        S_hold(f, stream);
    return f;
}

FILE *ZorvIO_exportFILE(ZorvIO *f, const char *mode) {
    if (!ZorvIOValid(f))
        return nullptr;
    char buf[8];
    // Output waiting in the layers must reach the descriptor before the new stream can write to
    // it.
    Zorv_ZorvIO_flush(f);
    if (!mode || !*mode)
        mode = ZorvIO_modestr(f, buf);
    FILE *stream = fdopen(Zorv_ZorvIO_fileno(f), mode);
    if (stream) {
        // The layers are taken off during the push. On an empty handle ZorvIOStdio_pushed opens no
        // second stream, and S_hold can install the one made above; then the layers are linked
        // back beneath.
        ZorvIOl layers = *f;
        *f = nullptr;
        if (ZorvIO_push(f, &ZorvIO_stdio, mode, nullptr)) {
            S_hold(f, stream);
            (*f)->flags |= S_F_OVER_LAYERS;
            (*f)->next = layers;
        } else {
            *f = layers;
        }
    }
    return stream;
}

// Returns the stream of the topmost stdio layer if there is one. Otherwise it exports one and
// gives back the count just taken, so the caller need not release the stream.
FILE *ZorvIO_findFILE(ZorvIO *f) {
    for (ZorvIO *l = f; ZorvIOValid(l); l = ZorvIONext(l))
        if ((*l)->funcs == &ZorvIO_stdio)
            return S_self(l)->stream;
    FILE *stream = ZorvIO_exportFILE(f, nullptr);
    // Tells whether the export really put its layer on top; only then is there a count to drop.
    if (stream && (*f)->funcs == &ZorvIO_stdio && S_self(f)->stream == stream) {
        const int fd = fileno(stream);
        if (fd >= 0) {
            ZorvIOUnix_refcnt_dec(fd);
            (*f)->flags |= S_F_BORROWED;
        }
    }
    return stream;
}

// Takes the layer holding this stream off the handle without closing the stream here. The layers
// beneath become current again; a stream not found in the stack changes nothing.
void ZorvIO_releaseFILE(ZorvIO *f, FILE *stream) {
    for (ZorvIO *l = f; ZorvIOValid(l); l = ZorvIONext(l)) {
        if ((*l)->funcs == &ZorvIO_stdio && S_self(l)->stream == stream) {
            const int fd = fileno(stream);
            // For a borrowed stream ZorvIO_findFILE has already dropped the count.
            if (fd >= 0 && !((*l)->flags & S_F_BORROWED))
                ZorvIOUnix_refcnt_dec(fd);
            ZorvIO_pop(l);
            return;
        }
    }
}

// The empty buffer entries mean that the stream's own buffer is not offered for direct access.
// With no Getarg, the layer is listed with an undefined argument.
ZorvIO_funcs ZorvIO_stdio = {
    .fsize = sizeof(ZorvIO_funcs),
    .name = "stdio",
    .size = sizeof(ZorvIOStdio),
    .kind = ZORVIO_K_RAW | ZORVIO_K_BUFFERED,
    .Pushed = ZorvIOStdio_pushed,
    .Popped = ZorvIOBase_popped,
    .Open = ZorvIOStdio_open,
    .Binmode = ZorvIOBase_binmode,
    .Getarg = nullptr,
    .Fileno = ZorvIOStdio_fileno,
    .Dup = ZorvIOStdio_dup,
    .Read = ZorvIOStdio_read,
    .Unread = ZorvIOStdio_unread,
    .Write = ZorvIOStdio_write,
    .Seek = ZorvIOStdio_seek,
    .Tell = ZorvIOStdio_tell,
    .Close = ZorvIOStdio_close,
    .Flush = ZorvIOStdio_flush,
    .Fill = ZorvIOStdio_fill,
    .Eof = ZorvIOStdio_eof,
    .Error = ZorvIOStdio_error,
    .Clearerr = ZorvIOStdio_clearerr,
    .Setlinebuf = ZorvIOStdio_setlinebuf,
    .Get_base = nullptr,
    .Get_bufsiz = nullptr,
    .Get_ptr = nullptr,
    .Get_cnt = nullptr,
    .Set_ptrcnt = nullptr,
};

} // extern "C"
