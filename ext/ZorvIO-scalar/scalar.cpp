// The layer "scalar": a handle whose content is the string buffer of a value.
// The value's string is the buffer, so reads copy straight out of it, writes go
// straight into it, and line input scans it in place through the buffer slots.
#include <errno.h>
#include <string.h>

#include "zorv/zorv.h"

extern "C" {

typedef struct ZorvIOScalar {
    struct ZorvIOBase base;
    SV *target;
    Off_t position;
} ZorvIOScalar;

} // extern "C"

namespace {

inline ZorvIOScalar *S_self(ZorvIO *f) {
    return ZorvIOSelf(f, ZorvIOScalar);
}

inline void S_get(SV *sv) {
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
}

// A mode that lets the handle write: anything but plain reading.
bool S_mode_writes(const char *mode) {
    if (*mode == 'I' || *mode == '#')
        mode++;
    return *mode != 'r' || strchr(mode, '+') != nullptr;
}

// The content as bytes, without get-magic: an undefined target is empty, any
// other value that is no string gives its string form.
const char *S_content(SV *t, STRLEN *len) {
    if (SvPOK(t) && !SvROK(t)) {
        *len = SvCUR(t);
        return SvPVX_const(t);
    }
    if (!SvOK(t)) {
        *len = 0;
        return "";
    }
    return Zorv_sv_2pv_flags(t, len, 0);
}

// Makes the target a plain string with a buffer of its own, ready to be written
// in place: a shared key is copied out of the key table, a number or a
// reference becomes its string form, an undefined value the empty string.
// Numeric flags go (they would no longer match the bytes); the UTF-8 flag stays.
void S_make_string(SV *t) {
    if (SvIsSHAREDKEY(t))
        Zorv_sv_force_normal_flags(t, 0);
    if (SvTYPE(t) < SVt_PV)
        Zorv_sv_upgrade(t, SVt_PV);
    if (SvROK(t) || (SvOK(t) && !SvPOK(t))) {
        STRLEN len;
        Zorv_sv_pvn_force_flags(t, &len, 0);
    } else if (!SvOK(t)) {
        SvCUR(t) = 0;
    }
    if (SvOOK(t))
        Zorv_sv_backoff(t);
    if (!SvPVX(t) || SvLEN(t) <= SvCUR(t))
        Zorv_sv_grow(t, SvCUR(t) + 1);
    SvPVX(t)[SvCUR(t)] = '\0';
    SvPOK_only_UTF8(t);
}

} // namespace

extern "C" {

IV ZorvIOScalar_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab) {
    ZorvIOScalar *s = S_self(f);
    SV *t;
    if (arg && SvOK(arg)) {
        if (SvROK(arg)) {
            t = SvRV(arg);
            // A glob, a compiled pattern, an array, a hash or code keeps other
            // data where a string's length and buffer would be: no handle is
            // opened on those.
            if (isGV_with_GP(t) || SvTYPE(t) == SVt_REGEXP || SvTYPE(t) >= SVt_PVAV) {
                errno = EINVAL;
                return -1;
            }
            if (SvREADONLY(t) && !SvIsSHAREDKEY(t) && mode && S_mode_writes(mode)) {
                Zorv_ck_warner(ZORV_WARN_LAYER, "%s", ZV_no_modify);
                errno = EINVAL;
                return -1;
            }
            s->target = SvREFCNT_inc(t);
            S_get(t);
            if (SvOK(t) && !SvPOK(t)) {
                STRLEN len;
                Zorv_sv_2pv_flags(t, &len, 0);
            }
        } else {
            STRLEN len;
            const char *name = Zorv_sv_2pv_flags(arg, &len, SVopt_GET_MAGIC);
            t = Zorv_get_sv(name, GV_ADD | GV_ADDMULTI);
            s->target = SvREFCNT_inc(t);
        }
    } else {
        t = s->target = Zorv_newSVpvn("", 0);
    }
    if (SvTYPE(t) < SVt_PV)
        Zorv_sv_upgrade(t, SVt_PV);
    const IV code = ZorvIOBase_pushed(f, mode, nullptr, tab);
    const U32 flags = (*f)->flags;
    if (!SvOK(t)) {
        SvCUR(t) = 0;
    } else if ((flags & ZORVIO_F_TRUNCATE) && !SvREADONLY(t)) {
        S_make_string(t);
        SvCUR(t) = 0;
        SvPVX(t)[0] = '\0';
    }
    s->position = (flags & ZORVIO_F_APPEND) ? (Off_t)SvCUR(t) : 0;
    set_magic(t);
    return code;
}

IV ZorvIOScalar_popped(ZorvIO *f) {
    ZorvIOScalar *s = S_self(f);
    if (s->target) {
        SvREFCNT_dec(s->target);
        s->target = nullptr;
    }
    return 0;
}

SSize_t ZorvIOScalar_read(ZorvIO *f, void *vbuf, Size_t count) {
    if (!f)
        return 0;
    if (!((*f)->flags & ZORVIO_F_CANREAD)) {
        (*f)->flags |= ZORVIO_F_ERROR;
        errno = EBADF;
        return 0;
    }
    ZorvIOScalar *s = S_self(f);
    SV *t = s->target;
    S_get(t);
    STRLEN len;
    const char *p = S_content(t, &len);
    if (s->position < 0 || (STRLEN)s->position >= len)
        return 0;
    const STRLEN avail = len - (STRLEN)s->position;
    const STRLEN n = count < avail ? count : avail;
    memcpy(vbuf, p + s->position, n);
    s->position += (Off_t)n;
    return (SSize_t)n;
}

SSize_t ZorvIOScalar_write(ZorvIO *f, const void *vbuf, Size_t count) {
    if (!((*f)->flags & ZORVIO_F_CANWRITE))
        return 0;
    ZorvIOScalar *s = S_self(f);
    SV *t = s->target;
    S_get(t);
    S_make_string(t);
    const STRLEN cur = SvCUR(t);
    const STRLEN offset = ((*f)->flags & ZORVIO_F_APPEND) ? cur : (STRLEN)s->position;
    const STRLEN end = offset + count;
    if (end < offset)
        Zorv_croak("%s", ZV_memory_wrap);
    if (SvLEN(t) <= end)
        Zorv_sv_grow(t, end + 1);
    char *buf = SvPVX(t);
    // Bytes a seek skipped, or that the program cut off since, read as zeros.
    if (offset > cur)
        memset(buf + cur, 0, offset - cur);
    memmove(buf + offset, vbuf, count);
    s->position = (Off_t)end;
    if (end > cur) {
        SvCUR(t) = end;
        buf[end] = '\0';
    }
    SvPOK_only_UTF8(t);
    set_magic(t);
    return (SSize_t)count;
}

IV ZorvIOScalar_seek(ZorvIO *f, Off_t offset, int whence) {
    ZorvIOScalar *s = S_self(f);
    SV *t = s->target;
    S_get(t);
    STRLEN len;
    S_content(t, &len);
    Off_t pos = s->position;
    bool bad = false;
    switch (whence) {
    case SEEK_SET:
        pos = offset;
        break;
    case SEEK_CUR:
        bad = __builtin_add_overflow(s->position, offset, &pos);
        break;
    case SEEK_END:
        bad = __builtin_add_overflow((Off_t)len, offset, &pos);
        break;
    default:
        break;
    }
    // The position is kept: a negative one never reaches a read or a write.
    if (bad || pos < 0) {
        Zorv_ck_warner(ZORV_WARN_LAYER, "Offset outside string");
        errno = EINVAL;
        return -1;
    }
    // A position past the end becomes content only when a write reaches it,
    // so nothing is allocated for it here.
    s->position = pos;
    if (!SvREADONLY(t) || SvIsSHAREDKEY(t))
        S_make_string(t);
    return 0;
}

Off_t ZorvIOScalar_tell(ZorvIO *f) {
    return S_self(f)->position;
}

IV ZorvIOScalar_close(ZorvIO *f) {
    const IV code = ZorvIOBase_close(f);
    (*f)->flags &= ~(ZORVIO_F_RDBUF | ZORVIO_F_WRBUF);
    return code;
}

IV ZorvIOScalar_fileno(ZorvIO *f) {
    (void)f;
    return -1;
}

IV ZorvIOScalar_flush(ZorvIO *f) {
    (void)f;
    return 0;
}

IV ZorvIOScalar_fill(ZorvIO *f) {
    (void)f;
    return -1;
}

STDCHAR *ZorvIOScalar_get_base(ZorvIO *f) {
    if (!((*f)->flags & ZORVIO_F_CANREAD))
        return nullptr;
    SV *t = S_self(f)->target;
    S_get(t);
    STRLEN len;
    return (STDCHAR *)S_content(t, &len);
}

STDCHAR *ZorvIOScalar_get_ptr(ZorvIO *f) {
    STDCHAR *base = ZorvIOScalar_get_base(f);
    return base ? base + S_self(f)->position : nullptr;
}

SSize_t ZorvIOScalar_get_cnt(ZorvIO *f) {
    if (!((*f)->flags & ZORVIO_F_CANREAD))
        return 0;
    ZorvIOScalar *s = S_self(f);
    S_get(s->target);
    STRLEN len;
    S_content(s->target, &len);
    return (Off_t)len > s->position ? (SSize_t)((Off_t)len - s->position) : 0;
}

SSize_t ZorvIOScalar_bufsiz(ZorvIO *f) {
    if (!((*f)->flags & ZORVIO_F_CANREAD))
        return 0;
    SV *t = S_self(f)->target;
    S_get(t);
    STRLEN len;
    S_content(t, &len);
    return (SSize_t)len;
}

void ZorvIOScalar_set_ptrcnt(ZorvIO *f, STDCHAR *ptr, SSize_t cnt) {
    (void)ptr;
    ZorvIOScalar *s = S_self(f);
    S_get(s->target);
    STRLEN len;
    S_content(s->target, &len);
    const Off_t pos = (Off_t)len - cnt;
    // Nothing was left to take past a seek beyond the end: the position stays.
    if (cnt == 0 && s->position > pos)
        return;
    s->position = pos;
}

SV *ZorvIOScalar_arg(ZorvIO *f, CLONE_PARAMS *param, int flags) {
    (void)param;
    SV *t = S_self(f)->target;
    SV *var;
    if (flags & 1)
        var = ZorvIO_sv_dup(t);
    else if (flags & 2)
        var = Zorv_newSVsv(t);
    else
        var = SvREFCNT_inc(t);
    return Zorv_newRV_noinc(var);
}

ZorvIO *ZorvIOScalar_open(ZorvIO_funcs *self, ZorvIO_list *layers, IV n, const char *mode, int fd,
                          int imode, int perm, ZorvIO *f, int narg, SV **args) {
    (void)fd;
    (void)imode;
    (void)perm;
    SV *arg = narg > 0 ? args[0] : ZorvIO_arg_fetch(layers, n);
    if (!arg || !(SvROK(arg) || SvPOK(arg)))
        return nullptr;
    if (!f)
        f = ZorvIO_allocate();
    if ((f = ZorvIO_push(f, self, mode, arg)) != nullptr)
        (*f)->flags |= ZORVIO_F_OPEN;
    return f;
}

ZorvIO *ZorvIOScalar_dup(ZorvIO *f, ZorvIO *o, CLONE_PARAMS *param, int flags) {
    f = ZorvIOBase_dup(f, o, param, flags);
    if (f)
        S_self(f)->position = S_self(o)->position;
    return f;
}

ZorvIO_funcs ZorvIO_scalar = {
    sizeof(ZorvIO_funcs),
    "scalar",
    sizeof(ZorvIOScalar),
    ZORVIO_K_BUFFERED | ZORVIO_K_RAW,
    ZorvIOScalar_pushed,
    ZorvIOScalar_popped,
    ZorvIOScalar_open,
    ZorvIOBase_binmode,
    ZorvIOScalar_arg,
    ZorvIOScalar_fileno,
    ZorvIOScalar_dup,
    ZorvIOScalar_read,
    nullptr, // unread: the base unread pushes a pending layer
    ZorvIOScalar_write,
    ZorvIOScalar_seek,
    ZorvIOScalar_tell,
    ZorvIOScalar_close,
    ZorvIOScalar_flush,
    ZorvIOScalar_fill,
    ZorvIOBase_eof,
    ZorvIOBase_error,
    ZorvIOBase_clearerr,
    ZorvIOBase_setlinebuf,
    ZorvIOScalar_get_base,
    ZorvIOScalar_bufsiz,
    ZorvIOScalar_get_ptr,
    ZorvIOScalar_get_cnt,
    ZorvIOScalar_set_ptrcnt,
};

void boot_ZorvIO__scalar(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("0.08");
    ZorvIO_define_layer(&ZorvIO_scalar);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
