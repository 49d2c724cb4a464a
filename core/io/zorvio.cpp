// The public I/O functions: dispatch through the top layer's table, the standard
// streams, and the small standard-I/O-like interface on top.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "zorv/zorv.h"

namespace {

// A handle is the address of a slot that points to the top layer, so the slot must be filled
// before this is called; S_bad or ZorvIOValid tests that.
inline ZorvIO_funcs *S_tab(ZorvIO *f) {
    return (*f)->funcs;
}

// Catches both a null handle and a slot whose layers are gone, and sets EBADF for the caller.
inline bool S_bad(ZorvIO *f) {
    if (ZORV_LIKELY(f && *f))
        return false;
    errno = EBADF;
    return true;
}

inline void S_einval() {
    errno = EINVAL;
}

// Entry 0 of each table links to the next table, and entries 1 to 63 are handle slots. Empty slots
// are skipped, so `fn` may use the layer without testing it.
template <typename F> void S_each_handle(F fn) {
    for (ZorvIOl *table = ZV_zorvio; table; table = (ZorvIOl *)table[0])
        for (int i = 1; i < 64; i++)
            if (table[i])
                fn(&table[i]);
}

} // namespace

extern "C" {

// Runs the top layer's close but unlinks nothing here; Zorv_ZorvIO_close pops the layers
// afterwards.
int ZorvIO__close(ZorvIO *f) {
    if (S_bad(f))
        return -1;
    ZorvIO_funcs *tab = S_tab(f);
    return (int)(tab->Close ? tab->Close(f) : ZorvIOBase_close(f));
}

// The result is that of the close step. Layers are popped even when it failed, and popping does
// not alter the code returned.
int Zorv_ZorvIO_close(ZorvIO *f) {
    const int code = ZorvIO__close(f);
    if (f) {
        while (*f) {
            // Remembered so that a pop which removed nothing can be noticed; without the
            // comparison the loop would never end.
            ZorvIOBase *top = *f;
            ZorvIO_pop(f);
            if (*f == top)
                break; // a layer that keeps its record cannot be unlinked here
        }
    }
    return code;
}

// A layer that leaves this entry empty gets the base behaviour. Read, Unread, Eof, Error, Clearerr
// and Setlinebuf work the same way, while operations without a base version fail with EINVAL.
int Zorv_ZorvIO_fileno(ZorvIO *f) {
    if (S_bad(f))
        return -1;
    ZorvIO_funcs *tab = S_tab(f);
    return (int)(tab->Fileno ? tab->Fileno(f) : ZorvIOBase_fileno(f));
}

SSize_t Zorv_ZorvIO_read(ZorvIO *f, void *buf, Size_t count) {
    if (S_bad(f))
        return -1;
    ZorvIO_funcs *tab = S_tab(f);
    return tab->Read ? tab->Read(f, buf, count) : ZorvIOBase_read(f, buf, count);
}

SSize_t Zorv_ZorvIO_unread(ZorvIO *f, const void *buf, Size_t count) {
    if (S_bad(f))
        return -1;
    ZorvIO_funcs *tab = S_tab(f);
    return tab->Unread ? tab->Unread(f, buf, count) : ZorvIOBase_unread(f, buf, count);
}

SSize_t Zorv_ZorvIO_write(ZorvIO *f, const void *buf, Size_t count) {
    if (S_bad(f))
        return -1;
    ZorvIO_funcs *tab = S_tab(f);
    // There is no base version to fall back on, so a layer without Write fails with EINVAL.
    if (ZORV_LIKELY(tab->Write != nullptr))
        return tab->Write(f, buf, count);
    S_einval();
    return -1;
}

int Zorv_ZorvIO_seek(ZorvIO *f, Off_t offset, int whence) {
    if (S_bad(f))
        return -1;
    ZorvIO_funcs *tab = S_tab(f);
    if (tab->Seek)
        return (int)tab->Seek(f, offset, whence);
    S_einval();
    return -1;
}

Off_t Zorv_ZorvIO_tell(ZorvIO *f) {
    if (S_bad(f))
        return -1;
    ZorvIO_funcs *tab = S_tab(f);
    if (tab->Tell)
        return tab->Tell(f);
    S_einval();
    return -1;
}

// Null means every open handle. An empty slot is an error, while a layer with no Flush has nothing
// to do and reports success.
int Zorv_ZorvIO_flush(ZorvIO *f) {
    if (f) {
        if (*f) {
            ZorvIO_funcs *tab = S_tab(f);
            return tab->Flush ? (int)tab->Flush(f) : 0;
        }
        ZorvIO_debug("Cannot flush f=%p\n", (void *)f);
        errno = EBADF;
        return -1;
    }
    int code = 0;
    // A failure does not stop the walk: the remaining handles are still flushed, and the result is
    // -1 if at least one failed.
    S_each_handle([&code](ZorvIO *h) {
        if (Zorv_ZorvIO_flush(h) != 0)
            code = -1;
    });
    return code;
}

int Zorv_ZorvIO_fill(ZorvIO *f) {
    if (S_bad(f))
        return -1;
    ZorvIO_funcs *tab = S_tab(f);
    if (tab->Fill)
        return (int)tab->Fill(f);
    S_einval();
    return -1;
}

int Zorv_ZorvIO_eof(ZorvIO *f) {
    if (S_bad(f))
        return -1;
    ZorvIO_funcs *tab = S_tab(f);
    return (int)(tab->Eof ? tab->Eof(f) : ZorvIOBase_eof(f));
}

int Zorv_ZorvIO_error(ZorvIO *f) {
    if (S_bad(f))
        return -1;
    ZorvIO_funcs *tab = S_tab(f);
    return (int)(tab->Error ? tab->Error(f) : ZorvIOBase_error(f));
}

void Zorv_ZorvIO_clearerr(ZorvIO *f) {
    if (S_bad(f))
        return;
    ZorvIO_funcs *tab = S_tab(f);
    if (tab->Clearerr)
        tab->Clearerr(f);
    else
        ZorvIOBase_clearerr(f);
}

void Zorv_ZorvIO_setlinebuf(ZorvIO *f) {
    if (S_bad(f))
        return;
    ZorvIO_funcs *tab = S_tab(f);
    if (tab->Setlinebuf)
        tab->Setlinebuf(f);
    else
        ZorvIOBase_setlinebuf(f);
}

// Null with EINVAL means that the layer has no such entry; ZorvIO_has_base asks the same question
// without setting EINVAL.
STDCHAR *Zorv_ZorvIO_get_base(ZorvIO *f) {
    if (S_bad(f))
        return nullptr;
    ZorvIO_funcs *tab = S_tab(f);
    if (tab->Get_base)
        return tab->Get_base(f);
    S_einval();
    return nullptr;
}

SSize_t Zorv_ZorvIO_get_bufsiz(ZorvIO *f) {
    if (S_bad(f))
        return -1;
    ZorvIO_funcs *tab = S_tab(f);
    if (tab->Get_bufsiz)
        return tab->Get_bufsiz(f);
    S_einval();
    return -1;
}

STDCHAR *Zorv_ZorvIO_get_ptr(ZorvIO *f) {
    if (S_bad(f))
        return nullptr;
    ZorvIO_funcs *tab = S_tab(f);
    if (ZORV_LIKELY(tab->Get_ptr != nullptr))
        return tab->Get_ptr(f);
    S_einval();
    return nullptr;
}

SSize_t Zorv_ZorvIO_get_cnt(ZorvIO *f) {
    if (S_bad(f))
        return -1;
    ZorvIO_funcs *tab = S_tab(f);
    if (ZORV_LIKELY(tab->Get_cnt != nullptr))
        return tab->Get_cnt(f);
    S_einval();
    return -1;
}

// Has no return value, so a layer without the entry shows only as EINVAL in errno. Callers can ask
// ZorvIO_canset_cnt first.
void Zorv_ZorvIO_set_ptrcnt(ZorvIO *f, STDCHAR *ptr, SSize_t cnt) {
    if (S_bad(f))
        return;
    ZorvIO_funcs *tab = S_tab(f);
    if (ZORV_LIKELY(tab->Set_ptrcnt != nullptr))
        tab->Set_ptrcnt(f, ptr, cnt);
    else
        S_einval();
}

// Passes a null pointer along with the count, so a layer's Set_ptrcnt has to accept null.
void Zorv_ZorvIO_set_cnt(ZorvIO *f, SSize_t cnt) {
    Zorv_ZorvIO_set_ptrcnt(f, nullptr, cnt);
}

// Gives 1 or 0, or -1 with EBADF for a bad handle, so the result is not a plain yes or no.
int ZorvIO_isutf8(ZorvIO *f) {
    if (S_bad(f))
        return -1;
    return ((*f)->flags & ZORVIO_F_UTF8) != 0;
}

int ZorvIO_has_base(ZorvIO *f) {
    return ZorvIOValid(f) && S_tab(f)->Get_base != nullptr;
}

// Needs both the flag on the top layer and a way to store the pointer and count back after the
// buffer is read directly.
int ZorvIO_fast_gets(ZorvIO *f) {
    return ZorvIOValid(f) && ((*f)->flags & ZORVIO_F_FASTGETS) && S_tab(f)->Set_ptrcnt != nullptr;
}

int ZorvIO_has_cntptr(ZorvIO *f) {
    return ZorvIOValid(f) && S_tab(f)->Get_ptr != nullptr && S_tab(f)->Get_cnt != nullptr;
}

int ZorvIO_canset_cnt(ZorvIO *f) {
    return ZorvIOValid(f) && S_tab(f)->Set_ptrcnt != nullptr;
}

void ZorvIOBase_flush_linebuf(void) {
    S_each_handle([](ZorvIO *h) {
        // Both bits must be set, so a line-buffered handle open only for reading is passed over.
        const U32 want = ZORVIO_F_LINEBUF | ZORVIO_F_CANWRITE;
        if (((*h)->flags & want) == want)
            Zorv_ZorvIO_flush(h);
    });
}

void ZorvIO_stdstreams(void) {
    if (ZV_zorvio)
        return;
    // The first allocation makes the table and leaves slot 1 for standard input.
    if (!ZorvIO_allocate())
        return;
    // The order fixes the slots: descriptors 0, 1 and 2 must land in slots 1, 2 and 3, which the
    // three functions below index directly.
    ZorvIO_fdopen(0, "Ir");
    ZorvIO_fdopen(1, "Iw");
    ZorvIO_fdopen(2, "Iw");
}

// Opens the standard streams on first use. Null is returned only when no handle table could be
// made.
ZorvIO *Zorv_ZorvIO_stdin(void) {
    if (!ZV_zorvio)
        ZorvIO_stdstreams();
    return ZV_zorvio ? &ZV_zorvio[1] : nullptr;
}

ZorvIO *Zorv_ZorvIO_stdout(void) {
    if (!ZV_zorvio)
        ZorvIO_stdstreams();
    return ZV_zorvio ? &ZV_zorvio[2] : nullptr;
}

ZorvIO *Zorv_ZorvIO_stderr(void) {
    if (!ZV_zorvio)
        ZorvIO_stdstreams();
    return ZV_zorvio ? &ZV_zorvio[3] : nullptr;
}

ZorvIO *ZorvIO_fdopen(int fd, const char *mode) {
    // The descriptor is already open, so no path argument is passed; ZorvIO_open does the reverse,
    // with -1 and one path.
    return ZorvIO_openn(nullptr, mode, fd, 0, 0, nullptr, 0, nullptr);
}

ZorvIO *ZorvIO_open(const char *path, const char *mode) {
    SV *arg = sv_2mortal(newSVpv(path, 0));
    return ZorvIO_openn(nullptr, mode, -1, 0, 0, nullptr, 1, &arg);
}

ZorvIO *ZorvIO_reopen(const char *path, const char *mode, ZorvIO *f) {
    SV *arg = sv_2mortal(newSVpv(path, 0));
    // Passing `f` asks for the open to happen on the existing handle instead of a new one.
    return ZorvIO_openn(nullptr, mode, -1, 0, 0, f, 1, &arg);
}

ZorvIO *ZorvIO_fdupopen(ZorvIO *f, CLONE_PARAMS *param, int flags) {
    if (S_bad(f))
        return nullptr;
    ZorvIO_debug("fdupopen f=%p param=%p\n", (void *)f, (void *)param);
    ZorvIO_funcs *tab = S_tab(f);
    // The copy gets a slot of its own, and the top layer's Dup, or the base version, then fills it
    // from `f`.
    ZorvIO *n = ZorvIO_allocate();
    return tab->Dup ? tab->Dup(n, f, param, flags) : ZorvIOBase_dup(n, f, param, flags);
}

ZorvIO *ZorvIO_tmpfile(void) {
    // With tainting on, the environment is not consulted and the file goes in /tmp.
    const char *tmpdir = ZV_tainting ? nullptr : getenv("TMPDIR");
    SV *name = nullptr;
    int fd = -1;
    if (tmpdir && *tmpdir) {
        name = sv_2mortal(Zorv_newSVpvf("%s/ZorvIO_XXXXXX", tmpdir));
        // mkstemp writes the chosen name over the X's in the scalar's own buffer, so `name` later
        // holds the real path for unlink.
        fd = mkstemp(SvPVX(name));
    }
    // Covers both an unset or empty TMPDIR and a directory where no file could be made.
    if (fd < 0) {
        name = sv_2mortal(newSVpvs("/tmp/ZorvIO_XXXXXX"));
        fd = mkstemp(SvPVX(name));
        if (fd < 0)
            return nullptr;
    }
    ZorvIO *f = ZorvIO_fdopen(fd, "w+");
    // Kept because close and unlink may change errno, and the caller should see the result of the
    // open.
    const int saved_errno = errno;
    if (f)
        (*f)->flags |= ZORVIO_F_TEMP;
    else
        close(fd);
    // The file lives only as long as its descriptor.
    unlink(SvPVX(name));
    errno = saved_errno;
    return f;
}

char *ZorvIO_getname(ZorvIO *f, char *buf) {
    (void)f;
    (void)buf;
    Zorv_croak("Don't know how to get file name");
}

int ZorvIO_getc(ZorvIO *f) {
    // Unsigned, so that byte 0xFF comes back as 255 and cannot be mistaken for the -1 that stands
    // for end of file or an error.
    unsigned char c;
    if (Zorv_ZorvIO_read(f, &c, 1) == 1)
        return c;
    return -1;
}

int ZorvIO_ungetc(ZorvIO *f, int ch) {
    // -1 is what ZorvIO_getc gives at the end, so it is refused rather than pushed back as byte
    // 255.
    if (ch != -1) {
        const unsigned char c = (unsigned char)ch;
        if (Zorv_ZorvIO_unread(f, &c, 1) == 1)
            return ch;
    }
    return -1;
}

int ZorvIO_putc(ZorvIO *f, int ch) {
    const unsigned char c = (unsigned char)ch;
    // Returns the number of bytes written, normally 1, and not the character as the standard putc
    // does.
    return (int)Zorv_ZorvIO_write(f, &c, 1);
}

int ZorvIO_puts(ZorvIO *f, const char *s) {
    // No newline is added, unlike the standard puts.
    return (int)Zorv_ZorvIO_write(f, s, strlen(s));
}

// The error state is cleared after the seek, whose result is not reported.
void ZorvIO_rewind(ZorvIO *f) {
    Zorv_ZorvIO_seek(f, 0, SEEK_SET);
    Zorv_ZorvIO_clearerr(f);
}

int ZorvIO_vprintf(ZorvIO *f, const char *fmt, va_list ap) {
    va_list copy;
    // The formatter uses up the copy, which leaves the caller's `ap` for the caller to end.
    va_copy(copy, ap);
    SV *sv = Zorv_vnewSVpvf(fmt, &copy);
    va_end(copy);
    // The length comes from the scalar, so a NUL inside the formatted text does not cut the output
    // short.
    const int n = (int)Zorv_ZorvIO_write(f, SvPVX_const(sv), SvCUR(sv));
    SvREFCNT_dec(sv);
    return n;
}

int ZorvIO_printf(ZorvIO *f, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = ZorvIO_vprintf(f, fmt, ap);
    va_end(ap);
    return n;
}

int ZorvIO_stdoutf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = ZorvIO_vprintf(Zorv_ZorvIO_stdout(), fmt, ap);
    va_end(ap);
    return n;
}

int ZorvIO_vsprintf(char *s, int n, const char *fmt, va_list ap) {
    // A negative size would turn into a huge one in the cast below, so it counts as 0.
    if (n < 0)
        n = 0;
    const int val = vsnprintf(s, (size_t)n, fmt, ap);
    // `n` includes the NUL: with n = 4, "abc" fits and "abcd" croaks. With n = 0 nothing is stored
    // and the needed length is returned.
    if (val < 0 || (n > 0 && val >= n))
        Zorv_croak("panic: my_vsnprintf overflow in ZorvIO_vsprintf\n");
    return val;
}

int ZorvIO_sprintf(char *s, int n, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int val = ZorvIO_vsprintf(s, n, fmt, ap);
    va_end(ap);
    return val;
}

int ZorvIO_getpos(ZorvIO *f, SV *pos) {
    const Off_t posn = Zorv_ZorvIO_tell(f);
    // The offset is stored as its raw bytes, which ZorvIO_setpos expects back unchanged. On
    // failure the variable receives -1 in that form.
    Zorv_sv_setpvn(pos, (const char *)&posn, sizeof posn);
    return posn == -1 ? -1 : 0;
}

int ZorvIO_setpos(ZorvIO *f, SV *pos) {
    if (f && pos && SvOK(pos)) {
        STRLEN len = 0;
        const char *s = Zorv_sv_2pv_flags(pos, &len, 0);
        // Only a string of exactly this size can be a saved position; a different length, or an
        // undefined value, fails with EINVAL.
        if (len == sizeof(Off_t)) {
            Off_t posn;
            // Copied because the string's bytes need not be aligned for Off_t.
            memcpy(&posn, s, sizeof posn);
            return Zorv_ZorvIO_seek(f, posn, SEEK_SET);
        }
    }
    errno = EINVAL;
    return -1;
}

int zorvsio_binmode(FILE *fp, int iotype, int mode) {
    (void)fp;
    (void)iotype;
    (void)mode;
    // Reports success without touching the stream, whatever the arguments.
    return 1;
}

} // extern "C"
