// The layered I/O system. Until the layers arrive, the three standard handles are
// plain descriptors written through without buffering.
#include <errno.h>
#include <unistd.h>

#include "zorv/zorv.h"

struct ZorvIOBase {
    ZorvIOl next;
    int fd;
};

namespace {

ZorvIOBase S_std_layer[3] = {{nullptr, 0}, {nullptr, 1}, {nullptr, 2}};
ZorvIOl S_std_slot[3] = {&S_std_layer[0], &S_std_layer[1], &S_std_layer[2]};

} // namespace

extern "C" {

void ZorvIO_init(void) {}
void ZorvIO_destruct(void) {}
void ZorvIO_cleanup(void) {}
void ZorvIO_teardown(void) {}

ZorvIO *Zorv_ZorvIO_stdin(void) { return &S_std_slot[0]; }
ZorvIO *Zorv_ZorvIO_stdout(void) { return &S_std_slot[1]; }
ZorvIO *Zorv_ZorvIO_stderr(void) { return &S_std_slot[2]; }

int Zorv_ZorvIO_fileno(ZorvIO *f) {
    if (!f || !*f) {
        errno = EBADF;
        return -1;
    }
    return (*f)->fd;
}

int Zorv_ZorvIO_close(ZorvIO *f) {
    if (!f || !*f) {
        errno = EBADF;
        return -1;
    }
    int r = close((*f)->fd);
    *f = nullptr;
    return r == 0 ? 0 : -1;
}

SSize_t Zorv_ZorvIO_read(ZorvIO *f, void *buf, Size_t count) {
    int fd = Zorv_ZorvIO_fileno(f);
    if (fd < 0)
        return -1;
    for (;;) {
        ssize_t r = read(fd, buf, count);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

SSize_t Zorv_ZorvIO_write(ZorvIO *f, const void *buf, Size_t count) {
    int fd = Zorv_ZorvIO_fileno(f);
    if (fd < 0)
        return -1;
    const char *p = (const char *)buf;
    Size_t left = count;
    while (left) {
        ssize_t r = write(fd, p, left);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        p += r;
        left -= (Size_t)r;
    }
    return (SSize_t)count;
}

int Zorv_ZorvIO_flush(ZorvIO *f) {
    (void)f;
    return 0;
}

int ZorvIO_puts(ZorvIO *f, const char *s) { return (int)Zorv_ZorvIO_write(f, s, strlen(s)); }

int ZorvIO_vprintf(ZorvIO *f, const char *fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    SV *sv = Zorv_newSVpvn("", 0);
    Zorv_sv_vcatpvfn(sv, fmt, strlen(fmt), &copy, nullptr, 0, nullptr);
    va_end(copy);
    int n = (int)Zorv_ZorvIO_write(f, SvPVX(sv), SvCUR(sv));
    SvREFCNT_dec(sv);
    return n;
}

int ZorvIO_printf(ZorvIO *f, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = ZorvIO_vprintf(f, fmt, ap);
    va_end(ap);
    return n;
}

bool Zorv_io_close(IO *io, bool not_implicit) {
    (void)not_implicit;
    bool ok = true;
    if (IoOFP(io) && IoOFP(io) != IoIFP(io))
        ok = Zorv_ZorvIO_close(IoOFP(io)) == 0 && ok;
    if (IoIFP(io))
        ok = Zorv_ZorvIO_close(IoIFP(io)) == 0 && ok;
    IoOFP(io) = IoIFP(io) = nullptr;
    return ok;
}

} // extern "C"
