// The operations every layer inherits, and the pseudo-layers that only change a
// stack when pushed.
#include <errno.h>

#include "zorv/zorv.h"

namespace {

// Supplies the default operations that layer tables point at, and builds the tables of the
// pseudo-layers. A handle is a slot holding the top layer, which links to the one beneath; the
// defaults work on layer flags or pass the request down that chain. Reading runs through the top
// layer's buffer calls: ask the count, copy from the pointer, report what was taken, and fill when
// nothing is left. Pushes and pops change what the slot holds, so a layer pointer saved before
// such a call may be stale after it.
constexpr U32 S_MODE_BITS =
    ZORVIO_F_CANREAD | ZORVIO_F_CANWRITE | ZORVIO_F_TRUNCATE | ZORVIO_F_APPEND;
// Cleared on close, so a later read through the layer fails the CANREAD test in ZorvIOBase_read.
constexpr U32 S_OPEN_BITS = ZORVIO_F_CANREAD | ZORVIO_F_CANWRITE | ZORVIO_F_OPEN;

} // namespace

extern "C" {

// The first letter sets the basic access and later ones adjust it: "r+" ends with CANREAD and
// CANWRITE, "w" with TRUNCATE and CANWRITE. An empty string or an unknown letter fails with
// EINVAL, and flags set up to then stay set. Without a mode the access flags are copied from the
// layer beneath.
IV ZorvIOBase_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab) {
    (void)arg;
    ZorvIOBase *l = *f;
    // Only the access bits are reset. Flags set before this call, such as CRLF by the crlf layer
    // or LINEBUF by the buffered one, must survive it.
    l->flags &= ~S_MODE_BITS;
    if (tab && tab->Set_ptrcnt)
        l->flags |= ZORVIO_F_FASTGETS;
    if (mode) {
        // The prefix does not affect access; ZorvIOBuf_open looks at 'I' for itself.
        if (*mode == 'I' || *mode == '#')
            mode++;
        switch (*mode++) {
        case 'r':
            l->flags |= ZORVIO_F_CANREAD;
            break;
        case 'w':
            l->flags |= ZORVIO_F_TRUNCATE | ZORVIO_F_CANWRITE;
            break;
        case 'a':
            l->flags |= ZORVIO_F_APPEND | ZORVIO_F_CANWRITE;
            break;
        default:
            errno = EINVAL;
            return -1;
        }
        while (*mode) {
            switch (*mode++) {
            case '+':
                l->flags |= ZORVIO_F_CANREAD | ZORVIO_F_CANWRITE;
                break;
            case 'b':
                l->flags &= ~ZORVIO_F_CRLF;
                break;
            case 't':
                l->flags |= ZORVIO_F_CRLF;
                break;
            default:
                errno = EINVAL;
                return -1;
            }
        }
    } else if (l->next) {
        l->flags |= l->next->flags & S_MODE_BITS;
    }
    return 0;
}

IV ZorvIOBase_popped(ZorvIO *f) {
    (void)f;
    return 0;
}

// A layer that can carry raw bytes stays and only loses its UTF8 flag; any other is popped. After
// a pop the slot holds the layer beneath, which ZorvIORaw_pushed relies on to notice the removal.
IV ZorvIOBase_binmode(ZorvIO *f) {
    if (!ZorvIOValid(f))
        return -1;
    if ((*f)->funcs->kind & ZORVIO_K_RAW)
        (*f)->flags &= ~ZORVIO_F_UTF8;
    else
        ZorvIO_pop(f);
    return 0;
}

IV ZorvIOBase_fileno(ZorvIO *f) {
    if (!ZorvIOValid(f))
        return -1;
    return Zorv_ZorvIO_fileno(ZorvIONext(f));
}

// A short count means that a fill failed, at end of file or on an error; the flags tell which. A
// handle without CANREAD yields 0, with ERROR and EBADF set, not -1.
SSize_t ZorvIOBase_read(ZorvIO *f, void *vbuf, Size_t count) {
    if (!f)
        return 0;
    if (!((*f)->flags & ZORVIO_F_CANREAD)) {
        (*f)->flags |= ZORVIO_F_ERROR;
        errno = EBADF;
        return 0;
    }
    STDCHAR *buf = (STDCHAR *)vbuf;
    SSize_t done = 0;
    while (count > 0) {
        const SSize_t avail = Zorv_ZorvIO_get_cnt(f);
        if (avail > 0) {
            const SSize_t take = (Size_t)avail < count ? avail : (SSize_t)count;
            STDCHAR *ptr = Zorv_ZorvIO_get_ptr(f);
            memcpy(buf, ptr, (size_t)take);
            // A Set_ptrcnt may replace the buffer (the pending layer leaves), so
            // the next round asks again.
            Zorv_ZorvIO_set_ptrcnt(f, ptr + take, avail - take);
            buf += take;
            done += take;
            count -= (Size_t)take;
        } else if (Zorv_ZorvIO_fill(f) != 0) {
            break;
        }
    }
    return done;
}

// Holds the bytes in a new pending layer on top, so the buffer beneath is left alone. Returns 0 if
// the push fails.
SSize_t ZorvIOBase_unread(ZorvIO *f, const void *vbuf, Size_t count) {
    // The position must be read before the push, while the old top layer still answers for it.
    const Off_t old = Zorv_ZorvIO_tell(f);
    if (!ZorvIO_push(f, &ZorvIO_pending, "r", nullptr))
        return 0;
    ZorvIOSelf(f, ZorvIOBuf)->start_pos = old;
    return ZorvIOBuf_unread(f, vbuf, count);
}

IV ZorvIOBase_noop_ok(ZorvIO *f) {
    (void)f;
    return 0;
}

IV ZorvIOBase_noop_fail(ZorvIO *f) {
    (void)f;
    return -1;
}

// Flushes first, while the layers are still open, then closes downwards. A failed flush or lower
// close makes the result nonzero, but neither stops the rest of the work.
IV ZorvIOBase_close(ZorvIO *f) {
    if (!ZorvIOValid(f)) {
        errno = EBADF;
        return -1;
    }
    IV code = Zorv_ZorvIO_flush(f);
    (*f)->flags &= ~S_OPEN_BITS;
    for (ZorvIO *l = ZorvIONext(f); ZorvIOValid(l); l = ZorvIONext(l)) {
        ZorvIO_funcs *tab = (*l)->funcs;
        if (tab && tab->Close) {
            if (tab->Close(l) != 0)
                code = -1;
            // One Close is enough: where it leads back to ZorvIOBase_close, that call continues
            // the walk from its own layer.
            break;
        }
        (*l)->flags &= ~S_OPEN_BITS;
    }
    return code;
}

IV ZorvIOBase_eof(ZorvIO *f) {
    return ZorvIOValid(f) ? ((*f)->flags & ZORVIO_F_EOF) != 0 : 1;
}

IV ZorvIOBase_error(ZorvIO *f) {
    return ZorvIOValid(f) ? ((*f)->flags & ZORVIO_F_ERROR) != 0 : 1;
}

void ZorvIOBase_clearerr(ZorvIO *f) {
    if (!ZorvIOValid(f))
        return;
    (*f)->flags &= ~(ZORVIO_F_EOF | ZORVIO_F_ERROR);
    if (ZorvIOValid(ZorvIONext(f)))
        Zorv_ZorvIO_clearerr(ZorvIONext(f));
}

void ZorvIOBase_setlinebuf(ZorvIO *f) {
    if (ZorvIOValid(f))
        (*f)->flags |= ZORVIO_F_LINEBUF;
}

// Recurses to the bottom of the old stack first and pushes on the way back, so the copy gets its
// layers in the same order. A null from below ends the copying and is returned.
ZorvIO *ZorvIOBase_dup(ZorvIO *f, ZorvIO *o, CLONE_PARAMS *param, int flags) {
    ZorvIO *below = ZorvIONext(o);
    if (ZorvIOValid(below)) {
        ZorvIO_funcs *tab = (*below)->funcs;
        f = tab->Dup ? tab->Dup(f, below, param, flags) : ZorvIOBase_dup(f, below, param, flags);
    }
    if (f) {
        ZorvIO_funcs *self = (*o)->funcs;
        ZorvIO_debug("ZorvIOBase_dup %s f=%p o=%p param=%p\n", self->name, (void *)f, (void *)o,
                     (void *)param);
        SV *arg = self->Getarg ? self->Getarg(o, param, flags) : nullptr;
        char mode[8];
        f = ZorvIO_push(f, self, ZorvIO_modestr(o, mode), arg);
        if (f && ((*o)->flags & ZORVIO_F_UTF8))
            (*f)->flags |= ZORVIO_F_UTF8;
        SvREFCNT_dec(arg);
    }
    return f;
}

// Rebuilds a mode string from the flags, needing at most three bytes with the terminator. APPEND
// is tested first because it comes together with CANWRITE: append plus read gives "a+", read plus
// write gives "r+". Without access flags, or on an invalid handle, the string is empty.
char *ZorvIO_modestr(ZorvIO *f, char *buf) {
    char *s = buf;
    if (ZorvIOValid(f)) {
        const U32 fl = (*f)->flags;
        if (fl & ZORVIO_F_APPEND) {
            *s++ = 'a';
            if (fl & ZORVIO_F_CANREAD)
                *s++ = '+';
        } else if (fl & ZORVIO_F_CANREAD) {
            *s++ = 'r';
            if (fl & ZORVIO_F_CANWRITE)
                *s++ = '+';
        } else if (fl & ZORVIO_F_CANWRITE) {
            *s++ = 'w';
        }
    }
    *s = '\0';
    return buf;
}

SV *ZorvIO_sv_dup(SV *arg) {
    return arg ? newSVsv(arg) : nullptr;
}

// Serves both utf8 and bytes: the kind bit of the pushed table decides whether the flag of the
// current top layer is set or cleared.
IV ZorvIOUtf8_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab) {
    (void)mode;
    (void)arg;
    if (!ZorvIOValid(f))
        return -1;
    if (tab->kind & ZORVIO_K_UTF8)
        (*f)->flags |= ZORVIO_F_UTF8;
    else
        (*f)->flags &= ~ZORVIO_F_UTF8;
    return 0;
}

// Flushes before popping, so buffered output is written while its layer is still there.
IV ZorvIOPop_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab) {
    (void)mode;
    (void)arg;
    (void)tab;
    if (!ZorvIOValid(f))
        return -1;
    Zorv_ZorvIO_flush(f);
    ZorvIO_pop(f);
    return 0;
}

// Walks down the whole stack, asking each layer to go binary and popping those without a Binmode.
// Fails if one refuses or if no layer remains.
IV ZorvIORaw_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab) {
    (void)mode;
    (void)arg;
    (void)tab;
    if (!ZorvIOValid(f))
        return -1;
    Zorv_ZorvIO_flush(f);
    ZorvIO *t = f;
    while (ZorvIOValid(t)) {
        ZorvIOBase *l = *t;
        if (l->funcs && l->funcs->Binmode) {
            if (l->funcs->Binmode(t) != 0)
                return -1;
            // If the layer removed itself, the slot already holds the next one, and stepping on
            // would skip it.
            if (*t == l)
                t = ZorvIONext(t);
        } else {
            ZorvIO_pop(t);
        }
    }
    if (!ZorvIOValid(f))
        return -1;
    ZorvIO_debug(":raw f=%p :%s\n", (void *)f, (*f)->funcs->name);
    return 0;
}

ZorvIO *ZorvIORaw_open(ZorvIO_funcs *self, ZorvIO_list *layers, IV n, const char *mode, int fd,
                       int imode, int perm, ZorvIO *old, int narg, SV **args) {
    (void)self;
    ZorvIO_funcs *tab = ZorvIO_default_layer(0);
    if (!tab || !tab->Open) {
        errno = EINVAL;
        return nullptr;
    }
    // Raw adds no layer of its own when opening: the default layer opens in its place, with n
    // lowered by one to leave this entry out.
    return tab->Open(tab, layers, n - 1, mode, fd, imode, perm, old, narg, args);
}

} // extern "C"

namespace {

// A pseudo-layer acts only when pushed (and popped or opened); every other slot is empty.
constexpr ZorvIO_funcs S_pseudo_layer(const char *name, U32 kind,
                                      IV (*pushed)(ZorvIO *, const char *, SV *, ZorvIO_funcs *),
                                      IV (*popped)(ZorvIO *) = nullptr,
                                      ZorvIO *(*open)(ZorvIO_funcs *, ZorvIO_list *, IV,
                                                      const char *, int, int, int, ZorvIO *, int,
                                                      SV **) = nullptr) {
    ZorvIO_funcs t{};
    t.fsize = sizeof(ZorvIO_funcs);
    t.name = name;
    t.size = 0;
    t.kind = kind;
    t.Pushed = pushed;
    t.Popped = popped;
    t.Open = open;
    return t;
}

} // namespace

extern "C" {

ZorvIO_funcs ZorvIO_utf8 = S_pseudo_layer("utf8", ZORVIO_K_PSEUDO | ZORVIO_K_UTF8, ZorvIOUtf8_pushed);
ZorvIO_funcs ZorvIO_byte = S_pseudo_layer("bytes", ZORVIO_K_PSEUDO, ZorvIOUtf8_pushed);
ZorvIO_funcs ZorvIO_raw = S_pseudo_layer("raw", ZORVIO_K_PSEUDO, ZorvIORaw_pushed,
                                         ZorvIOBase_popped, ZorvIORaw_open);
ZorvIO_funcs ZorvIO_remove =
    S_pseudo_layer("pop", ZORVIO_K_PSEUDO | ZORVIO_K_UTF8, ZorvIOPop_pushed);

} // extern "C"
