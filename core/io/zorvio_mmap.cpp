// The mmap layer: reads a regular file by mapping the rest of it and serving
// reads straight from the mapping; writing, and whatever cannot be mapped,
// goes through an ordinary buffer of the buffered layer. The mapping is never
// written: every flush removes it.
#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zorv/zorv.h"

namespace {

inline ZorvIOMmap *S_mmap(ZorvIO *f) {
    return ZorvIOSelf(f, ZorvIOMmap);
}

// Makes the ordinary buffer current again, allocating it on first use.
void S_ordinary_buffer(ZorvIO *f, ZorvIOMmap *m) {
    ZorvIOBuf *b = &m->base;
    if (!b->start) {
        b->start = m->saved_buf;
        b->cur = b->limit = b->start;
        if (!b->start) {
            ZorvIOBuf_get_base(f);
            m->saved_buf = b->start;
        }
    }
}

} // namespace

extern "C" {

IV ZorvIOMmap_map(ZorvIO *f) {
    ZorvIOMmap *m = S_mmap(f);
    ZorvIOBuf *b = &m->base;
    if (!(b->base.flags & ZORVIO_F_CANREAD))
        return 0;
    struct stat st;
    const int code = fstat(Zorv_ZorvIO_fileno(f), &st);
    if (code != 0)
        return code;
    if (!S_ISREG(st.st_mode))
        return 0;
    if ((Off_t)st.st_size <= b->start_pos) {
        b->base.flags |= ZORVIO_F_EOF | ZORVIO_F_RDBUF;
        b->start = nullptr;
        b->limit = b->cur;
        return -1;
    }
    if (ZV_mmap_page_size <= 0)
        Zorv_croak("panic: bad pagesize %ld", (long)ZV_mmap_page_size);
    if (b->start_pos < 0)
        b->start_pos = Zorv_ZorvIO_tell(ZorvIONext(f));
    const Off_t page = b->start_pos - b->start_pos % (Off_t)ZV_mmap_page_size;
    const Size_t len = (Size_t)((Off_t)st.st_size - page);
    void *addr = mmap(nullptr, len, PROT_READ, MAP_SHARED, Zorv_ZorvIO_fileno(f), page);
    if (addr == MAP_FAILED) {
        b->start = nullptr;
        return 0;
    }
    b->base.flags &= ~ZORVIO_F_EOF;
    b->base.flags |= ZORVIO_F_RDBUF;
    b->limit = (STDCHAR *)addr + len;
    b->start = b->cur = (STDCHAR *)addr + (b->start_pos - page);
    m->map_addr = addr;
    m->map_len = len;
    return 0;
}

IV ZorvIOMmap_unmap(ZorvIO *f) {
    ZorvIOMmap *m = S_mmap(f);
    ZorvIOBuf *b = &m->base;
    IV code = 0;
    if (m->map_len) {
        code = munmap(m->map_addr, m->map_len);
        b->start = nullptr;
        m->map_addr = nullptr;
        m->map_len = 0;
        ZorvIO *below = ZorvIONext(f);
        if (Zorv_ZorvIO_seek(below, b->start_pos, SEEK_SET) != 0)
            code = -1;
        b->cur = b->limit = b->start;
        b->base.flags &= ~(ZORVIO_F_RDBUF | ZORVIO_F_WRBUF);
    }
    return code;
}

STDCHAR *ZorvIOMmap_get_base(ZorvIO *f) {
    ZorvIOMmap *m = S_mmap(f);
    ZorvIOBuf *b = &m->base;
    if (b->start && (b->base.flags & ZORVIO_F_RDBUF))
        return b->start;
    if (b->start) {
        // Only the ordinary buffer is ever current without the reading state.
        m->saved_buf = b->start;
        b->start = nullptr;
    }
    if (!m->map_len)
        ZorvIOMmap_map(f);
    if (!b->start)
        b->start = m->saved_buf;
    // The mapped bytes become available with the next fill.
    b->cur = b->limit = b->start;
    if (!b->start) {
        ZorvIOBuf_get_base(f);
        m->saved_buf = b->start;
    }
    return b->start;
}

IV ZorvIOMmap_fill(ZorvIO *f) {
    ZorvIOMmap *m = S_mmap(f);
    ZorvIOBuf *b = &m->base;
    IV code = Zorv_ZorvIO_flush(f);
    if (code != 0)
        return code;
    if (!b->start) {
        code = ZorvIOMmap_map(f);
        if (code != 0)
            return code;
    }
    if (!(b->base.flags & ZORVIO_F_RDBUF))
        code = ZorvIOBuf_fill(f);
    return code;
}

IV ZorvIOMmap_flush(ZorvIO *f) {
    ZorvIOMmap *m = S_mmap(f);
    ZorvIOBuf *b = &m->base;
    // A read state without a buffer (end of file found by mapping) has nothing
    // for the position accounting to measure.
    if (!b->start)
        b->base.flags &= ~ZORVIO_F_RDBUF;
    IV code = ZorvIOBuf_flush(f);
    if (b->start) {
        if (m->map_len) {
            if (ZorvIOMmap_unmap(f) != 0)
                code = -1;
        } else {
            m->saved_buf = b->start;
        }
    }
    return code;
}

SSize_t ZorvIOMmap_write(ZorvIO *f, const void *vbuf, Size_t count) {
    ZorvIOMmap *m = S_mmap(f);
    ZorvIOBuf *b = &m->base;
    if (!(b->base.flags & ZORVIO_F_WRBUF)) {
        // The flush moves the position past what was read before the
        // mapping goes, so the bytes land at the logical position.
        if (m->map_len && (Zorv_ZorvIO_flush(f) != 0 || m->map_len))
            return 0;
        S_ordinary_buffer(f, m);
    }
    return ZorvIOBuf_write(f, vbuf, count);
}

SSize_t ZorvIOMmap_unread(ZorvIO *f, const void *vbuf, Size_t count) {
    ZorvIOMmap *m = S_mmap(f);
    ZorvIOBuf *b = &m->base;
    if (b->base.flags & ZORVIO_F_WRBUF)
        Zorv_ZorvIO_flush(f);
    if (b->start && (Size_t)(b->cur - b->start) >= count &&
        memcmp(b->cur - count, vbuf, count) == 0) {
        // Giving back what was just read only moves the position back.
        b->cur -= count;
        b->base.flags &= ~ZORVIO_F_EOF;
        return (SSize_t)count;
    }
    if (m->map_len) {
        Zorv_ZorvIO_flush(f);
        S_ordinary_buffer(f, m);
    }
    return ZorvIOBuf_unread(f, vbuf, count);
}

ZorvIO *ZorvIOMmap_dup(ZorvIO *f, ZorvIO *o, CLONE_PARAMS *param, int flags) {
    return ZorvIOBase_dup(f, o, param, flags);
}

IV ZorvIOMmap_close(ZorvIO *f) {
    ZorvIOMmap *m = S_mmap(f);
    ZorvIOBuf *b = &m->base;
    IV code = Zorv_ZorvIO_flush(f);
    // After the flush the current buffer is the saved one or none, so exactly
    // one ordinary buffer is freed.
    b->start = b->cur = b->limit = m->saved_buf;
    m->saved_buf = nullptr;
    if (ZorvIOBuf_close(f) != 0)
        code = -1;
    m->saved_buf = nullptr;
    return code;
}

ZorvIO_funcs ZorvIO_mmap = {
    .fsize = sizeof(ZorvIO_funcs),
    .name = "mmap",
    .size = sizeof(ZorvIOMmap),
    .kind = ZORVIO_K_RAW | ZORVIO_K_BUFFERED,
    .Pushed = ZorvIOBuf_pushed,
    .Popped = ZorvIOBuf_popped,
    .Open = ZorvIOBuf_open,
    .Binmode = ZorvIOBase_binmode,
    .Getarg = nullptr,
    .Fileno = ZorvIOBase_fileno,
    .Dup = ZorvIOMmap_dup,
    .Read = ZorvIOBuf_read,
    .Unread = ZorvIOMmap_unread,
    .Write = ZorvIOMmap_write,
    .Seek = ZorvIOBuf_seek,
    .Tell = ZorvIOBuf_tell,
    // Closing through this table also frees the buffer kept aside.
    .Close = ZorvIOMmap_close,
    .Flush = ZorvIOMmap_flush,
    .Fill = ZorvIOMmap_fill,
    .Eof = ZorvIOBase_eof,
    .Error = ZorvIOBase_error,
    .Clearerr = ZorvIOBase_clearerr,
    .Setlinebuf = ZorvIOBase_setlinebuf,
    .Get_base = ZorvIOMmap_get_base,
    .Get_bufsiz = ZorvIOBuf_bufsiz,
    .Get_ptr = ZorvIOBuf_get_ptr,
    .Get_cnt = ZorvIOBuf_get_cnt,
    .Set_ptrcnt = ZorvIOBuf_set_ptrcnt,
};

} // extern "C"
