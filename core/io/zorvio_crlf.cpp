// The crlf layer: a buffered layer that in text mode shows each CR LF of the
// input as one LF and writes each LF as CR LF. The read buffer keeps the raw
// bytes; only the one byte of a pair being shown is rewritten in place, so the
// line reader can still scan the buffer directly.
#include <errno.h>
#include <string.h>

#include "zorv/zorv.h"

namespace {

inline ZorvIOCrlf *S_crlf(ZorvIO *f) {
    return ZorvIOSelf(f, ZorvIOCrlf);
}

inline void S_need_base(ZorvIO *f, ZorvIOBuf *b) {
    if (ZORV_UNLIKELY(!b->start))
        Zorv_ZorvIO_get_base(f);
}

// Puts the CR of a pair being shown back into the buffer.
inline void S_restore_cr(ZorvIOCrlf *c) {
    if (c->hidden_cr) {
        *c->hidden_cr = '\r';
        c->hidden_cr = nullptr;
    }
}

// A text layer over a layer that decodes characters reads characters too.
void S_inherit_utf8_flag(ZorvIO *f) {
    ZorvIOBase *l = *f;
    if (l->next && (l->next->flags & ZORVIO_F_UTF8))
        l->flags |= ZORVIO_F_UTF8;
}

} // namespace

extern "C" {

IV ZorvIOCrlf_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab) {
    (*f)->flags |= ZORVIO_F_CRLF;
    const IV code = ZorvIOBuf_pushed(f, mode, arg, tab);
    // One crlf layer in a stack is enough: a second push switches the first to text mode.
    for (ZorvIO *g = ZorvIONext(f); ZorvIOValid(g); g = ZorvIONext(g)) {
        if ((*g)->funcs == &ZorvIO_crlf) {
            (*g)->flags |= ZORVIO_F_CRLF;
            S_inherit_utf8_flag(g);
            ZorvIO_pop(f);
            return code;
        }
    }
    S_inherit_utf8_flag(f);
    return code;
}

IV ZorvIOCrlf_binmode(ZorvIO *f) {
    if ((*f)->flags & ZORVIO_F_CRLF) {
        (*f)->flags &= ~ZORVIO_F_CRLF;
        ZorvIO_pop(f);
    }
    return 0;
}

IV ZorvIOCrlf_flush(ZorvIO *f) {
    S_restore_cr(S_crlf(f));
    return ZorvIOBuf_flush(f);
}

SSize_t ZorvIOCrlf_get_cnt(ZorvIO *f) {
    ZorvIOCrlf *c = S_crlf(f);
    ZorvIOBuf *b = &c->base;
    S_need_base(f, b);
    if (!(b->base.flags & ZORVIO_F_RDBUF))
        return 0;
    if ((b->base.flags & ZORVIO_F_CRLF) && (!c->hidden_cr || *c->hidden_cr == '\r')) {
        STDCHAR *nl = c->hidden_cr ? c->hidden_cr : b->cur;
        for (;;) {
            nl = (STDCHAR *)memchr(nl, '\r', (size_t)(b->limit - nl));
            if (!nl)
                break;
            if (nl + 1 < b->limit) {
            pair:
                if (nl[1] == '\n') {
                    *nl = '\n';
                    c->hidden_cr = nl;
                    break;
                }
                nl++; // a lone CR is an ordinary byte
                continue;
            }
            if (nl > b->cur) {
                // The CR ends the buffer: hand out what lies before it first.
                c->hidden_cr = nl;
                return nl - b->cur;
            }
            // Only the CR is left: refill behind it, keeping it at the start.
            b->cur++;
            b->start++;
            b->size--;
            const IV code = (*f)->funcs->Fill(f);
            b->size++;
            b->start--;
            b->cur = nl = b->start;
            *nl = '\r';
            if (code != 0)
                break; // end of file: the CR is an ordinary byte
            goto pair;
        }
    }
    return (c->hidden_cr ? c->hidden_cr + 1 : b->limit) - b->cur;
}

void ZorvIOCrlf_set_ptrcnt(ZorvIO *f, STDCHAR *ptr, SSize_t cnt) {
    ZorvIOCrlf *c = S_crlf(f);
    ZorvIOBuf *b = &c->base;
    S_need_base(f, b);
    if (!ptr) {
        STDCHAR *end = b->limit;
        if (c->hidden_cr)
            end = c->hidden_cr == b->limit - 1 && *c->hidden_cr == '\r' ? c->hidden_cr
                                                                        : c->hidden_cr + 1;
        ptr = end - cnt;
    }
    if (c->hidden_cr && ptr > c->hidden_cr) {
        // The reader took the LF shown for the pair: step over the real LF too.
        const bool shown = *c->hidden_cr == '\n';
        S_restore_cr(c);
        if (shown)
            ptr++;
    }
    b->cur = ptr;
    b->base.flags |= ZORVIO_F_RDBUF;
}

SSize_t ZorvIOCrlf_unread(ZorvIO *f, const void *vbuf, Size_t count) {
    ZorvIOCrlf *c = S_crlf(f);
    ZorvIOBuf *b = &c->base;
    S_restore_cr(c);
    if (!(b->base.flags & ZORVIO_F_CRLF))
        return ZorvIOBuf_unread(f, vbuf, count);
    if (b->base.flags & ZORVIO_F_WRBUF)
        Zorv_ZorvIO_flush(f);
    S_need_base(f, b);
    if (!(b->base.flags & ZORVIO_F_RDBUF)) {
        // The whole buffer now ends at the current position.
        b->limit = b->cur = b->start + b->size;
        b->base.flags |= ZORVIO_F_RDBUF;
        b->start_pos -= (Off_t)b->size;
    }
    const STDCHAR *buf = (const STDCHAR *)vbuf + count;
    SSize_t unread = 0;
    while (count > 0 && b->cur > b->start) {
        const STDCHAR ch = *--buf;
        if (ch == '\n' && b->cur - b->start >= 2) {
            *--b->cur = '\n';
            *--b->cur = '\r';
        } else {
            *--b->cur = ch;
        }
        count--;
        unread++;
    }
    return unread;
}

SSize_t ZorvIOCrlf_write(ZorvIO *f, const void *vbuf, Size_t count) {
    ZorvIOCrlf *c = S_crlf(f);
    ZorvIOBuf *b = &c->base;
    if (!(b->base.flags & ZORVIO_F_CRLF))
        return ZorvIOBuf_write(f, vbuf, count);
    S_need_base(f, b);
    if (!(b->base.flags & ZORVIO_F_CANWRITE))
        return 0;
    if (b->base.flags & ZORVIO_F_RDBUF) {
        // Input that could not be given back below keeps the buffer.
        if (Zorv_ZorvIO_flush(f) != 0 || (b->base.flags & ZORVIO_F_RDBUF))
            return 0;
    }
    const STDCHAR *buf = (const STDCHAR *)vbuf;
    const STDCHAR *const ebuf = buf + count;
    while (buf < ebuf) {
        STDCHAR *const eptr = b->start + b->size;
        b->base.flags |= ZORVIO_F_WRBUF;
        while (buf < ebuf && b->cur < eptr) {
            if (*buf == '\n') {
                if (eptr - b->cur < 2) {
                    Zorv_ZorvIO_flush(f); // the pair needs two bytes of room
                    break;
                }
                *b->cur++ = '\r';
                *b->cur++ = '\n';
                buf++;
                if (b->base.flags & ZORVIO_F_LINEBUF) {
                    Zorv_ZorvIO_flush(f);
                    break;
                }
                continue;
            }
            // Copy the run up to the next LF or the end of the room in one go.
            Size_t run = (Size_t)(ebuf - buf);
            if (run > (Size_t)(eptr - b->cur))
                run = (Size_t)(eptr - b->cur);
            const STDCHAR *nl = (const STDCHAR *)memchr(buf, '\n', run);
            if (nl)
                run = (Size_t)(nl - buf);
            memcpy(b->cur, buf, run);
            b->cur += run;
            buf += run;
        }
        if (b->cur == eptr)
            Zorv_ZorvIO_flush(f);
    }
    if (b->base.flags & ZORVIO_F_UNBUF)
        Zorv_ZorvIO_flush(f);
    return buf - (const STDCHAR *)vbuf;
}

ZorvIO_funcs ZorvIO_crlf = {
    .fsize = sizeof(ZorvIO_funcs),
    .name = "crlf",
    .size = sizeof(ZorvIOCrlf),
    .kind = ZORVIO_K_RAW | ZORVIO_K_BUFFERED | ZORVIO_K_CANCRLF,
    .Pushed = ZorvIOCrlf_pushed,
    .Popped = ZorvIOBuf_popped,
    .Open = ZorvIOBuf_open,
    .Binmode = ZorvIOCrlf_binmode,
    .Getarg = nullptr,
    .Fileno = ZorvIOBase_fileno,
    .Dup = ZorvIOBuf_dup,
    .Read = ZorvIOBuf_read,
    .Unread = ZorvIOCrlf_unread,
    .Write = ZorvIOCrlf_write,
    .Seek = ZorvIOBuf_seek,
    .Tell = ZorvIOBuf_tell,
    .Close = ZorvIOBuf_close,
    .Flush = ZorvIOCrlf_flush,
    .Fill = ZorvIOBuf_fill,
    .Eof = ZorvIOBase_eof,
    .Error = ZorvIOBase_error,
    .Clearerr = ZorvIOBase_clearerr,
    .Setlinebuf = ZorvIOBase_setlinebuf,
    .Get_base = ZorvIOBuf_get_base,
    .Get_bufsiz = ZorvIOBuf_bufsiz,
    .Get_ptr = ZorvIOBuf_get_ptr,
    .Get_cnt = ZorvIOCrlf_get_cnt,
    .Set_ptrcnt = ZorvIOCrlf_set_ptrcnt,
};

} // extern "C"
