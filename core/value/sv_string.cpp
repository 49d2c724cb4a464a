// String buffers and the string setters.
#include "value/sv_inline.h"

#include "zorv/hv.h"

namespace {

// The offset of a front-chopped string, stored in the bytes before PVX.
inline STRLEN S_ook_offset(const char *pvx) {
    // An offset from 1 to 255 sits in the single byte before PVX. Zero there means that a full
    // STRLEN lies in front of that byte; memcpy reads it because it may be unaligned.
    STRLEN delta = (U8)pvx[-1];
    if (!delta)
        memcpy(&delta, pvx - 1 - sizeof(STRLEN), sizeof(STRLEN));
    return delta;
}

// delta must be at least 1, since a stored 0 announces the long form; Zorv_sv_chop returns early
// when nothing is chopped. The long form always has room, as 256 or more skipped bytes lie before
// pvx.
inline void S_ook_store(char *pvx, STRLEN delta) {
    if (delta < 256) {
        pvx[-1] = (char)delta;
    } else {
        pvx[-1] = 0;
        memcpy(pvx - 1 - sizeof(STRLEN), &delta, sizeof(STRLEN));
    }
}

inline bool S_in_bytes() {
    return ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES);
}

// Makes sv a plain string that may be written, returning its length.
inline STRLEN S_modifiable(SV *sv, I32 flags) {
    // Past this shortcut the value may be converted or get a new buffer, so callers fetch PVX
    // after this call.
    if (SvPOK(sv) && !SvTHINKFIRST(sv))
        return SvCUR(sv);
    STRLEN cur;
    Zorv_sv_pvn_force_flags(sv, &cur, flags);
    return cur;
}

// Whether p points into the allocation of sv's buffer (a chopped front included).
inline bool S_points_into(const SV *sv, const char *p) {
    if (SvTYPE(sv) < SVt_PV || !SvPVX_const(sv) || SvROK(sv))
        return false;
    const char *pvx = SvPVX_const(sv);
    const char *start = SvOOK(sv) ? pvx - S_ook_offset(pvx) : pvx;
    // LEN shrinks with each chop, so pvx + LEN is still the true end. A 16-byte buffer chopped by
    // 4 spans pvx - 4 to pvx + 12.
    const char *end = pvx + (SvLEN(sv) ? SvLEN(sv) : SvCUR(sv) + 1);
    return p >= start && p < end;
}

// A pattern value written to becomes a plain string: it gets a fresh string
// body and the pattern body leaves with a temporary head that is then freed.
void S_sv_unregexp(SV *sv) {
    // Magic or a stash needs the larger body, so that both can move across.
    const bool mg_or_stash = SvMAGIC(sv) || SvSTASH(sv);
    SV *temp = Zorv_newSV_type(mg_or_stash ? SVt_PVMG : SVt_PV);
    const STRLEN cur = SvCUR(sv);
    SvCUR(temp) = cur;
    if (mg_or_stash) {
        SvMAGIC(temp) = SvMAGIC(sv);
        SvSTASH(temp) = SvSTASH(sv);
        // Cleared in the pattern body, or freeing temp would release what sv now holds.
        SvMAGIC(sv) = nullptr;
        SvSTASH(sv) = nullptr;
    }
    char *old_pv = SvPVX(sv);
    // The old characters stay with the pattern body, which goes away with temp, so sv needs its
    // own copy.
    char *copy = Zorv_savepvn(old_pv, (I32)cur);
    void *rx_body = SvANY(sv);
    // Bodies are swapped under the existing head, so pointers to sv stay valid.
    SvANY(sv) = SvANY(temp);
    SvPVX(sv) = copy;
    SvLEN(sv) = cur + 1;
    SvFLAGS(sv) = (SvFLAGS(sv) & ~(SVTYPEMASK | SVf_FAKE)) | SvTYPE(temp);
    SvANY(temp) = rx_body;
    SvPVX(temp) = old_pv;
    SvFLAGS(temp) = SVt_REGEXP | SVf_FAKE;
    Zorv_sv_free(temp);
}

} // namespace

extern "C" {

// Returns a writable buffer of at least newlen bytes, terminator included in the count, and leaves
// CUR alone. Pointers into the old buffer may be dead afterwards.
char *Zorv_sv_grow(SV *sv, STRLEN newlen) {
    if (SvROK(sv))
        Zorv_sv_unref_flags(sv, 0);
    if (SvTYPE(sv) < SVt_PV)
        Zorv_sv_upgrade(sv, SVt_PV);
    if (SvOOK(sv)) {
        Zorv_sv_backoff(sv);
        if (newlen > SvLEN(sv)) {
            // Appends after a chop are likely to continue: leave room for them.
            const STRLEN more = newlen - SvCUR(sv);
            // Guards the sum below. With CUR 100 and newlen 121, more is 21 and newlen becomes
            // 331, which is then rounded up to 336.
            if (more > ((STRLEN)-1 - newlen) / 10)
                Zorv_croak("%s", ZV_memory_wrap);
            newlen += 10 * more;
        }
    }
    if (newlen > SvLEN(sv)) {
        if (newlen > ZV_sv_grow_max)
            Zorv_croak("%s", ZV_memory_wrap);
        // Rounds up to a multiple of 8: 13 becomes 16.
        newlen = (newlen + 7) & ~(STRLEN)7;
        char *s = SvPVX(sv);
        if (SvLEN(sv) && s) {
            s = (char *)Zorv_safesysrealloc(s, newlen);
        } else {
            // With LEN zero the old bytes are not owned: they are copied, not freed. The
            // terminator is not copied, so callers write their own.
            char *old = s;
            s = zorv_pv_block(newlen);
            if (old && SvCUR(sv)) {
                STRLEN n = SvCUR(sv) < newlen ? SvCUR(sv) : newlen;
                memcpy(s, old, n);
            }
        }
        SvPVX(sv) = s;
        SvLEN(sv) = newlen;
    }
    return SvPVX(sv);
}

void Zorv_sv_setpvn(SV *sv, const char *ptr, STRLEN len) {
    SV_CHECK_THINKFIRST(sv, SVopt_WILL_OVERWRITE);
    if (!ptr) {
        clear_ok(sv);
        return;
    }
    // Catches a negative length that became a huge unsigned one.
    if ((SSize_t)len < 0)
        Zorv_croak("panic: sv_setpvn called with negative strlen");
    if (SvTYPE(sv) < SVt_PV)
        Zorv_sv_upgrade(sv, SVt_PV);
    // ptr may lie inside the buffer that grows (and a chop is backed off).
    const char *base = SvPVX(sv);
    const bool inside = base && ptr >= base && ptr < base + SvLEN(sv);
    // The offset from PVX survives both a moved buffer and an undone chop, where the raw pointer
    // would not.
    const STRLEN off = inside ? (STRLEN)(ptr - base) : 0;
    char *dptr = sv_room(sv, len + 1);
    if (inside)
        ptr = dptr + off;
    memmove(dptr, ptr, len);
    dptr[len] = '\0';
    SvCUR(sv) = len;
    pok_only_utf8(sv);
    taint_value(sv);
}

void Zorv_sv_setpv(SV *sv, const char *ptr) {
    if (!ptr) {
        SV_CHECK_THINKFIRST(sv, SVopt_WILL_OVERWRITE);
        clear_ok(sv);
        return;
    }
    Zorv_sv_setpvn(sv, ptr, strlen(ptr));
}

void Zorv_sv_setpvn_mg(SV *sv, const char *ptr, STRLEN len) {
    Zorv_sv_setpvn(sv, ptr, len);
    set_magic(sv);
}

void Zorv_sv_setpv_mg(SV *sv, const char *ptr) {
    Zorv_sv_setpv(sv, ptr);
    set_magic(sv);
}

// Takes over ptr, which must come from the allocator used here, since it is later resized or
// freed. With SVopt_HAS_TRAILING_NUL the caller promises a block of at least len + 1 bytes that is
// already terminated.
void Zorv_sv_usepvn_flags(SV *sv, char *ptr, STRLEN len, U32 flags) {
    SV_CHECK_THINKFIRST(sv, SVopt_WILL_OVERWRITE);
    if (SvTYPE(sv) < SVt_PV)
        Zorv_sv_upgrade(sv, SVt_PV);
    if (!ptr) {
        clear_ok(sv);
        if (flags & SVopt_SET_MAGIC)
            set_magic(sv);
        return;
    }
    if (SvPVX(sv) && SvLEN(sv)) {
        if (SvOOK(sv))
            Zorv_sv_backoff(sv);
        // Adopting the buffer the value already owns must not free it.
        if (SvPVX(sv) != ptr)
            Zorv_safesysfree(SvPVX(sv));
    }
    STRLEN allocate;
    if (flags & SVopt_HAS_TRAILING_NUL) {
        allocate = len + 1;
    } else {
        // Rounding adds at most 8, so this bound keeps the next sum from wrapping. A len of 10
        // gives 16 bytes.
        if (len > (STRLEN)-1 - 16)
            Zorv_croak("%s", ZV_memory_wrap);
        allocate = (len + 1 + 7) & ~(STRLEN)7;
        ptr = (char *)Zorv_safesysrealloc(ptr, allocate);
        ptr[len] = '\0';
    }
    SvPVX(sv) = ptr;
    SvLEN(sv) = allocate;
    SvCUR(sv) = len;
    pok_only_utf8(sv);
    taint_value(sv);
    if (flags & SVopt_SET_MAGIC)
        set_magic(sv);
}

// Makes a value ready for writing: a shared key gets a private copy, a reference is dropped, and a
// fake glob or pattern becomes a plain value.
void Zorv_sv_force_normal_flags(SV *sv, U32 flags) {
    if (SvREADONLY(sv)) {
        if (SvFAKE(sv) && SvTYPE(sv) >= SVt_PV && SvTYPE(sv) <= SVt_PVMG && SvPOKp(sv) &&
            !SvLEN(sv)) {
            const char *pvx = SvPVX_const(sv);
            STRLEN len = SvCUR(sv);
            SvFLAGS(sv) &= ~(SVf_FAKE | SVf_READONLY);
            // Detached first, so that Zorv_sv_grow starts with no old buffer; the bytes are copied
            // from the saved pointer.
            SvPVX(sv) = nullptr;
            SvLEN(sv) = 0;
            char *s = Zorv_sv_grow(sv, len + 1);
            memcpy(s, pvx, len);
            s[len] = '\0';
            // Released last, because pvx points into this key and the copy above reads from it.
            Zorv_unshare_hek((HEK *)(pvx - offsetof(HEK, hek_key)));
        } else if (ZV_curcop != &ZV_compiling) {
            // Raised at run time; while ZV_curcop is ZV_compiling, a read-only value may be
            // changed.
            Zorv_croak("%s", ZV_no_modify);
        }
    }
    if (SvROK(sv))
        Zorv_sv_unref_flags(sv, flags);
    else if (SvFAKE(sv) && SvTYPE(sv) == SVt_PVGV)
        Zorv_sv_unglob_(sv);
    else if (SvFAKE(sv) && SvTYPE(sv) == SVt_REGEXP)
        S_sv_unregexp(sv);
}

// Drops the front of the string by moving PVX forward. The skipped bytes stay allocated and hold
// the offset needed to undo it.
void Zorv_sv_chop(SV *sv, const char *ptr) {
    if (!ptr || !SvPOKp(sv))
        return;
    const char *pvx = SvPVX_const(sv);
    if (ptr == pvx)
        return;
    const STRLEN max = SvLEN(sv) ? SvLEN(sv) : SvCUR(sv);
    if (ptr < pvx)
        Zorv_croak("panic: sv_chop ptr=%p, start=%p, end=%p", (const void *)ptr, (const void *)pvx,
                   (const void *)(pvx + max));
    // The thinkfirst step may give sv a new buffer, so from here the distance counts and ptr is
    // just printed.
    const STRLEN delta = (STRLEN)(ptr - pvx);
    SV_CHECK_THINKFIRST(sv, 0);
    pvx = SvPVX_const(sv);
    // Past the string (not only past the buffer) would leave CUR wrapped.
    if (delta > max || delta > SvCUR(sv))
        Zorv_croak("panic: sv_chop ptr=%p (was %p), start=%p, end=%p", (const void *)(pvx + delta),
                   (const void *)ptr, (const void *)pvx, (const void *)(pvx + max));
    STRLEN earlier = 0;
    if (!SvOOK(sv)) {
        // The offset is written into the skipped bytes, so a string that sv does not own is copied
        // first.
        if (!SvLEN(sv)) {
            const STRLEN cur = SvCUR(sv);
            char *s = Zorv_sv_grow(sv, cur + 1);
            s[cur] = '\0';
        }
        SvFLAGS(sv) |= SVf_OOK;
    } else {
        // Offsets add up: a chop of 3 followed by one of 4 stores 7. The old one is read before
        // PVX moves.
        earlier = S_ook_offset(SvPVX_const(sv));
    }
    SvLEN(sv) -= delta;
    SvCUR(sv) -= delta;
    SvPVX(sv) += delta;
    S_ook_store(SvPVX(sv), delta + earlier);
}

void Zorv_sv_catpvn_flags(SV *sv, const char *ptr, STRLEN len, I32 flags) {
    const STRLEN cur = S_modifiable(sv, flags);
    // Appending from the value's own buffer: growing may move it.
    const char *old = SvPVX_const(sv);
    // The end position counts as inside too. The offset is used to find the source again after
    // growing.
    const bool inside = old && ptr >= old && ptr <= old + cur;
    const STRLEN off = inside ? (STRLEN)(ptr - old) : 0;
    char *s = sv_room(sv, cur + len + 1);
    if (inside)
        ptr = s + off;
    if (len)
        memmove(s + cur, ptr, len);
    SvCUR(sv) = cur + len;
    s[cur + len] = '\0';
    pok_only_utf8(sv);
    taint_value(sv);
    if (flags & SVopt_SET_MAGIC)
        set_magic(sv);
}

void Zorv_sv_catpv(SV *sv, const char *ptr) {
    if (ptr)
        Zorv_sv_catpvn_flags(sv, ptr, strlen(ptr), SVopt_GET_MAGIC);
}

void Zorv_sv_catpv_mg(SV *sv, const char *ptr) {
    Zorv_sv_catpv(sv, ptr);
    set_magic(sv);
}

void Zorv_sv_catsv_flags(SV *dsv, SV *ssv, I32 flags) {
    if (ssv) {
        STRLEN slen;
        const char *spv;
        if (SvPOK(ssv)) {
            spv = SvPVX_const(ssv);
            slen = SvCUR(ssv);
        } else {
            spv = Zorv_sv_2pv_flags(ssv, &slen, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
        }
        if (spv) {
            if ((flags & SVopt_GET_MAGIC) && SvGMAGICAL(dsv))
                Zorv_mg_get(dsv);
            const bool bytes = S_in_bytes();
            const bool s_utf8 = SvUTF8(ssv) && !bytes;
            const bool d_utf8 = SvUTF8(dsv) && !bytes;
            if (s_utf8 != d_utf8) {
                if (s_utf8) {
                    // Makes room for slen more bytes during the conversion. Appending a value to
                    // itself does not come here, as both flags are then equal.
                    Zorv_sv_utf8_upgrade_flags_grow(dsv, 0, slen);
                } else {
                    // A temporary copy is converted, so ssv keeps its bytes. The length is read
                    // again because it can grow: byte E9 becomes C3 A9.
                    SV *csv = Zorv_sv_2mortal(Zorv_newSVpvn(spv, slen));
                    Zorv_sv_utf8_upgrade_flags_grow(csv, SVopt_GET_MAGIC, 0);
                    spv = SvPVX_const(csv);
                    slen = SvCUR(csv);
                }
            }
            // No flags are passed: get magic has already been dealt with, and set magic runs once
            // below.
            Zorv_sv_catpvn_flags(dsv, spv, slen, 0);
        }
    }
    if (flags & SVopt_SET_MAGIC)
        set_magic(dsv);
}

// Replaces len bytes at offset with littlelen bytes from little. A range beyond the end first
// extends the string with zero bytes.
void Zorv_sv_insert_flags(SV *bigstr, STRLEN offset, STRLEN len, const char *little,
                          STRLEN littlelen, U32 flags) {
    if (!bigstr)
        Zorv_croak("Can't modify non-existent substring");
    STRLEN curlen = S_modifiable(bigstr, (I32)flags);
    pok_only_utf8(bigstr);
    if (offset + len < offset)
        Zorv_croak("%s", ZV_memory_wrap);
    // The replacement may come from bigstr itself; moving bytes below would
    // change or free it.
    if (littlelen && S_points_into(bigstr, little))
        little = SvPVX_const(Zorv_sv_2mortal(Zorv_newSVpvn(little, littlelen)));
    if (offset + len > curlen) {
        char *s = Zorv_sv_grow(bigstr, offset + len + 1);
        // The count includes the terminator: with curlen 3, offset 5 and len 0, bytes 3 to 5 are
        // cleared and CUR becomes 5.
        memset(s + curlen, 0, offset + len - curlen + 1);
        SvCUR(bigstr) = curlen = offset + len;
    }
    taint_value(bigstr);
    // The signed change in length picks the case: grow, overwrite in place or shrink.
    const SSize_t i = (SSize_t)littlelen - (SSize_t)len;
    if (i > 0) {
        char *big = Zorv_sv_grow(bigstr, SvCUR(bigstr) + (STRLEN)i + 1);
        char *mid = big + offset + len;
        char *bigend = big + SvCUR(bigstr);
        // Opens the gap from the tail side. Putting 4 bytes over 2 at offset 1 of "abcdef" moves
        // "def" from 3 to 5.
        memmove(mid + i, mid, (size_t)(bigend - mid));
        bigend[i] = '\0';
        memmove(big + offset, little, littlelen);
        SvCUR(bigstr) += (STRLEN)i;
    } else if (i == 0) {
        if (len)
            memmove(SvPVX(bigstr) + offset, little, len);
    } else {
        char *big = SvPVX(bigstr);
        char *mid = big + offset;
        char *midend = mid + len;
        char *bigend = big + SvCUR(bigstr);
        if (midend > bigend)
            Zorv_croak("panic: sv_insert");
        if (mid - big > bigend - midend) {
            // The tail is shorter: move it down behind the new bytes.
            if (littlelen)
                memmove(mid, little, littlelen);
            char *d = mid + littlelen;
            const STRLEN tail = (STRLEN)(bigend - midend);
            memmove(d, midend, tail);
            d[tail] = '\0';
            SvCUR(bigstr) = (STRLEN)(d + tail - big);
        } else if (offset) {
            // The head is shorter: move it up and chop the front.
            char *newstart = midend - littlelen - offset;
            memmove(newstart, big, offset);
            Zorv_sv_chop(bigstr, newstart);
            if (littlelen)
                memmove(SvPVX(bigstr) + offset, little, littlelen);
        } else {
            // Leaves exactly littlelen bytes in front of the tail; a pure deletion at the start
            // moves no string bytes when sv owns its buffer.
            Zorv_sv_chop(bigstr, midend - littlelen);
            if (littlelen)
                memmove(SvPVX(bigstr), little, littlelen);
        }
    }
    set_magic(bigstr);
}

// Moves nsv's contents into sv's head, so that everything pointing at sv sees the new value; nsv's
// head is given up.
void Zorv_sv_replace(SV *sv, SV *nsv) {
    const U32 refcnt = SvREFCNT(sv);
    SV_CHECK_THINKFIRST(sv, SVopt_WILL_OVERWRITE);
    // A second holder of nsv would be left with a released head.
    if (SvREFCNT(nsv) != 1)
        Zorv_croak("panic: reference miscount on nsv in sv_replace() (%lu != 1)",
                   (unsigned long)SvREFCNT(nsv));
    if (SvMAGICAL(sv)) {
        if (SvTYPE(nsv) < SVt_PVMG)
            Zorv_sv_upgrade(nsv, SVt_PVMG);
        else if (SvMAGIC(nsv))
            Zorv_mg_free(nsv);
        // Magic belongs to the variable, so it moves to the new contents. Clearing it in sv keeps
        // Zorv_sv_clear from freeing it.
        SvMAGIC(nsv) = SvMAGIC(sv);
        SvFLAGS(nsv) |= SvMAGICAL(sv);
        SvFLAGS(sv) &= ~SVs_MAGICAL;
        SvMAGIC(sv) = nullptr;
    }
    SvREFCNT(sv) = 0;
    Zorv_sv_clear(sv);
    SvANY(sv) = SvANY(nsv);
    SvFLAGS(sv) = SvFLAGS(nsv);
    sv->sv_u = nsv->sv_u;
    // The copied pointer was worked out from nsv's head; a bodyless integer needs the one for its
    // own.
    if (SvTYPE(sv) == SVt_IV)
        SvANY(sv) = zorv_iv_body_of(sv);
    SvREFCNT(sv) = refcnt;
    SvREFCNT(nsv) = 0;
    // Just the head is released, because the body now belongs to sv.
    zorv_del_head(nsv);
}

} // extern "C"
