// The layer "via": every operation calls the method of the same upper-case
// name of a class written in Zorv, or falls back to a fixed default when the
// class has none. Methods are looked up once per instance, the absence too.
#include <errno.h>
#include <stdarg.h>
#include <string.h>

#include "zorv/zorv.h"

namespace {

// A cache slot's "the class has no such method".
CV *const NoMethod = (CV *)~(uintptr_t)0;

// The values index both S_names and the methods array of a layer, so a new method needs its name
// at the same place in S_names, and M_COUNT has to stay last.
enum Method {
    M_PUSHED,
    M_POPPED,
    M_OPEN,
    M_FDOPEN,
    M_SYSOPEN,
    M_GETARG,
    M_FILENO,
    M_READ,
    M_WRITE,
    M_FILL,
    M_CLOSE,
    M_SEEK,
    M_TELL,
    M_UNREAD,
    M_FLUSH,
    M_SETLINEBUF,
    M_CLEARERR,
    M_ERROR,
    M_EOF,
    M_BINMODE,
    M_UTF8,
    M_COUNT
};

const char *const S_names[M_COUNT] = {
    "PUSHED", "POPPED", "OPEN",  "FDOPEN", "SYSOPEN", "GETARG",     "FILENO",
    "READ",   "WRITE",  "FILL",  "CLOSE",  "SEEK",    "TELL",       "UNREAD",
    "FLUSH",  "SETLINEBUF", "CLEARERR", "ERROR", "EOF", "BINMODE", "UTF8",
};

} // namespace

extern "C" {

// The state of one handle. object is the class name until PUSHED or an open method returns an
// object, and is the invocant of the calls. The unread bytes are the last read_count bytes of
// read_buffer. io belongs to the glob that handle_ref holds, so the two are cleared together. A
// null slot in methods has not been looked up yet.
typedef struct ZorvIOVia {
    struct ZorvIOBase base;
    HV *stash;
    SV *object;
    SV *read_buffer;
    SSize_t read_count;
    IO *io;
    SV *handle_ref;
    CV *methods[M_COUNT];
} ZorvIOVia;

} // extern "C"

namespace {

inline ZorvIOVia *S_self(ZorvIO *f) {
    return ZorvIOSelf(f, ZorvIOVia);
}

// Looks the method up afresh and stores the outcome; a glob without code counts as absent.
CV *S_fetchmethod(ZorvIOVia *s, Method m) {
    GV *gv = Zorv_gv_fetchmeth(s->stash, S_names[m], strlen(S_names[m]), 0);
    CV *cv = gv && isGV_with_GP(gv) && GvCV(gv) ? GvCV(gv) : NoMethod;
    s->methods[m] = cv;
    return cv;
}

// The pass-down handle: a glob reachable only through the layer's reference,
// whose I/O value reads and writes the layer below.
void S_make_handle(ZorvIOVia *s) {
    GV *gv = Zorv_newGVgen(HvNAME_get(s->stash));
    IO *io = (IO *)Zorv_newSV_type(SVt_PVIO);
    SvREFCNT_dec((SV *)GvIOp(gv));
    GvIOp(gv) = io;
    s->handle_ref = Zorv_newRV((SV *)gv);
    s->io = io;
    Zorv_hv_common_key_len(GvSTASH(gv), GvNAME(gv), (I32)GvNAMELEN(gv),
                           HV_ACTION_DELETE | G_DISCARD, nullptr, 0);
}

// Calls method m with the invocant, the arguments up to the null and, when a
// layer lies below, the pass-down handle. The result belongs to the
// temporaries of the caller's scope; null when the class has no such method.
SV *S_method(ZorvIO *f, Method m, I32 flags, ...) {
    ZorvIOVia *s = S_self(f);
    // Without a class and an invocant there is nothing to call, as in a layer that has been
    // popped.
    if (!s->stash || !s->object)
        return nullptr;
    CV *cv = s->methods[m];
    if (!cv)
        cv = S_fetchmethod(s, m);
    if (cv == NoMethod)
        return nullptr;
    push_stack_level(ZORVSI_MAGIC);
    Zorv_push_scope();
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, 1);
    *++sp = s->object;
    va_list ap;
    va_start(ap, flags);
    // A null ends the list, so callers close it with nullptr and cannot pass a null as an
    // argument.
    while (SV *arg = va_arg(ap, SV *)) {
        sp = extend_arg_stack(sp, 1);
        *++sp = arg;
    }
    va_end(ap);
    ZorvIO *below = ZorvIONext(f);
    if (*below) {
        if (!s->handle_ref) {
            // The stack pointer is stored before and read back after, in case making the handle
            // uses the stack itself.
            ZV_stack_sp = sp;
            S_make_handle(s);
            sp = ZV_stack_sp;
        }
        IoIFP(s->io) = below;
        IoOFP(s->io) = below;
        sp = extend_arg_stack(sp, 1);
        *++sp = s->handle_ref;
    } else {
        ZorvIO_debug("No next\n");
    }
    ZV_stack_sp = sp;
    const I32 count = Zorv_call_sv((SV *)cv, flags);
    // Undef stands for a call that gave nothing, which keeps null free to mean that the method is
    // absent.
    SV *result = &ZV_sv_undef;
    if (count > 0)
        result = *ZV_stack_sp--;
    // The temporaries are not freed here, so the caller can still use the result.
    Zorv_pop_scope();
    pop_stack_level();
    return result;
}

inline IV S_iv(SV *sv) {
    return Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

inline SV *S_mortal_iv(IV i) {
    return Zorv_sv_2mortal(Zorv_newSViv(i));
}

// The new reference is taken before the old one goes, so a method that returns its own invocant
// does not lose it.
inline void S_take_object(ZorvIOVia *s, SV *result) {
    SV *old = s->object;
    s->object = SvREFCNT_inc(result);
    SvREFCNT_dec(old);
}

} // namespace

extern "C" {

// Finds the class, calls its PUSHED method and sets the layer's flags from what the class offers.
// A return other than 0 means the push failed.
IV ZorvIOVia_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab) {
    const IV code = ZorvIOBase_pushed(f, mode, nullptr, tab);
    if (code)
        return code;
    ZorvIOVia *s = S_self(f);
    if (!arg) {
        if (Zorv_ckwarn(ZORV_WARN_LAYER))
            Zorv_warner(ZORV_WARN_LAYER, "No package specified");
        errno = EINVAL;
        return -1;
    }
    STRLEN len;
    const char *name = Zorv_sv_2pv_flags(arg, &len, SVopt_GET_MAGIC);
    s->object = Zorv_newSVpvn("ZorvIO::via::", 13);
    Zorv_sv_catpvn_flags(s->object, name, len, 0);
    // For the argument Foo, the package ZorvIO::via::Foo is tried first and Foo second.
    s->stash = Zorv_gv_stashpvn(SvPVX(s->object), (U32)SvCUR(s->object), 0);
    if (!s->stash) {
        SvREFCNT_dec(s->object);
        s->object = SvREFCNT_inc(arg);
        s->stash = Zorv_gv_stashpvn(name, (U32)len, 0);
        if (!s->stash) {
            if (Zorv_ckwarn(ZORV_WARN_LAYER))
                Zorv_warner(ZORV_WARN_LAYER, "Cannot find package '%.*s'", (int)len, name);
            errno = ENOSYS;
            return -1;
        }
    }
    char lmode[8];
    if (!mode)
        mode = ZorvIO_modestr(f, lmode);
    SV *result =
        S_method(f, M_PUSHED, G_SCALAR, Zorv_sv_2mortal(Zorv_newSVpvn(mode, strlen(mode))), nullptr);
    // PUSHED has no default, so a class without it cannot be pushed.
    if (!result) {
        errno = ENOSYS;
        return -1;
    }
    if (Zorv_sv_isobject(result)) {
        S_take_object(s, result);
    } else {
        // A plain result is a status: 0 goes on with the class name as invocant, and another
        // number, such as -1, becomes the result of the push.
        const IV r = S_iv(result);
        if (r)
            return r;
    }
    ZorvIO *below = ZorvIONext(f);
    SV *utf8 = *below && ((*below)->flags & ZORVIO_F_UTF8) ? &ZV_sv_yes : &ZV_sv_no;
    // UTF8 is told whether the layer below carries characters. Without the method, or with a false
    // answer, the flag is cleared, whatever the base push set.
    result = S_method(f, M_UTF8, G_SCALAR, utf8, nullptr);
    if (result && SvTRUE(result))
        (*f)->flags |= ZORVIO_F_UTF8;
    else
        (*f)->flags &= ~ZORVIO_F_UTF8;
    // FILL decides how reading works: with it, reads go through read_buffer and the buffer slots,
    // without it through READ.
    if (S_fetchmethod(s, M_FILL) == NoMethod)
        (*f)->flags &= ~ZORVIO_F_FASTGETS;
    else
        (*f)->flags |= ZORVIO_F_FASTGETS;
    return 0;
}

IV ZorvIOVia_popped(ZorvIO *f) {
    ZorvIOVia *s = S_self(f);
    // Called first, while the object and the handle are still in place for the method to use.
    S_method(f, M_POPPED, G_VOID, nullptr);
    if (s->read_buffer) {
        SvREFCNT_dec(s->read_buffer);
        s->read_buffer = nullptr;
    }
    // The class may have kept the handle, so its I/O value must no longer point at the layer
    // below.
    if (s->io) {
        IoIFP(s->io) = nullptr;
        IoOFP(s->io) = nullptr;
    }
    if (s->handle_ref) {
        SvREFCNT_dec(s->handle_ref);
        s->handle_ref = nullptr;
        s->io = nullptr;
    }
    SvREFCNT_dec(s->object);
    s->object = nullptr;
    return 0;
}

// Pushes the layer, which runs PUSHED, and then lets the class open with FDOPEN, SYSOPEN or OPEN.
// If the method is missing, the nearest earlier layer in the list that can open does so in the
// slot below.
ZorvIO *ZorvIOVia_open(ZorvIO_funcs *self, ZorvIO_list *layers, IV n, const char *mode, int fd,
                       int imode, int perm, ZorvIO *f, int narg, SV **args) {
    if (!f)
        f = ZorvIO_allocate();
    f = ZorvIO_push(f, self, mode, ZorvIO_arg_fetch(layers, n));
    if (!f)
        return nullptr;
    ZorvIOVia *s = S_self(f);
    SV *result = nullptr;
    if (fd >= 0) {
        result = S_method(f, M_FDOPEN, G_SCALAR, S_mortal_iv(fd), nullptr);
    } else if (narg > 0) {
        if (*mode == '#')
            result = S_method(f, M_SYSOPEN, G_SCALAR, args[0], S_mortal_iv(imode),
                              S_mortal_iv(perm), nullptr);
        else
            result = S_method(f, M_OPEN, G_SCALAR, args[0], nullptr);
    }
    if (result) {
        // An object becomes the new invocant; another value just says whether the open succeeded.
        if (Zorv_sv_isobject(result)) {
            S_take_object(s, result);
            return f;
        }
        return SvTRUE(result) ? f : nullptr;
    }
    // The layers below this one in the list do the opening.
    IV m = n - 1;
    ZorvIO_funcs *tab = nullptr;
    for (; m >= 0; m--) {
        tab = ZorvIO_layer_fetch(layers, m, nullptr);
        if (tab && tab->Open)
            break;
    }
    if (m < 0) {
        ZorvIO_debug("Nothing to open with");
        ZorvIO_pop(f);
        return nullptr;
    }
    ZorvIO *below = ZorvIONext(f);
    if (tab->Open(tab, layers, m, mode, fd, imode, perm, below, narg, args)) {
        ZorvIO_debug("Opened with %s => %p->%p\n", tab->name, (void *)below, (void *)*below);
        // The layers between the opener and this one go on top of what was opened: with n 3 and m
        // 0, those at 1 and 2.
        if (m + 1 < n && ZorvIO_apply_layera(below, mode, layers, m + 1, n) != 0) {
            Zorv_ZorvIO_close(f);
            return nullptr;
        }
        return f;
    }
    ZorvIO_debug("Open fail %s => %p->%p\n", tab->name, (void *)below, (void *)*below);
    ZorvIO_pop(f);
    return nullptr;
}

// The base close comes first. A nonzero CLOSE result replaces its code, while 0 leaves a failure
// of the base close visible.
IV ZorvIOVia_close(ZorvIO *f) {
    IV code = ZorvIOBase_close(f);
    SV *result = S_method(f, M_CLOSE, G_SCALAR, nullptr);
    if (result) {
        const IV r = S_iv(result);
        if (r)
            code = r;
    }
    (*f)->flags &= ~(ZORVIO_F_RDBUF | ZORVIO_F_WRBUF);
    return code;
}

IV ZorvIOVia_fileno(ZorvIO *f) {
    SV *result = S_method(f, M_FILENO, G_SCALAR, nullptr);
    return result ? S_iv(result) : ZorvIOBase_fileno(f);
}

// Without a BINMODE method, or when it returns undef, the layer removes itself and reports
// success.
IV ZorvIOVia_binmode(ZorvIO *f) {
    SV *result = S_method(f, M_BINMODE, G_SCALAR, nullptr);
    if (!result || !SvOK(result)) {
        ZorvIO_pop(f);
        return 0;
    }
    return S_iv(result);
}

IV ZorvIOVia_seek(ZorvIO *f, Off_t offset, int whence) {
    SV *result = S_method(f, M_SEEK, G_SCALAR, S_mortal_iv((IV)offset), S_mortal_iv(whence), nullptr);
    return result ? S_iv(result) : -1;
}

Off_t ZorvIOVia_tell(ZorvIO *f) {
    SV *result = S_method(f, M_TELL, G_SCALAR, nullptr);
    if (!result)
        return -1;
    if (SvGMAGICAL(result))
        Zorv_mg_get(result);
    // Get-magic has been run above, so the conversion below does not ask for it again.
    if (SvNOK(result))
        return (Off_t)SvNVX(result);
    return (Off_t)Zorv_sv_2iv_flags(result, 0);
}

SSize_t ZorvIOVia_unread(ZorvIO *f, const void *vbuf, Size_t count) {
    SV *buf = Zorv_sv_2mortal(Zorv_newSVpvn((const char *)vbuf, count));
    SV *result = S_method(f, M_UNREAD, G_SCALAR, buf, nullptr);
    return result ? (SSize_t)S_iv(result) : ZorvIOBase_unread(f, vbuf, count);
}

// With FILL, the base read takes the bytes through the buffer slots. Otherwise READ gets a scratch
// value to fill and the count wanted, and returns how many bytes it put there.
SSize_t ZorvIOVia_read(ZorvIO *f, void *vbuf, Size_t count) {
    if (!((*f)->flags & ZORVIO_F_CANREAD))
        return 0;
    if ((*f)->flags & ZORVIO_F_FASTGETS)
        return ZorvIOBase_read(f, vbuf, count);
    SV *buf = Zorv_sv_2mortal(Zorv_newSV(count));
    SV *result = S_method(f, M_READ, G_SCALAR, buf, S_mortal_iv((IV)count), nullptr);
    if (!result)
        return 0;
    IV n = S_iv(result);
    // The copy stays within both buffers, whatever the method claims.
    if (n <= 0)
        return 0;
    STRLEN have = 0;
    const char *p = SvPOK(buf) ? SvPVX(buf) : Zorv_sv_2pv_flags(buf, &have, 0);
    if (SvPOK(buf))
        have = SvCUR(buf);
    // If count is 10 and READ claims 50 with 4 bytes in the buffer, n goes from 50 to 10 and then
    // to 4.
    if ((Size_t)n > count)
        n = (IV)count;
    if ((STRLEN)n > have)
        n = (IV)have;
    memcpy(vbuf, p, (size_t)n);
    return (SSize_t)n;
}

SSize_t ZorvIOVia_write(ZorvIO *f, const void *vbuf, Size_t count) {
    if (!((*f)->flags & ZORVIO_F_CANWRITE))
        return 0;
    // A mortal rather than a value released after the call: the method may die.
    SV *buf = Zorv_sv_2mortal(Zorv_newSVpvn((const char *)vbuf, count));
    SV *result = S_method(f, M_WRITE, G_SCALAR, buf, nullptr);
    return result ? (SSize_t)S_iv(result) : -1;
}

// Replaces read_buffer with the string FILL returns. Undef or a missing method ends the input: the
// old buffer is gone, the EOF flag set and -1 returned.
IV ZorvIOVia_fill(ZorvIO *f) {
    if (!((*f)->flags & ZORVIO_F_CANREAD))
        return -1;
    ZorvIOVia *s = S_self(f);
    SV *result = S_method(f, M_FILL, G_SCALAR, nullptr);
    if (s->read_buffer) {
        SvREFCNT_dec(s->read_buffer);
        s->read_buffer = nullptr;
    }
    if (result && SvOK(result)) {
        STRLEN len;
        const char *p = Zorv_sv_2pv_flags(result, &len, SVopt_GET_MAGIC);
        // Copied, since the result is a temporary that need not last until the bytes are read.
        s->read_buffer = Zorv_newSVpvn(p, len);
        s->read_count = (SSize_t)len;
        return 0;
    }
    (*f)->flags |= ZORVIO_F_EOF;
    return -1;
}

IV ZorvIOVia_flush(ZorvIO *f) {
    ZorvIOVia *s = S_self(f);
    SV *result = S_method(f, M_FLUSH, G_SCALAR, nullptr);
    // Discards unread bytes. read_count may keep its value, because without a buffer get_cnt gives
    // 0 and fill sets it anew.
    if (s->read_buffer && s->read_count > 0) {
        SvREFCNT_dec(s->read_buffer);
        s->read_buffer = nullptr;
    }
    return result ? S_iv(result) : 0;
}

IV ZorvIOVia_eof(ZorvIO *f) {
    SV *result = S_method(f, M_EOF, G_SCALAR, nullptr);
    return result ? S_iv(result) : ZorvIOBase_eof(f);
}

IV ZorvIOVia_error(ZorvIO *f) {
    SV *result = S_method(f, M_ERROR, G_SCALAR, nullptr);
    return result ? S_iv(result) : ZorvIOBase_error(f);
}

// The method adds to the base function here and does not replace it, as in setlinebuf below.
void ZorvIOVia_clearerr(ZorvIO *f) {
    S_method(f, M_CLEARERR, G_VOID, nullptr);
    ZorvIOBase_clearerr(f);
}

void ZorvIOVia_setlinebuf(ZorvIO *f) {
    S_method(f, M_SETLINEBUF, G_VOID, nullptr);
    ZorvIOBase_setlinebuf(f);
}

SV *ZorvIOVia_getarg(ZorvIO *f, CLONE_PARAMS *param, int flags) {
    (void)param;
    (void)flags;
    SV *result = S_method(f, M_GETARG, G_SCALAR, nullptr);
    // The caller gets a value of its own rather than the temporary; null tells that the class has
    // no GETARG.
    return result ? Zorv_newSVsv(result) : nullptr;
}

ZorvIO *ZorvIOVia_dup(ZorvIO *f, ZorvIO *o, CLONE_PARAMS *param, int flags) {
    return ZorvIOBase_dup(f, o, param, flags);
}

STDCHAR *ZorvIOVia_get_base(ZorvIO *f) {
    ZorvIOVia *s = S_self(f);
    if (!((*f)->flags & ZORVIO_F_CANREAD) || !s->read_buffer)
        return nullptr;
    return SvPVX(s->read_buffer);
}

STDCHAR *ZorvIOVia_get_ptr(ZorvIO *f) {
    ZorvIOVia *s = S_self(f);
    if (!((*f)->flags & ZORVIO_F_CANREAD) || !s->read_buffer)
        return nullptr;
    // The position is counted from the end: with 10 bytes in the buffer and read_count 4, the next
    // byte is at offset 6.
    return SvPVX(s->read_buffer) + SvCUR(s->read_buffer) - s->read_count;
}

SSize_t ZorvIOVia_get_cnt(ZorvIO *f) {
    ZorvIOVia *s = S_self(f);
    if (!((*f)->flags & ZORVIO_F_CANREAD) || !s->read_buffer)
        return 0;
    return s->read_count;
}

SSize_t ZorvIOVia_bufsiz(ZorvIO *f) {
    ZorvIOVia *s = S_self(f);
    if (!((*f)->flags & ZORVIO_F_CANREAD) || !s->read_buffer)
        return 0;
    return (SSize_t)SvCUR(s->read_buffer);
}

// ptr is not needed, because get_ptr derives the position from the count. cnt has to lie between 0
// and the length of read_buffer, or get_ptr would point outside it.
void ZorvIOVia_set_ptrcnt(ZorvIO *f, STDCHAR *ptr, SSize_t cnt) {
    (void)ptr;
    S_self(f)->read_count = cnt;
}

// The order of the entries is fixed by the fields of ZorvIO_funcs. The buffer slots at the end
// serve read_buffer, which FILL provides.
ZorvIO_funcs ZorvIO_object = {
    sizeof(ZorvIO_funcs),
    "via",
    sizeof(ZorvIOVia),
    ZORVIO_K_BUFFERED | ZORVIO_K_DESTRUCT,
    ZorvIOVia_pushed,
    ZorvIOVia_popped,
    ZorvIOVia_open,
    ZorvIOVia_binmode,
    ZorvIOVia_getarg,
    ZorvIOVia_fileno,
    ZorvIOVia_dup,
    ZorvIOVia_read,
    ZorvIOVia_unread,
    ZorvIOVia_write,
    ZorvIOVia_seek,
    ZorvIOVia_tell,
    ZorvIOVia_close,
    ZorvIOVia_flush,
    ZorvIOVia_fill,
    ZorvIOVia_eof,
    ZorvIOVia_error,
    ZorvIOVia_clearerr,
    ZorvIOVia_setlinebuf,
    ZorvIOVia_get_base,
    ZorvIOVia_bufsiz,
    ZorvIOVia_get_ptr,
    ZorvIOVia_get_cnt,
    ZorvIOVia_set_ptrcnt,
};

void boot_ZorvIO__via(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("0.09");
    ZorvIO_define_layer(&ZorvIO_object);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
