// The layer "encoding": a buffered layer whose buffer holds UTF-8 characters,
// decoded from the bytes of the layer below on reading and encoded into them
// when the buffer is flushed. The conversion is the business of an encoding
// object that Encode::find_encoding gives; the layer only calls its methods.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "zorv/zorv.h"

extern "C" {

// Turns the bytes of the layer below into UTF-8 characters and back, keeping the characters in
// buffer_value, into whose string the start, cur and limit pointers of base point. Filling borrows
// or gathers bytes in pending_data, has the encoding object decode them and leaves below what the
// codec did not take. Flushing encodes written characters and writes them below, or turns unread
// characters back into bytes and unreads them there. Pushing has to come first, since it sets
// encoding_object and check_value for both directions.
typedef struct ZorvIOEncode {
    ZorvIOBuf base;
    SV *buffer_value;
    // Bytes not decoded yet. A SvLEN of 0 marks a view into the buffer of the layer below, to be
    // copied with S_own before that layer moves on.
    SV *pending_data;
    SV *encoding_object;
    SV *check_value;
    U32 layer_flags;
    U32 in_encode_call;
} ZorvIOEncode;

} // extern "C"

namespace {

constexpr U32 NeedsLines = 0x1;
constexpr IV LeaveSrc = 0x8; // Encode::LEAVE_SRC

inline ZorvIOEncode *S_self(ZorvIO *f) {
    return ZorvIOSelf(f, ZorvIOEncode);
}

// Every call into the language runs on a stack level of its own, in its own
// scope above its own temporaries floor.
void S_enter() {
    push_stack_level(ZORVSI_MAGIC);
    Zorv_push_scope();
    save_tmps();
}

// Frees the temporaries made since S_enter, results of calls included, so a value that has to
// outlast this must be copied or used before.
void S_leave() {
    free_tmps_if_any();
    Zorv_pop_scope();
    pop_stack_level();
}

// Calls method name on the invocant with up to two arguments; the results
// are on the stack, their count returned.
I32 S_call_method(const char *name, I32 flags, SV *inv, SV *a = nullptr, SV *b = nullptr) {
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, 3);
    *++sp = inv;
    if (a)
        *++sp = a;
    if (b)
        *++sp = b;
    ZV_stack_sp = sp;
    return Zorv_call_method(name, flags);
}

// The result of a call that gave count values: the last one, the stack
// emptied of them.
SV *S_pop(I32 count) {
    SV *r = count > 0 ? *ZV_stack_sp : &ZV_sv_undef;
    ZV_stack_sp -= count;
    return r;
}

inline bool S_errsv_true() {
    SV *err = GvSV_(ZV_errgv);
    return err && SvTRUE(err);
}

// Makes a value that views another buffer own a copy of its bytes.
void S_own(SV *sv) {
    if (SvLEN(sv) == 0 && SvPVX(sv)) {
        const char *p = SvPVX(sv);
        const STRLEN len = SvCUR(sv);
        // With the pointer cleared, the copy goes to newly allocated memory and the borrowed bytes
        // at p stay as they are for their owner.
        SvPVX(sv) = nullptr;
        SvCUR(sv) = 0;
        Zorv_sv_setpvn(sv, p, len);
    }
}

// Encodes the characters of chars with the layer's object and returns the
// bytes' value; the caller is on a stack level of its own.
SV *S_encode(ZorvIOEncode *e, SV *chars) {
    // Back to 0 when the call returns, and when a die passes (the scope of
    // the stack level restores it).
    Zorv_save_int((int *)&e->in_encode_call);
    e->in_encode_call = 1;
    const I32 count = S_call_method("encode", G_SCALAR, e->encoding_object, chars, e->check_value);
    e->in_encode_call = 0;
    if (count != 1)
        Zorv_croak("panic: encode did not return a value");
    return S_pop(count);
}

} // namespace

extern "C" {

// Finds the encoding object for arg, replaces it with what its renew method gives and asks whether
// it needs whole lines. An unknown encoding gives -1 with EINVAL, but check_value is still set and
// the stack level closed.
IV ZorvIOEncode_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab) {
    ZorvIOEncode *e = S_self(f);
    IV code = ZorvIOBuf_pushed(f, mode, nullptr, tab);
    if (!arg)
        arg = &ZV_sv_undef;
    S_enter();
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, 1);
    *++sp = arg;
    ZV_stack_sp = sp;
    I32 count = Zorv_call_pv("Encode::find_encoding", G_SCALAR);
    if (count != 1)
        Zorv_croak("Encode::find_encoding did not return a value");
    SV *result = S_pop(count);
    if (!SvROK(result) || !SvOBJECT(SvRV(result))) {
        e->encoding_object = nullptr;
        if (Zorv_ckwarn_d(ZORV_WARN_IO))
            Zorv_warner(ZORV_WARN_IO, "Cannot find encoding \"%-p\"", (void *)arg);
        errno = EINVAL;
        code = -1;
    } else {
        SV *found = result;
        // G_EVAL turns a die, such as the one for a missing method, into a warning, and the object
        // already found is used instead.
        count = S_call_method("renew", G_SCALAR | G_EVAL, found);
        SV *renewed = S_pop(count);
        if (count != 1 || S_errsv_true()) {
            if (Zorv_ckwarn_d(ZORV_WARN_IO))
                Zorv_warner(ZORV_WARN_IO, "\"%-p\" does not support renew method", (void *)arg);
            renewed = found;
        }
        e->encoding_object = Zorv_newSVsv(renewed);
        count = S_call_method("needs_lines", G_SCALAR | G_EVAL, e->encoding_object);
        SV *lines = S_pop(count);
        if (count != 1 || S_errsv_true()) {
            if (Zorv_ckwarn_d(ZORV_WARN_IO))
                Zorv_warner(ZORV_WARN_IO, "\"%-p\" does not support needs_lines", (void *)arg);
        } else if (SvTRUE(lines)) {
            e->layer_flags |= NeedsLines;
        }
        (*f)->flags |= ZORVIO_F_UTF8;
    }
    // A copy, so that clearing a bit below does not change the package variable, and a later
    // change of that variable does not reach this handle.
    e->check_value = Zorv_newSVsv(Zorv_get_sv("ZorvIO::encoding::fallback", GV_ADD | GV_ADDMULTI));
    // The layer learns what a codec converted from what it left of its
    // argument: a CHECK that keeps the argument whole (FB_ZORVQQ and the
    // other FB_ constants have LEAVE_SRC) would decode the same bytes forever.
    if (SvOK(e->check_value) && !SvROK(e->check_value)) {
        const IV check = Zorv_sv_2iv_flags(e->check_value, 0);
        // For example, 0x108 & ~0x8 gives 0x100.
        if (check & LeaveSrc)
            Zorv_sv_setiv(e->check_value, check & ~LeaveSrc);
    }
    e->in_encode_call = 0;
    S_leave();
    return code;
}

IV ZorvIOEncode_popped(ZorvIO *f) {
    ZorvIOEncode *e = S_self(f);
    e->base.start = e->base.cur = e->base.limit = nullptr;
    SV **slots[] = {&e->encoding_object, &e->buffer_value, &e->pending_data, &e->check_value};
    for (SV **slot : slots) {
        // The slot is emptied before the release, so code that runs when the value is destroyed
        // finds no stale pointer in it.
        SV *sv = *slot;
        *slot = nullptr;
        SvREFCNT_dec(sv);
    }
    return 0;
}

// Makes sure buffer_value exists and has room for size bytes, then brings start, cur and limit in
// line with its string. Callers that want an empty buffer set cur and limit to null first, which
// here means the start.
STDCHAR *ZorvIOEncode_get_base(ZorvIO *f) {
    ZorvIOEncode *e = S_self(f);
    ZorvIOBuf *b = &e->base;
    if (!b->size)
        b->size = 1024;
    if (!e->buffer_value) {
        e->buffer_value = Zorv_newSV(b->size);
        Zorv_sv_setpvn(e->buffer_value, "", 0);
    }
    b->start = SvPVX(e->buffer_value);
    if (!b->cur)
        b->cur = b->start;
    if (!b->limit)
        b->limit = b->start;
    auto check = [&]() {
        const STDCHAR *end = b->start + SvLEN(e->buffer_value);
        if (b->cur < b->start || b->cur > end) {
            ZorvIO_printf(Zorv_ZorvIO_stderr(), " ptr %p(%p)%p", (void *)b->start, (void *)b->cur,
                          (void *)end);
            abort();
        }
    };
    check();
    if (SvLEN(e->buffer_value) < b->size) {
        // Growing may move the string, so the pointers are kept as offsets: a cur 10 bytes past
        // the old start ends up 10 past the new one.
        const ptrdiff_t cur = b->cur - b->start, limit = b->limit - b->start;
        b->start = Zorv_sv_grow(e->buffer_value, b->size);
        b->cur = b->start + cur;
        b->limit = b->start + limit;
        check();
    }
    return b->start;
}

// Takes bytes from the layer below until a decode yields characters or the input ends. Returns 0
// with characters in the buffer; -1 means end of input, an error or a failed flush.
IV ZorvIOEncode_fill(ZorvIO *f) {
    ZorvIOEncode *e = S_self(f);
    ZorvIOBuf *b = &e->base;
    if (Zorv_ZorvIO_flush(f) != 0)
        return -1;
    ZorvIO *below = ZorvIONext(f);
    // The loop reads the buffer of the layer below in place, so a layer without that access gets a
    // buffering one on top.
    if (!ZorvIO_fast_gets(below)) {
        char mode[8];
        if (!ZorvIO_push(below, &ZorvIO_zorvio, ZorvIO_modestr(f, mode), nullptr))
            Zorv_croak("panic: cannot push :zorvio for %p", (void *)f);
    }
    S_enter();
    IV code = 0;
    SSize_t avail;
    for (;;) {
        avail = Zorv_ZorvIO_get_cnt(below);
        if (avail <= 0) {
            // After a fill that succeeds the count is asked for again. One that fails gives 0 at a
            // plain end of input and keeps its own result on an error, which end_of_file tells
            // apart.
            avail = Zorv_ZorvIO_fill(below);
            if (avail == 0)
                avail = Zorv_ZorvIO_get_cnt(below);
            else if (!Zorv_ZorvIO_error(below) && Zorv_ZorvIO_eof(below))
                avail = 0;
        }
        // A codec that needs lines goes on at the end, because pending_data may hold a last line
        // without a newline.
        if (avail <= 0 && !(e->layer_flags & NeedsLines))
            goto end_of_file;
        STDCHAR *ptr = Zorv_ZorvIO_get_ptr(below);
        SSize_t use = avail > 0 ? avail : 0;
        b->cur = b->limit = nullptr;
        ZorvIOEncode_get_base(f);
        if (!e->pending_data)
            e->pending_data = Zorv_newSV(0);
        if (SvTYPE(e->pending_data) < SVt_PV)
            Zorv_sv_upgrade(e->pending_data, SVt_PV);
        if (e->layer_flags & NeedsLines) {
            const STDCHAR *nl = use ? (const STDCHAR *)memrchr(ptr, '\n', (size_t)use) : nullptr;
            if (nl) {
                // Up to and including the last newline: of "ab\ncd" the codec gets 3 bytes and
                // "cd" stays below.
                use = nl - ptr + 1;
            } else if (avail > 0) {
                // No newline yet: the bytes are gathered here and marked as taken below, so that
                // the next fill can bring more of the line.
                S_own(e->pending_data);
                Zorv_sv_catpvn_flags(e->pending_data, ptr, (STRLEN)use, 0);
                Zorv_ZorvIO_set_ptrcnt(below, ptr + use, 0);
                continue;
            } else if (!SvCUR(e->pending_data)) {
                goto end_of_file;
            } else {
                use = 0;
            }
        }
        const STRLEN had = SvCUR(e->pending_data);
        if (had) {
            // A line has to reach the codec whole, so the size grows to fit it. For other codecs
            // the new bytes are cut: with size 1024, 3 pending and 1022 new, 1021 are taken.
            if ((Size_t)use + had > b->size) {
                if (e->layer_flags & NeedsLines) {
                    b->size = (Size_t)use + had;
                    b->cur = b->limit = nullptr;
                    ZorvIOEncode_get_base(f);
                } else {
                    use = (SSize_t)(b->size - had);
                }
            }
            S_own(e->pending_data);
            Zorv_sv_catpvn_flags(e->pending_data, ptr, (STRLEN)use, 0);
        } else {
            // A string start that was moved forward has to be put back first, since the free below
            // needs the address that was allocated.
            if (SvOOK(e->pending_data))
                Zorv_sv_backoff(e->pending_data);
            if (SvLEN(e->pending_data)) {
                Zorv_safesysfree(SvPVX(e->pending_data));
                SvLEN(e->pending_data) = 0;
            }
            if ((Size_t)use > b->size) {
                if (e->layer_flags & NeedsLines) {
                    b->size = (Size_t)use;
                    b->cur = b->limit = nullptr;
                    ZorvIOEncode_get_base(f);
                } else {
                    use = (SSize_t)b->size;
                }
            }
            // With nothing pending, the codec works on the bytes below without a copy; SvLEN 0
            // keeps the value from freeing memory it does not own.
            SvPVX(e->pending_data) = ptr;
            SvLEN(e->pending_data) = 0;
            SvCUR(e->pending_data) = (STRLEN)use;
            SvPOK_only(e->pending_data);
        }
        // These are raw bytes; a UTF-8 flag left over would make them count as characters.
        SvFLAGS(e->pending_data) &= ~SVf_UTF8;
        const STRLEN given = SvCUR(e->pending_data);
        const I32 count =
            S_call_method("decode", G_SCALAR, e->encoding_object, e->pending_data, e->check_value);
        if (count != 1)
            Zorv_croak("panic: decode did not return a value");
        SV *chars = S_pop(count);
        STRLEN len = 0;
        const char *s = nullptr;
        if (SvPOK(chars)) {
            if (SvUTF8(chars)) {
                s = SvPVX(chars);
                len = SvCUR(chars);
            } else {
                s = Zorv_sv_2pvutf8(chars, &len);
            }
        }
        STRLEN left = SvCUR(e->pending_data);
        // A codec that converted characters but kept its argument whole (a code
        // reference as CHECK does) took all of it: reading it again would never end.
        if (len > 0 && left == given)
            left = 0;
        if (len > 0) {
            Zorv_sv_setpvn(e->buffer_value, s, len);
            b->start = b->cur = SvPVX(e->buffer_value);
            b->limit = b->start + SvCUR(e->buffer_value);
            (*f)->flags |= ZORVIO_F_RDBUF;
            SvFLAGS(e->buffer_value) |= SVf_UTF8;
            // How many of this pass's bytes were converted. With nothing pending before, use 100
            // and left 2 give 98, and the last 2 stay below; with 3 pending, use 1 and left 2 give
            // -1.
            const SSize_t took = (SSize_t)use - (SSize_t)left;
            if (took >= 0) {
                Zorv_ZorvIO_set_ptrcnt(below, ptr + took, avail - took);
                // The leftover bytes are still below, so keeping them here too would decode them
                // twice.
                SvCUR(e->pending_data) = 0;
            } else {
                // The decoder left more than this pass added: the bytes of
                // earlier passes stay here and all of this pass is consumed.
                S_own(e->pending_data);
                Zorv_ZorvIO_set_ptrcnt(below, ptr + use, avail - use);
            }
            code = 0;
            break;
        }
        // No characters yet, as with part of a multibyte sequence. The bytes left are copied
        // before the layer below moves past them, and the next pass appends to them.
        S_own(e->pending_data);
        Zorv_ZorvIO_set_ptrcnt(below, ptr + use, avail - use);
        if (avail <= 0)
            goto end_of_file; // nothing more will come to complete the bytes kept
    }
    S_leave();
    return code;

end_of_file:
    (*f)->flags |= avail == 0 ? ZORVIO_F_EOF : ZORVIO_F_ERROR;
    S_leave();
    return -1;
}

// Empties the buffer in the direction it was used. After reading, unread data is given back so
// that the position below matches what the program has read. A short write or unread, or a failed
// flush below, gives -1.
IV ZorvIOEncode_flush(ZorvIO *f) {
    ZorvIOEncode *e = S_self(f);
    ZorvIOBuf *b = &e->base;
    IV code = 0;
    if (!e->buffer_value)
        return 0;
    ZorvIO *below = ZorvIONext(f);
    if (((*f)->flags & ZORVIO_F_WRBUF) && b->cur > b->start) {
        // The codec may cause a flush of this handle while encode runs. The outer flush is already
        // handling these characters, so they stay in place.
        if (e->in_encode_call)
            return 0;
        S_enter();
        SvCUR(e->buffer_value) = (STRLEN)(b->cur - b->start);
        SvFLAGS(e->buffer_value) |= SVf_UTF8;
        SV *bytes = S_encode(e, e->buffer_value);
        STRLEN len;
        const char *s = Zorv_sv_2pv_flags(bytes, &len, SVopt_GET_MAGIC);
        if (Zorv_ZorvIO_write(below, s, len) < (SSize_t)len)
            code = -1;
        S_leave();
        if (Zorv_ZorvIO_flush(below) != 0)
            code = -1;
        // The encoder may have moved or shortened the buffer's string.
        if (SvOOK(e->buffer_value))
            Zorv_sv_backoff(e->buffer_value);
        const STRLEN left = SvCUR(e->buffer_value);
        b->cur = b->limit = nullptr;
        ZorvIOEncode_get_base(f);
        // The encoder left a partial character: it waits at the start.
        if (left) {
            // The write flag stays set, so later writes add the missing bytes behind these. With 2
            // bytes left, cur is start + 2.
            b->cur = b->start + left;
            return code;
        }
    } else if ((*f)->flags & ZORVIO_F_RDBUF) {
        // The pending bytes follow the buffered characters in the stream and unread puts data in
        // front, so they go back first and the characters after them.
        if (e->pending_data && SvCUR(e->pending_data)) {
            const STRLEN len = SvCUR(e->pending_data);
            if (Zorv_ZorvIO_unread(below, SvPVX(e->pending_data), len) < (SSize_t)len)
                code = -1;
            SvCUR(e->pending_data) = 0;
        }
        if (b->cur < b->limit) {
            if (e->in_encode_call)
                return 0;
            S_enter();
            SV *chars = Zorv_sv_newmortal();
            Zorv_sv_upgrade(chars, SVt_PV);
            // A view of the characters not read yet; SvLEN 0 keeps the end of the temporary from
            // freeing the buffer.
            SvPVX(chars) = b->cur;
            SvLEN(chars) = 0;
            SvCUR(chars) = (STRLEN)(b->limit - b->cur);
            SvPOK_only(chars);
            SvFLAGS(chars) |= SVf_UTF8;
            SV *bytes = S_encode(e, chars);
            STRLEN len;
            const char *s = Zorv_sv_2pv_flags(bytes, &len, SVopt_GET_MAGIC);
            if (Zorv_ZorvIO_unread(below, s, len) < (SSize_t)len)
                code = -1;
            S_leave();
        }
    }
    b->cur = b->limit = b->start;
    (*f)->flags &= ~(ZORVIO_F_RDBUF | ZORVIO_F_WRBUF);
    return code;
}

// For a codec that needs lines, flushes after a newline: "a\nb" sends "a\n" down and keeps "b" in
// the buffer. The count returned is of bytes buffered, so after a failed flush it includes the
// piece just written.
SSize_t ZorvIOEncode_write(ZorvIO *f, const void *vbuf, Size_t count) {
    ZorvIOEncode *e = S_self(f);
    if (!(e->layer_flags & NeedsLines))
        return ZorvIOBuf_write(f, vbuf, count);
    const STDCHAR *p = (const STDCHAR *)vbuf;
    const STDCHAR *end = p + count;
    SSize_t done = 0;
    while (p < end) {
        const STDCHAR *nl = (const STDCHAR *)memchr(p, '\n', (size_t)(end - p));
        const Size_t piece = nl ? (Size_t)(nl - p + 1) : (Size_t)(end - p);
        const SSize_t n = ZorvIOBuf_write(f, p, piece);
        if (n > 0)
            done += n;
        if (n != (SSize_t)piece)
            break;
        p += piece;
        if (p[-1] == '\n' && ZorvIOEncode_flush(f) != 0)
            break;
    }
    return done;
}

IV ZorvIOEncode_close(ZorvIO *f) {
    ZorvIOEncode *e = S_self(f);
    ZorvIOBuf *b = &e->base;
    // Unread data is dropped, so a flush during the close finds nothing to give back to the layer
    // below.
    if ((*f)->flags & ZORVIO_F_RDBUF) {
        if (e->pending_data)
            SvCUR(e->pending_data) = 0;
        b->cur = b->limit = b->start;
    }
    const IV code = ZorvIOBase_close(f);
    // The characters left go with the buffer, so that the handle's later
    // destruction does not die of them again.
    const bool partial = e->buffer_value && b->start && b->cur > b->start;
    SvREFCNT_dec(e->buffer_value);
    e->buffer_value = nullptr;
    b->start = b->cur = b->limit = nullptr;
    (*f)->flags &= ~(ZORVIO_F_RDBUF | ZORVIO_F_WRBUF);
    if (partial)
        Zorv_croak("Close with partial character");
    return code;
}

// The flush writes or gives back what is buffered, so that the position below is also this
// handle's. Characters still in the buffer after it have no position below, hence the die.
Off_t ZorvIOEncode_tell(ZorvIO *f) {
    ZorvIOBuf *b = &S_self(f)->base;
    Zorv_ZorvIO_flush(f);
    if (b->start && b->cur > b->start)
        Zorv_croak("Cannot tell at partial character");
    return Zorv_ZorvIO_tell(ZorvIONext(f));
}

SV *ZorvIOEncode_getarg(ZorvIO *f, CLONE_PARAMS *param, int flags) {
    (void)param;
    (void)flags;
    ZorvIOEncode *e = S_self(f);
    if (!e->encoding_object)
        return &ZV_sv_undef;
    S_enter();
    const I32 count = S_call_method("name", G_SCALAR, e->encoding_object);
    // Copied before S_leave frees the call's result.
    SV *name = count == 1 ? Zorv_newSVsv(S_pop(count)) : (S_pop(count), &ZV_sv_undef);
    S_leave();
    return name;
}

// After the base duplication, the encoding object the new layer may hold is released and replaced
// with a duplicate of the original's.
ZorvIO *ZorvIOEncode_dup(ZorvIO *f, ZorvIO *o, CLONE_PARAMS *param, int flags) {
    f = ZorvIOBase_dup(f, o, param, flags);
    if (f && S_self(o)->encoding_object) {
        ZorvIOEncode *e = S_self(f);
        SvREFCNT_dec(e->encoding_object);
        e->encoding_object = ZorvIO_sv_dup(S_self(o)->encoding_object);
    }
    return f;
}

// The slots are positional. The ZorvIOBuf functions used here treat the layer as a ZorvIOBuf,
// which works because base is the first member of ZorvIOEncode.
ZorvIO_funcs ZorvIO_encode = {
    sizeof(ZorvIO_funcs),
    "encoding",
    sizeof(ZorvIOEncode),
    ZORVIO_K_BUFFERED | ZORVIO_K_DESTRUCT,
    ZorvIOEncode_pushed,
    ZorvIOEncode_popped,
    ZorvIOBuf_open,
    nullptr, // binmode
    ZorvIOEncode_getarg,
    ZorvIOBase_fileno,
    ZorvIOEncode_dup,
    ZorvIOBuf_read,
    ZorvIOBuf_unread,
    ZorvIOEncode_write,
    ZorvIOBuf_seek,
    ZorvIOEncode_tell,
    ZorvIOEncode_close,
    ZorvIOEncode_flush,
    ZorvIOEncode_fill,
    ZorvIOBase_eof,
    ZorvIOBase_error,
    ZorvIOBase_clearerr,
    ZorvIOBase_setlinebuf,
    ZorvIOEncode_get_base,
    ZorvIOBuf_bufsiz,
    ZorvIOBuf_get_ptr,
    ZorvIOBuf_get_cnt,
    ZorvIOBuf_set_ptrcnt,
};

// Sets the default fallback from Encode::ZORVQQ, loading Encode if that function is not defined
// yet, and then registers the layer. The variable comes first because pushing a handle reads it.
void boot_ZorvIO__encoding(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("0.12");
    SV *fallback = Zorv_get_sv("ZorvIO::encoding::fallback", GV_ADD | GV_ADDMULTI);
    S_enter();
    if (!Zorv_get_cvn_flags("Encode::ZORVQQ", 14, 0)) {
        Zorv_push_scope();
        Zorv_load_module(ZORV_LOADMOD_NOIMPORT, Zorv_newSVpvn("Encode", 6), nullptr);
        Zorv_pop_scope();
    }
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    const I32 count = Zorv_call_pv("Encode::ZORVQQ", G_SCALAR);
    if (count != 1)
        Zorv_croak("%s did not return a value", "Encode::ZORVQQ");
    Zorv_sv_setsv_flags(fallback, S_pop(count), SVopt_GET_MAGIC);
    ZorvIO_define_layer(&ZorvIO_encode);
    S_leave();
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
