// The buffered layer "zorvio" and the pending layer that holds given-back bytes.
#include <errno.h>
#include <unistd.h>

#include "zorv/zorv.h"

namespace {

// 64 KiB: reading and copying 100 MB line by line ran a quarter faster than
// with 4 KiB (bench/run_io.sh), the system calls cut sixteenfold.
constexpr Size_t S_DEFAULT_BUFSIZ = 65536;

// While a buffer exists, start marks its first byte and cur the next byte to read or write; limit
// ends the valid input. start_pos is the file position of start, not of cur. RDBUF means the
// buffer holds input, WRBUF that it holds output; switching between them goes through a flush.
inline ZorvIOBuf *S_buf(ZorvIO *f) {
    return ZorvIOSelf(f, ZorvIOBuf);
}

inline STDCHAR *S_spare(ZorvIOBuf *b) {
    return (STDCHAR *)&b->spare_word;
}

// Safe to repeat, since start becomes null. The spare word lies inside the layer itself and must
// not go to the allocator.
void S_free_buffer(ZorvIOBuf *b) {
    if (b->start && b->start != S_spare(b))
        Zorv_mfree(b->start);
    b->start = b->cur = b->limit = nullptr;
    b->base.flags &= ~(ZORVIO_F_RDBUF | ZORVIO_F_WRBUF);
}

inline void S_need_base(ZorvIO *f, ZorvIOBuf *b) {
    if (ZORV_UNLIKELY(!b->start))
        Zorv_ZorvIO_get_base(f);
}

} // namespace

extern "C" {

// Allocates on first use, so a layer that never moves data costs no buffer. A size set beforehand
// is kept. If allocation fails, the layer's own spare word becomes a tiny buffer, and size shrinks
// with it so that the copy loops stay within bounds.
STDCHAR *ZorvIOBuf_get_base(ZorvIO *f) {
    ZorvIOBuf *b = S_buf(f);
    if (!b->start) {
        if (!b->size)
            b->size = S_DEFAULT_BUFSIZ;
        b->start = (STDCHAR *)Zorv_calloc(b->size, 1);
        if (!b->start) {
            b->start = S_spare(b);
            b->size = sizeof b->spare_word;
        }
        b->cur = b->limit = b->start;
    }
    return b->start;
}

SSize_t ZorvIOBuf_bufsiz(ZorvIO *f) {
    ZorvIOBuf *b = S_buf(f);
    S_need_base(f, b);
    return b->limit - b->start;
}

STDCHAR *ZorvIOBuf_get_ptr(ZorvIO *f) {
    ZorvIOBuf *b = S_buf(f);
    S_need_base(f, b);
    return b->cur;
}

SSize_t ZorvIOBuf_get_cnt(ZorvIO *f) {
    ZorvIOBuf *b = S_buf(f);
    S_need_base(f, b);
    // Pending output is not readable, so without RDBUF the count is 0 wherever the pointers stand.
    return (b->base.flags & ZORVIO_F_RDBUF) ? b->limit - b->cur : 0;
}

void ZorvIOBuf_set_ptrcnt(ZorvIO *f, STDCHAR *ptr, SSize_t cnt) {
    ZorvIOBuf *b = S_buf(f);
    S_need_base(f, b);
    // Without a pointer only the count is given (set_cnt).
    b->cur = ptr ? ptr : b->limit - cnt;
    b->base.flags |= ZORVIO_F_RDBUF;
}

// Terminal and position checks come before ZorvIOBase_pushed, whose flag reset leaves LINEBUF and
// TTY alone. A position of -1, as from a stream that cannot tell, leaves start_pos as it was.
IV ZorvIOBuf_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab) {
    ZorvIOBuf *b = S_buf(f);
    // Probing the layers beneath must not leave its errors behind.
    const int saved_errno = errno;
    const int fd = Zorv_ZorvIO_fileno(f);
    if (fd >= 0 && isatty(fd))
        b->base.flags |= ZORVIO_F_LINEBUF | ZORVIO_F_TTY;
    if (b->base.next) {
        const Off_t posn = Zorv_ZorvIO_tell(ZorvIONext(f));
        if (posn != -1)
            b->start_pos = posn;
    }
    errno = saved_errno;
    return ZorvIOBase_pushed(f, mode, arg, tab);
}

// Drops the buffer without writing it; output that matters must be flushed before the pop.
IV ZorvIOBuf_popped(ZorvIO *f) {
    ZorvIOBase_popped(f);
    S_free_buffer(S_buf(f));
    return 0;
}

// With a valid handle the stack is reopened in place: the layer beneath first, then this layer's
// Pushed runs again for the new mode. Otherwise layer n - 1 opens the bottom part and this layer
// is pushed on the result.
ZorvIO *ZorvIOBuf_open(ZorvIO_funcs *self, ZorvIO_list *layers, IV n, const char *mode, int fd,
                       int imode, int perm, ZorvIO *f, int narg, SV **args) {
    if (ZorvIOValid(f)) {
        ZorvIO *below = ZorvIONext(f);
        ZorvIO_funcs *tab = ZorvIO_layer_fetch(layers, n - 1, *below ? (*below)->funcs : nullptr);
        if (tab && tab->Open &&
            !tab->Open(tab, layers, n - 1, mode, fd, imode, perm, below, narg, args))
            return nullptr;
        ZorvIO_funcs *top = (*f)->funcs;
        if (top->Pushed && top->Pushed(f, mode, ZorvIO_arg_fetch(layers, n), self) != 0)
            return nullptr;
        return f;
    }
    ZorvIO_funcs *tab = ZorvIO_layer_fetch(layers, n - 1, ZorvIO_default_layer(0));
    if (!tab || !tab->Open) {
        errno = EINVAL;
        return nullptr;
    }
    f = tab->Open(tab, layers, n - 1, mode, fd, imode, perm, f, narg, args);
    if (f) {
        if (!ZorvIO_push(f, self, mode, ZorvIO_arg_fetch(layers, n))) {
            // The lower layers are open by now, and returning null would leave the caller no
            // handle to close them with.
            Zorv_ZorvIO_close(f);
            return nullptr;
        }
        // Standard error as the system opens it is unbuffered.
        if (*mode == 'I' && Zorv_ZorvIO_fileno(f) == 2)
            (*f)->flags |= ZORVIO_F_UNBUF;
    }
    return f;
}

ZorvIO *ZorvIOBuf_dup(ZorvIO *f, ZorvIO *o, CLONE_PARAMS *param, int flags) {
    return ZorvIOBase_dup(f, o, param, flags);
}

SSize_t ZorvIOBuf_read(ZorvIO *f, void *vbuf, Size_t count) {
    if (!ZorvIOValid(f))
        return 0;
    ZorvIOBuf *b = S_buf(f);
    if (!b->cur)
        Zorv_ZorvIO_get_base(f);
    return ZorvIOBase_read(f, vbuf, count);
}

// Refills an exhausted buffer from the layer beneath. Returns 0 with at least one byte ready, or
// -1 with EOF or ERROR set.
IV ZorvIOBuf_fill(ZorvIO *f) {
    ZorvIOBuf *b = S_buf(f);
    // The flush also moves start_pos past the input already consumed, so it matches the bytes
    // about to be loaded at start.
    if (Zorv_ZorvIO_flush(f) != 0)
        return -1;
    // A prompt must be visible before the program waits for the terminal.
    if (b->base.flags & ZORVIO_F_TTY)
        ZorvIOBase_flush_linebuf();
    S_need_base(f, b);
    b->cur = b->limit = b->start;
    ZorvIO *below = ZorvIONext(f);
    if (!ZorvIOValid(below)) {
        b->base.flags |= ZORVIO_F_EOF;
        return -1;
    }
    SSize_t avail;
    if (ZorvIO_fast_gets(below)) {
        // Take what the buffer beneath already has; never make it read twice.
        avail = Zorv_ZorvIO_get_cnt(below);
        if (avail <= 0) {
            if (Zorv_ZorvIO_fill(below) == 0)
                avail = Zorv_ZorvIO_get_cnt(below);
            else
                avail = !Zorv_ZorvIO_error(below) && Zorv_ZorvIO_eof(below) ? 0 : -1;
        }
        if (avail > 0) {
            STDCHAR *ptr = Zorv_ZorvIO_get_ptr(below);
            const SSize_t have = avail;
            // Only what fits is taken: with 100 bytes below and room for 64, 64 are copied and
            // set_ptrcnt leaves 36 there for the next fill.
            if ((Size_t)avail > b->size)
                avail = (SSize_t)b->size;
            memcpy(b->start, ptr, (size_t)avail);
            Zorv_ZorvIO_set_ptrcnt(below, ptr + avail, have - avail);
        }
    } else {
        avail = Zorv_ZorvIO_read(below, b->start, b->size);
    }
    if (avail <= 0) {
        b->base.flags |= avail == 0 ? ZORVIO_F_EOF : ZORVIO_F_ERROR;
        return -1;
    }
    b->limit = b->start + avail;
    b->base.flags |= ZORVIO_F_RDBUF;
    return 0;
}

// Writes out pending output, or gives unread input back to the layer beneath. Unless the input has
// to be kept, the buffer ends empty with neither RDBUF nor WRBUF set, and the layer beneath is
// flushed too.
IV ZorvIOBuf_flush(ZorvIO *f) {
    ZorvIOBuf *b = S_buf(f);
    ZorvIO *below = ZorvIONext(f);
    IV code = 0;
    if (b->base.flags & ZORVIO_F_WRBUF) {
        const STDCHAR *p = b->start;
        while (p < b->cur) {
            // A write below may take only part of the bytes; start_pos advances with each part so
            // it keeps matching what was delivered.
            const SSize_t n = Zorv_ZorvIO_write(below, p, (Size_t)(b->cur - p));
            if (n > 0) {
                p += n;
                b->start_pos += n;
            } else {
                if (n < 0 || Zorv_ZorvIO_error(below)) {
                    b->base.flags |= ZORVIO_F_ERROR;
                    code = -1;
                }
                break;
            }
        }
    } else if (b->base.flags & ZORVIO_F_RDBUF) {
        const Off_t saved = b->start_pos;
        // Moves the position up to the reader. With start_pos 1000 and 30 of 80 bytes read, the
        // layer beneath is asked to seek to 1030.
        b->start_pos += b->cur - Zorv_ZorvIO_get_base(f);
        if (b->cur < b->limit) {
            // Unread input goes back by seeking; where that cannot be done it stays.
            if (ZorvIOValid(below) && Zorv_ZorvIO_seek(below, b->start_pos, SEEK_SET) == 0) {
                b->start_pos = Zorv_ZorvIO_tell(below);
            } else {
                // The buffer stays as it was, so its start needs its old position back. The result
                // is still 0, so callers that need an empty buffer must test RDBUF themselves, as
                // ZorvIOBuf_write does.
                b->start_pos = saved;
                return 0;
            }
        }
    }
    b->cur = b->limit = b->start;
    b->base.flags &= ~(ZORVIO_F_RDBUF | ZORVIO_F_WRBUF);
    if (ZorvIOValid(below) && Zorv_ZorvIO_flush(below) != 0)
        code = -1;
    return code;
}

// Copies into the buffer and flushes when it is full, after the last newline in line mode, or at
// the end when unbuffered. Returns 0 without CANWRITE.
SSize_t ZorvIOBuf_write(ZorvIO *f, const void *vbuf, Size_t count) {
    ZorvIOBuf *b = S_buf(f);
    S_need_base(f, b);
    if (!(b->base.flags & ZORVIO_F_CANWRITE))
        return 0;
    if (b->base.flags & ZORVIO_F_RDBUF) {
        // Input that could not be given back below keeps the buffer.
        if (Zorv_ZorvIO_flush(f) != 0 || (b->base.flags & ZORVIO_F_RDBUF))
            return 0;
    }
    const STDCHAR *buf = (const STDCHAR *)vbuf;
    const STDCHAR *flushptr = nullptr;
    if (b->base.flags & ZORVIO_F_LINEBUF) {
        // Only the last newline matters, as one flush there covers the earlier ones. For "ab\ncd"
        // the first round copies three bytes and flushes; "cd" stays buffered.
        flushptr = (const STDCHAR *)memrchr(buf, '\n', count);
        if (flushptr)
            flushptr++;
    }
    SSize_t written = 0;
    while (count > 0) {
        Size_t avail = b->size - (Size_t)(b->cur - b->start);
        if (avail > count)
            avail = count;
        if (flushptr > buf && flushptr <= buf + avail)
            avail = (Size_t)(flushptr - buf);
        // Set again in each round, because a flush in the round before cleared it.
        b->base.flags |= ZORVIO_F_WRBUF;
        memcpy(b->cur, buf, avail);
        b->cur += avail;
        buf += avail;
        count -= avail;
        written += (SSize_t)avail;
        if (buf == flushptr)
            Zorv_ZorvIO_flush(f);
        if (b->cur == b->start + b->size)
            Zorv_ZorvIO_flush(f);
    }
    if (b->base.flags & ZORVIO_F_UNBUF)
        Zorv_ZorvIO_flush(f);
    return written;
}

// Puts bytes back in front of cur, the last ones first, since those are read last. What does not
// fit goes to a pending layer: returning "abc" with one consumed byte of room puts "c" here and
// "ab" in the layer above, where it is read first.
SSize_t ZorvIOBuf_unread(ZorvIO *f, const void *vbuf, Size_t count) {
    ZorvIOBuf *b = S_buf(f);
    if (b->base.flags & ZORVIO_F_WRBUF)
        Zorv_ZorvIO_flush(f);
    S_need_base(f, b);
    SSize_t unread = 0;
    if (b->start) {
        Size_t avail;
        if (b->base.flags & ZORVIO_F_RDBUF) {
            avail = (Size_t)(b->cur - b->start);
        } else {
            // The whole buffer now ends at the current position.
            b->limit = b->cur = b->start + b->size;
            b->base.flags |= ZORVIO_F_RDBUF;
            // Keeps the told position right. With a size of 65536 and a position of 100, start_pos
            // becomes -65436; after three bytes go back, cur is 65533 past start and the position
            // is 97.
            b->start_pos -= (Off_t)b->size;
            avail = b->size;
        }
        if (avail > count)
            avail = count;
        if (avail > 0) {
            const STDCHAR *from = (const STDCHAR *)vbuf + count - avail;
            b->cur -= avail;
            // A caller may return bytes straight from this buffer; they are then already in place,
            // and memmove copes with a partial overlap.
            if (from != b->cur)
                memmove(b->cur, from, avail);
            count -= avail;
            unread += (SSize_t)avail;
            b->base.flags &= ~ZORVIO_F_EOF;
        }
    }
    // count is now the length of the unplaced front part, so vbuf is passed unchanged.
    if (count > 0)
        unread += ZorvIOBase_unread(f, vbuf, count);
    return unread;
}

// The flush comes first, so output lands at the old position and the layer beneath stands where
// the reader does, which a relative seek needs.
IV ZorvIOBuf_seek(ZorvIO *f, Off_t offset, int whence) {
    ZorvIOBuf *b = S_buf(f);
    IV code = Zorv_ZorvIO_flush(f);
    if (code == 0) {
        ZorvIO *below = ZorvIONext(f);
        b->base.flags &= ~ZORVIO_F_EOF;
        code = Zorv_ZorvIO_seek(below, offset, whence);
        if (code == 0) {
            // Input the flush had to keep (it could not be given back) is stale now.
            b->cur = b->limit = b->start;
            b->base.flags &= ~(ZORVIO_F_RDBUF | ZORVIO_F_WRBUF);
            b->start_pos = Zorv_ZorvIO_tell(below);
        }
    }
    return code;
}

Off_t ZorvIOBuf_tell(ZorvIO *f) {
    ZorvIOBuf *b = S_buf(f);
    // Other writers may have grown an append-mode file.
    if ((b->base.flags & (ZORVIO_F_APPEND | ZORVIO_F_WRBUF)) ==
        (ZORVIO_F_APPEND | ZORVIO_F_WRBUF)) {
        Zorv_ZorvIO_flush(f);
        b->start_pos = Zorv_ZorvIO_tell(ZorvIONext(f));
    }
    // Holds for both directions: with start_pos 4096 and cur ten bytes past start, read or queued,
    // the result is 4106.
    Off_t posn = b->start_pos;
    if (b->start)
        posn += b->cur - b->start;
    return posn;
}

// ZorvIOBase_close flushes through the buffer, so it can be freed only afterwards.
IV ZorvIOBuf_close(ZorvIO *f) {
    const IV code = ZorvIOBase_close(f);
    S_free_buffer(S_buf(f));
    return code;
}

IV ZorvIOPending_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab) {
    // This sets FASTGETS from the table's own Set_ptrcnt, so the flags of the layer beneath have
    // to be copied after it.
    const IV code = ZorvIOBase_pushed(f, mode, arg, tab);
    ZorvIOBase *l = *f;
    // The line reader's view of the handle must not change when this layer leaves.
    if (l->next) {
        const U32 keep = ZORVIO_F_FASTGETS | ZORVIO_F_UTF8;
        l->flags = (l->flags & ~keep) | (l->next->flags & keep);
    }
    return code;
}

// Discards what is held and removes the layer. Afterwards f refers to the layer beneath, so the
// callers here go on through f and must not use an old layer pointer. Popping calls
// ZorvIOBuf_popped, which finds the buffer already gone.
IV ZorvIOPending_flush(ZorvIO *f) {
    S_free_buffer(S_buf(f));
    ZorvIO_pop(f);
    return 0;
}

// Reports success without loading anything: the loop in ZorvIOBase_read then asks again for a
// count and gets the answer of the layer beneath.
IV ZorvIOPending_fill(ZorvIO *f) {
    ZorvIOPending_flush(f);
    return 0;
}

IV ZorvIOPending_seek(ZorvIO *f, Off_t offset, int whence) {
    ZorvIOPending_flush(f);
    return Zorv_ZorvIO_seek(f, offset, whence);
}

IV ZorvIOPending_close(ZorvIO *f) {
    ZorvIOPending_flush(f);
    return ZorvIO__close(f);
}

// Taking the last byte removes the layer at once, so the next call on the handle reaches the layer
// beneath.
void ZorvIOPending_set_ptrcnt(ZorvIO *f, STDCHAR *ptr, SSize_t cnt) {
    if (cnt <= 0)
        ZorvIOPending_flush(f);
    else
        ZorvIOBuf_set_ptrcnt(f, ptr, cnt);
}

// Takes the held bytes first and the rest from the layer beneath. With 3 bytes held and 10 wanted,
// 3 are copied, which removes the layer, and 7 are asked for below.
SSize_t ZorvIOPending_read(ZorvIO *f, void *vbuf, Size_t count) {
    SSize_t avail = Zorv_ZorvIO_get_cnt(f);
    SSize_t got = 0;
    if ((Size_t)avail > count)
        avail = (SSize_t)count;
    if (avail > 0)
        got = ZorvIOBuf_read(f, vbuf, (Size_t)avail);
    else
        ZorvIOPending_flush(f); // nothing held: never read through an empty layer
    if (got >= 0 && (Size_t)got < count) {
        // f now names the layer beneath, so its own Read handles the remainder. An error there is
        // returned only if nothing was read before it; otherwise the bytes already copied count.
        const SSize_t more = Zorv_ZorvIO_read(f, (STDCHAR *)vbuf + got, count - (Size_t)got);
        if (more >= 0)
            got += more;
        else if (got == 0)
            got = more;
    }
    return got;
}

ZorvIO_funcs ZorvIO_zorvio = {
    .fsize = sizeof(ZorvIO_funcs),
    .name = "zorvio",
    .size = sizeof(ZorvIOBuf),
    .kind = ZORVIO_K_RAW | ZORVIO_K_BUFFERED,
    .Pushed = ZorvIOBuf_pushed,
    .Popped = ZorvIOBuf_popped,
    .Open = ZorvIOBuf_open,
    .Binmode = ZorvIOBase_binmode,
    .Getarg = nullptr,
    .Fileno = ZorvIOBase_fileno,
    .Dup = ZorvIOBuf_dup,
    .Read = ZorvIOBuf_read,
    .Unread = ZorvIOBuf_unread,
    .Write = ZorvIOBuf_write,
    .Seek = ZorvIOBuf_seek,
    .Tell = ZorvIOBuf_tell,
    .Close = ZorvIOBuf_close,
    .Flush = ZorvIOBuf_flush,
    .Fill = ZorvIOBuf_fill,
    .Eof = ZorvIOBase_eof,
    .Error = ZorvIOBase_error,
    .Clearerr = ZorvIOBase_clearerr,
    .Setlinebuf = ZorvIOBase_setlinebuf,
    .Get_base = ZorvIOBuf_get_base,
    .Get_bufsiz = ZorvIOBuf_bufsiz,
    .Get_ptr = ZorvIOBuf_get_ptr,
    .Get_cnt = ZorvIOBuf_get_cnt,
    .Set_ptrcnt = ZorvIOBuf_set_ptrcnt,
};

// Shares the buffer layout of the zorvio layer, which lets ZorvIOBase_unread set start_pos and
// call ZorvIOBuf_unread on it. Open is null because this layer is only pushed over an existing
// stack. The slots that differ are those where the layer must remove itself or take its flags from
// below.
ZorvIO_funcs ZorvIO_pending = {
    .fsize = sizeof(ZorvIO_funcs),
    .name = "pending",
    .size = sizeof(ZorvIOBuf),
    .kind = ZORVIO_K_RAW | ZORVIO_K_BUFFERED,
    .Pushed = ZorvIOPending_pushed,
    .Popped = ZorvIOBuf_popped,
    .Open = nullptr,
    .Binmode = ZorvIOBase_binmode,
    .Getarg = nullptr,
    .Fileno = ZorvIOBase_fileno,
    .Dup = ZorvIOBuf_dup,
    .Read = ZorvIOPending_read,
    .Unread = ZorvIOBuf_unread,
    .Write = ZorvIOBuf_write,
    .Seek = ZorvIOPending_seek,
    .Tell = ZorvIOBuf_tell,
    .Close = ZorvIOPending_close,
    .Flush = ZorvIOPending_flush,
    .Fill = ZorvIOPending_fill,
    .Eof = ZorvIOBase_eof,
    .Error = ZorvIOBase_error,
    .Clearerr = ZorvIOBase_clearerr,
    .Setlinebuf = ZorvIOBase_setlinebuf,
    .Get_base = ZorvIOBuf_get_base,
    .Get_bufsiz = ZorvIOBuf_bufsiz,
    .Get_ptr = ZorvIOBuf_get_ptr,
    .Get_cnt = ZorvIOBuf_get_cnt,
    .Set_ptrcnt = ZorvIOPending_set_ptrcnt,
};

} // extern "C"
