// Value constructors and mortal values.
#include "value/sv_inline.h"

#include "zorv/hv.h"
#include "zorv/warnings.h"

extern "C" {

// Creates values of each basic kind on fresh heads that start with a count of one. Most
// constructors leave body and buffer to the general setters; references and shared-key strings
// fill in the fields and flags directly. Mortal values are also put on the ZV_tmps_stack, either
// here or through ZORV_PUSH_TMP.
SV *Zorv_sv_newmortal(void) {
    SV *sv = zorv_new_head();
    SvFLAGS(sv) = SVs_TEMP;
    // ZV_tmps_ix is the index of the top entry, so room for the next one is made before it is
    // stored.
    if (ZV_tmps_ix + 1 >= ZV_tmps_max)
        Zorv_tmps_grow(1);
    ZV_tmps_stack[++ZV_tmps_ix] = sv;
    return sv;
}

SV *Zorv_sv_2mortal(SV *sv) {
    if (!sv)
        return nullptr;
    // Read-only immortal values are returned as they are, without an entry on the stack.
    if (SvREADONLY(sv) && SvIMMORTAL(sv))
        return sv;
    return ZORV_PUSH_TMP(sv);
}

SV *Zorv_sv_mortalcopy(SV *oldsv) {
    SV *sv = zorv_new_head();
    // A null source leaves the new value undefined.
    if (oldsv)
        Zorv_sv_setsv_flags(sv, oldsv, SVopt_STANDARD_ASSIGN);
    return ZORV_PUSH_TMP(sv);
}

SV *Zorv_newSVpvn_flags(const char *s, STRLEN len, U32 flags) {
    SV *sv = zorv_new_head();
    Zorv_sv_setpvn(sv, s, len);
    // Flags other than these two are ignored.
    SvFLAGS(sv) |= flags & (SVf_UTF8 | SVs_TEMP);
    if (flags & SVs_TEMP)
        ZORV_PUSH_TMP(sv);
    return sv;
}

SV *Zorv_newSVpv(const char *s, STRLEN len) {
    SV *sv = zorv_new_head();
    // A len of 0 asks for strlen, so an empty piece of a longer text needs Zorv_newSVpvn instead.
    Zorv_sv_setpvn(sv, s, (s && !len) ? strlen(s) : len);
    return sv;
}

SV *Zorv_newSVpvn(const char *s, STRLEN len) {
    SV *sv = zorv_new_head();
    Zorv_sv_setpvn(sv, s, len);
    return sv;
}

SV *Zorv_newSVhek(const HEK *hek) {
    if (!hek)
        return zorv_new_head();
    if (HEK_LEN(hek) == HEf_SVKEY) {
        SV *keysv;
        // The key bytes hold a pointer to a value here, and memcpy reads it whatever its
        // alignment.
        memcpy(&keysv, HEK_KEY(hek), sizeof(SV *));
        return Zorv_newSVsv(keysv);
    }
    const U8 flags = HEK_FLAGS(hek);
    if (flags & HVhek_WASUTF8) {
        STRLEN utf8_len = HEK_LEN(hek);
        // The key was UTF-8 before it was stored as bytes, so it is converted back; the converted
        // buffer is temporary and freed once copied.
        char *as_utf8 = (char *)Zorv_bytes_to_utf8((const U8 *)HEK_KEY(hek), &utf8_len);
        SV *sv = Zorv_newSVpvn(as_utf8, utf8_len);
        SvFLAGS(sv) |= SVf_UTF8;
        Zorv_safesysfree(as_utf8);
        return sv;
    }
    if (flags & (HVhek_REHASH | HVhek_UNSHARED)) {
        SV *sv = Zorv_newSVpvn(HEK_KEY(hek), HEK_LEN(hek));
        if (flags & HVhek_UTF8)
            SvFLAGS(sv) |= SVf_UTF8;
        return sv;
    }
    SV *sv = zorv_new_head();
    Zorv_sv_upgrade(sv, SVt_PV);
    // The value points into the shared key, so it takes its own reference to it. SvLEN of 0 then
    // says that the buffer is not the value's to free.
    share_hek_hek((HEK *)hek);
    SvPVX(sv) = (char *)HEK_KEY(hek);
    SvCUR(sv) = HEK_LEN(hek);
    SvLEN(sv) = 0;
    SvFLAGS(sv) |= SVf_READONLY | SVf_FAKE | SVf_POK | SVp_POK;
    if (flags & HVhek_UTF8)
        SvFLAGS(sv) |= SVf_UTF8;
    return sv;
}

SV *Zorv_newSVpvn_share(const char *src, I32 len, U32 hash) {
    bool is_utf8 = false;
    const char *const orig_src = src;
    // A negative len means -len bytes of UTF-8. They are reduced to plain bytes where possible,
    // which clears is_utf8: the two bytes of é give len 1.
    if (len < 0) {
        STRLEN tmplen = -len;
        is_utf8 = true;
        src = (const char *)Zorv_bytes_from_utf8((const U8 *)src, &tmplen, &is_utf8);
        len = (I32)tmplen;
    }
    // Hashing follows the reduction, so text that reduces gets the same hash as its byte form.
    if (!hash)
        hash = key_hash(ZV_hash_seed, src, len);
    SV *sv = zorv_new_head();
    Zorv_sv_upgrade(sv, SVt_PV);
    HEK *hek = Zorv_share_hek(src, is_utf8 ? -len : len, hash);
    SvPVX(sv) = HEK_KEY(hek);
    SvCUR(sv) = len;
    SvLEN(sv) = 0;
    SvFLAGS(sv) |= SVf_READONLY | SVf_FAKE | SVf_POK | SVp_POK;
    if (is_utf8)
        SvFLAGS(sv) |= SVf_UTF8;
    // A different pointer means the reduction made a new buffer, no longer needed once the key is
    // shared.
    if (src != orig_src)
        Zorv_safesysfree((void *)src);
    return sv;
}

SV *Zorv_vnewSVpvf(const char *pat, va_list *args) {
    SV *sv = zorv_new_head();
    Zorv_sv_setpvn(sv, "", 0);
    // Formatting appends, so the value must already be an empty string.
    Zorv_sv_vcatpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
    return sv;
}

SV *Zorv_newSVpvf(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    SV *sv = Zorv_vnewSVpvf(pat, &args);
    va_end(args);
    return sv;
}

SV *Zorv_newSViv(IV i) {
    SV *sv = zorv_new_head();
    Zorv_sv_setiv(sv, i);
    return sv;
}

SV *Zorv_newSVuv(UV u) {
    SV *sv = zorv_new_head();
    Zorv_sv_setuv(sv, u);
    return sv;
}

SV *Zorv_newSVnv(NV n) {
    SV *sv = zorv_new_head();
    Zorv_sv_setnv(sv, n);
    return sv;
}

SV *Zorv_newSV_type(svtype type) {
    SV *sv = zorv_new_head();
    Zorv_sv_upgrade(sv, type);
    return sv;
}

// Takes over the caller's count on target, which must not be null.
SV *Zorv_newRV_noinc(SV *target) {
    SV *sv = zorv_new_head();
    // No arena body is needed: the body pointer is placed so that its integer field falls on the
    // head's value word.
    SvANY(sv) = zorv_iv_body_of(sv);
    SvFLAGS(sv) = SVt_IV | SVf_ROK;
    SvRV(sv) = target;
    SvFLAGS(target) &= ~SVs_TEMP;
    return sv;
}

SV *Zorv_newRV(SV *target) {
    // The count is raised first, so the caller keeps its own reference.
    SvREFCNT(target)++;
    return Zorv_newRV_noinc(target);
}

SV *Zorv_newSVsv(SV *old) {
    if (!old)
        return nullptr;
    if (SvIS_FREED(old)) {
        Zorv_ck_warner_d(ZORV_WARN_INTERNAL, "semi-panic: attempt to dup freed string");
        return nullptr;
    }
    SV *sv = zorv_new_head();
    // SVopt_NO_STEAL makes the copy leave the source its buffer, even if the source is temporary.
    Zorv_sv_setsv_flags(sv, old, SVopt_GET_MAGIC | SVopt_NO_STEAL);
    return sv;
}

} // extern "C"
