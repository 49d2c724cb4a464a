// Lengths and positions of UTF-8 strings, with the per-value position cache:
// the character length and two (character, byte) pairs kept in 'w' magic.
#include "zorv/zorv.h"

extern "C" {
// Measures strings in bytes and in characters and converts between character and byte offsets,
// which in UTF-8 otherwise takes a walk from the start. A conversion first asks S_usable_cache for
// the value's record, walks from a position known there, then offers its answer to
// S_utf8_mg_pos_cache_update, which keeps the two pairs that divide the string most evenly. The
// first pair of a record is the later position, and a byte offset of zero marks an empty pair.
// ZV_utf8cache steers this: 0 turns the cache off, a positive value uses it, and a negative one
// also recounts cached answers and panics on a difference.
I8 ZV_utf8cache = 1;
}

namespace {

inline bool S_continuation(U8 c) {
    return c >= 0x80 && c <= 0xBF;
}

// A value with a public string hands out its own buffer, so flags only matter when a conversion
// has to run.
const U8 *S_string(SV *sv, STRLEN *len, U32 flags) {
    if (SvPOK(sv)) {
        *len = SvCUR(sv);
        return (const U8 *)SvPVX_const(sv);
    }
    return (const U8 *)Zorv_sv_2pv_flags(sv, len, (I32)flags);
}

// Read-only values keep no cache, nor do op targets: their ops rewrite them
// without running set magic, which would leave a stale cache behind.
inline bool S_uncacheable(const SV *sv) {
    return SvFLAGS(sv) & (SVf_READONLY | SVs_PADTMP);
}

// The cache record of a value that may use one, or null.
MAGIC *S_usable_cache(SV *sv, MAGIC *mg) {
    if (S_uncacheable(sv) || !ZV_utf8cache)
        return nullptr;
    // Only bodies from SVt_PVMG up have a magic field to read. The record found may still hold
    // neither positions nor a length, so callers test mg_ptr and mg_len as well.
    if (!mg && SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv))
        mg = Zorv_mg_find(sv, ZORV_MAGIC_utf8);
    return mg;
}

// A disagreeing cache is switched off for the scope before the message is made.
[[noreturn]] void S_cache_panic(const char *what, STRLEN cached, STRLEN real, SV *sv) {
    // The old setting is saved first, so the switch-off lasts only for this scope. With 0 in
    // place, code that measures sv while the message is built takes the uncached path instead of
    // panicking again.
    Zorv_save_I8(&ZV_utf8cache);
    ZV_utf8cache = 0;
    Zorv_croak("panic: %s cache %lu real %lu for %-p", what, (unsigned long)cached,
               (unsigned long)real, sv);
}

// Bytes walked over n characters, clipped to the limit.
STRLEN S_u2b_forwards(const U8 *start, const U8 *send, STRLEN n) {
    const U8 *s = start;
    while (s < send && n--)
        s += ZV_utf8skip[*s];
    // A character cut short at the end has a skip that leads past send, so the pointer is pulled
    // back.
    if (s > send)
        s = send;
    return (STRLEN)(s - start);
}

// Character offset n of a stretch holding total characters; backwards steps count double.
STRLEN S_u2b_midway(const U8 *start, const U8 *send, STRLEN n, STRLEN total) {
    // total must be the exact count for start..send, since the backward walk counts down from it.
    // With total 100, n = 60 leaves 40 behind it, and 60 < 80 walks forwards; n = 80 leaves 20,
    // and 80 >= 40 walks back 20 characters from send.
    if (n >= total)
        return (STRLEN)(send - start);
    STRLEN backw = total - n;
    if (n < 2 * backw)
        return S_u2b_forwards(start, send, n);
    while (backw-- && send > start) {
        send--;
        while (send > start && S_continuation(*send))
            send--;
    }
    return (STRLEN)(send - start);
}

// Characters from start to target, the stretch start..end holding total of them.
STRLEN S_b2u_midway(const U8 *start, const U8 *target, const U8 *end, STRLEN total) {
    // The choice is made on bytes, as the characters before target are not yet known. In a stretch
    // of 100 bytes, a target at 60 is counted forwards (60 < 80), one at 70 backwards (70 >= 60),
    // taking one off total for each character passed.
    if ((STRLEN)(target - start) < 2 * (STRLEN)(end - target))
        return Zorv_utf8_length(start, target);
    while (end > target) {
        end--;
        while (end > start && S_continuation(*end))
            end--;
        total--;
    }
    return total;
}

inline float S_square(STRLEN a, STRLEN b) {
    // Floats avoid the wraparound that a 64-bit square has for gaps of 2^32 and more; the rounding
    // only affects which pair is kept, not whether it is right.
    const float d = (float)b - (float)a;
    return d * d;
}

// Sum of the squares of the gaps that positions lo <= hi cut from 0..blen.
inline float S_spread(STRLEN lo, STRLEN hi, STRLEN blen) {
    // A lower sum means more even gaps and shorter walks: in 100 bytes, positions 30 and 60 give
    // 900 + 900 + 1600 = 3400, while 10 and 20 give 100 + 100 + 6400 = 6600.
    return S_square(0, lo) + S_square(lo, hi) + S_square(hi, blen);
}

// Records that character utf8 starts at offset byte in a string of blen bytes. A record is created
// if the value has none, and is passed back through mgp for the caller's next lookup.
void S_utf8_mg_pos_cache_update(SV *sv, MAGIC **mgp, STRLEN byte, STRLEN utf8, STRLEN blen) {
    if (S_uncacheable(sv))
        return;
    if (!*mgp) {
        *mgp = Zorv_mg_find(sv, ZORV_MAGIC_utf8);
        if (!*mgp) {
            *mgp = Zorv_sv_magicext(sv, nullptr, ZORV_MAGIC_utf8, &ZV_vtbl_utf8, nullptr, 0);
            (*mgp)->mg_len = -1;
        }
    }
    STRLEN *cache = (STRLEN *)(*mgp)->mg_ptr;
    if (!cache) {
        // Zeroed memory makes both pairs empty.
        cache = (STRLEN *)Zorv_safesyscalloc(4, sizeof(STRLEN));
        (*mgp)->mg_ptr = (char *)cache;
    }
    if (ZV_utf8cache < 0 && SvPOKp(sv)) {
        const U8 *start = (const U8 *)SvPVX_const(sv);
        const STRLEN real = Zorv_utf8_length(start, start + byte);
        if (real != utf8)
            S_cache_panic("utf8_mg_pos_cache_update", utf8, real, sv);
    }
    if (cache[1] == 0) {
        cache[0] = utf8;
        cache[1] = byte;
        return;
    }
    // With one pair free nothing is dropped; the two are only put in order, the larger byte offset
    // first, as the lookups expect.
    if (cache[3] == 0) {
        if (byte > cache[1]) {
            cache[2] = cache[0];
            cache[3] = cache[1];
            cache[0] = utf8;
            cache[1] = byte;
        } else {
            cache[2] = utf8;
            cache[3] = byte;
        }
        return;
    }
    // Both pairs are taken, so the new position replaces one of them only if that lowers the
    // spread. With 10 and 20 cached in 100 bytes (6600), byte 60 gives 4200 beside 10 and 3600
    // beside 20, so 20 moves to the earlier pair and 60 becomes the later one.
    const float existing = S_spread(cache[3], cache[1], blen);
    if (byte > cache[1]) {
        const float keep_earlier = S_spread(cache[3], byte, blen);
        const float keep_later = S_spread(cache[1], byte, blen);
        if (keep_later < keep_earlier) {
            if (keep_later < existing) {
                cache[2] = cache[0];
                cache[3] = cache[1];
                cache[0] = utf8;
                cache[1] = byte;
            }
        } else if (keep_earlier < existing) {
            cache[0] = utf8;
            cache[1] = byte;
        }
    } else if (byte > cache[3]) {
        const float keep_earlier = S_spread(cache[3], byte, blen);
        const float keep_later = S_spread(byte, cache[1], blen);
        if (keep_later < keep_earlier) {
            if (keep_later < existing) {
                cache[2] = utf8;
                cache[3] = byte;
            }
        } else if (keep_earlier < existing) {
            cache[0] = utf8;
            cache[1] = byte;
        }
    } else {
        const float keep_earlier = S_spread(byte, cache[3], blen);
        const float keep_later = S_spread(byte, cache[1], blen);
        if (keep_later < keep_earlier) {
            if (keep_later < existing) {
                cache[2] = utf8;
                cache[3] = byte;
            }
        } else if (keep_earlier < existing) {
            // The new position lies at or before both pairs, so the old earlier pair moves up
            // before its place is overwritten.
            cache[0] = cache[2];
            cache[1] = cache[3];
            cache[2] = utf8;
            cache[3] = byte;
        }
    }
}

// Byte offset of character u, (u0, b0) being a known position at or before it.
STRLEN S_sv_pos_u2b_cached(SV *sv, MAGIC **mgp, const U8 *start, const U8 *send, STRLEN u,
                           STRLEN u0, STRLEN b0) {
    STRLEN boffset = 0;
    bool found = false;
    MAGIC *mg = S_usable_cache(sv, *mgp);
    // Handing the record back spares the caller's second lookup another search.
    if (mg) {
        *mgp = mg;
        const STRLEN *cache = (const STRLEN *)mg->mg_ptr;
        if (cache) {
            found = true;
            if (cache[0] == u) {
                boffset = cache[1];
            } else if (cache[2] == u) {
                boffset = cache[3];
            } else if (cache[0] < u) {
                // The caller's known position may lie beyond the cached one, and the walk starts
                // from whichever is further along.
                if (cache[0] > u0) {
                    u0 = cache[0];
                    b0 = cache[1];
                }
                boffset = b0 + (mg->mg_len != -1
                                    ? S_u2b_midway(start + b0, send, u - u0, (STRLEN)mg->mg_len - u0)
                                    : S_u2b_forwards(start + b0, send, u - u0));
            } else if (cache[2] < u) {
                if (cache[2] > u0) {
                    u0 = cache[2];
                    b0 = cache[3];
                }
                // The walk is bounded by both pairs. With (10, 15) and (40, 70) cached, character
                // 35 is 25 into a stretch of 30, so it is reached by 5 steps back from byte 70.
                boffset = b0 + S_u2b_midway(start + b0, start + cache[1], u - u0, cache[0] - u0);
            } else {
                // Here u lies before both pairs, so the earlier one serves as the upper end.
                boffset = b0 + S_u2b_midway(start + b0, start + cache[3], u - u0, cache[2] - u0);
            }
        } else if (mg->mg_len != -1) {
            found = true;
            boffset = b0 + S_u2b_midway(start + b0, send, u - u0, (STRLEN)mg->mg_len - u0);
        }
    }
    if (!found || ZV_utf8cache < 0) {
        const STRLEN real = b0 + S_u2b_forwards(start + b0, send, u - u0);
        if (found && real != boffset)
            S_cache_panic("sv_pos_u2b_cache", boffset, real, sv);
        boffset = real;
    }
    if (ZV_utf8cache)
        S_utf8_mg_pos_cache_update(sv, mgp, boffset, u, (STRLEN)(send - start));
    return boffset;
}

} // namespace

extern "C" {

STRLEN Zorv_sv_len(SV *sv) {
    if (!sv)
        return 0;
    if (SvGMAGICAL(sv))
        return Zorv_mg_length(sv);
    STRLEN len;
    S_string(sv, &len, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
    return len;
}

STRLEN Zorv_sv_len_utf8(SV *sv) {
    if (!sv)
        return 0;
    if (SvGMAGICAL(sv))
        return Zorv_mg_length(sv);
    STRLEN len;
    const U8 *s = S_string(sv, &len, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
    // An op target neither reads nor gains a record, as its text can change without the record
    // being cleared.
    if (!ZV_utf8cache || (SvFLAGS(sv) & SVs_PADTMP))
        return Zorv_utf8_length(s, s + len);
    MAGIC *mg = SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv) ? Zorv_mg_find(sv, ZORV_MAGIC_utf8) : nullptr;
    if (mg && mg->mg_len != -1) {
        if (ZV_utf8cache < 0) {
            const STRLEN real = Zorv_utf8_length(s, s + len);
            if (real != (STRLEN)mg->mg_len)
                S_cache_panic("sv_len_utf8", (STRLEN)mg->mg_len, real, sv);
        }
        return (STRLEN)mg->mg_len;
    }
    const STRLEN ulen = Zorv_utf8_length(s, s + len);
    // A read-only value may use a length already recorded, but none is added to it.
    if (!SvREADONLY(sv)) {
        if (!mg) {
            mg = Zorv_sv_magicext(sv, nullptr, ZORV_MAGIC_utf8, &ZV_vtbl_utf8, nullptr, 0);
            mg->mg_len = -1;
        }
        // A count above I32_MAX does not fit and is stored as -1, unknown, so it is counted afresh
        // next time.
        mg->mg_len = ulen <= (STRLEN)I32_MAX ? (I32)ulen : -1;
    }
    return ulen;
}

// Returns the byte offset of character uoffset. lenp, if given, goes in as a count of characters
// and comes out as the count of bytes they take.
STRLEN Zorv_sv_pos_u2b_flags(SV *sv, STRLEN uoffset, STRLEN *lenp, U32 flags) {
    STRLEN blen;
    const U8 *start = S_string(sv, &blen, flags);
    if (!blen) {
        if (lenp)
            *lenp = 0;
        return 0;
    }
    const U8 *send = start + blen;
    MAGIC *mg = nullptr;
    const STRLEN boffset = uoffset ? S_sv_pos_u2b_cached(sv, &mg, start, send, uoffset, 0, 0) : 0;
    if (lenp) {
        // The sum saturates instead of wrapping round to a small offset, so a huge length reaches
        // the end of the string.
        const STRLEN uend = *lenp > (STRLEN)-1 - uoffset ? (STRLEN)-1 : uoffset + *lenp;
        // The second lookup starts from the first one's result, not from the start of the string.
        const STRLEN bend = *lenp ? S_sv_pos_u2b_cached(sv, &mg, start, send, uend, uoffset, boffset)
                                  : boffset;
        *lenp = bend - boffset;
    }
    return boffset;
}

void Zorv_sv_pos_u2b(SV *sv, I32 *offsetp, I32 *lenp) {
    // Sign extension turns a length of -1 into the largest STRLEN, which means the rest of the
    // string.
    STRLEN len = lenp ? (STRLEN)(IV)*lenp : 0;
    const STRLEN off = Zorv_sv_pos_u2b_flags(sv, (STRLEN)(IV)*offsetp, lenp ? &len : nullptr,
                                             SVopt_GET_MAGIC | SVopt_CONST_RETURN);
    if (lenp)
        *lenp = (I32)len;
    *offsetp = (I32)off;
}

void Zorv_sv_pos_b2u(SV *sv, I32 *offsetp) {
    if (!sv)
        return;
    STRLEN blen;
    const U8 *s = S_string(sv, &blen, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
    // An offset equal to the byte length is allowed and stands for the end.
    if (*offsetp < 0 || (STRLEN)*offsetp > blen)
        Zorv_croak("panic: sv_pos_b2u: bad byte offset");
    const STRLEN byte = (STRLEN)*offsetp;
    // send is the position to convert here, not the end of the string, which is s + blen.
    const U8 *send = s + byte;
    STRLEN len = 0;
    bool found = false;
    MAGIC *mg = S_usable_cache(sv, nullptr);
    if (mg) {
        const STRLEN *cache = (const STRLEN *)mg->mg_ptr;
        if (cache) {
            found = true;
            if (cache[1] == byte) {
                len = cache[0];
            } else if (cache[3] == byte) {
                len = cache[2];
            } else if (cache[1] < byte) {
                len = cache[0] + (mg->mg_len != -1
                                      ? S_b2u_midway(s + cache[1], send, s + blen,
                                                     (STRLEN)mg->mg_len - cache[0])
                                      : Zorv_utf8_length(s + cache[1], send));
            } else if (cache[3] < byte) {
                // With (10, 15) and (40, 70) cached, byte 60 is closer to 70, so the 30 characters
                // between the pairs are counted down over 10 bytes; if those are ASCII, 20 remain
                // and the answer is 30.
                len = cache[2] + S_b2u_midway(s + cache[3], send, s + cache[1], cache[0] - cache[2]);
            } else {
                len = S_b2u_midway(s, send, s + cache[3], cache[2]);
            }
        } else if (mg->mg_len != -1) {
            found = true;
            len = S_b2u_midway(s, send, s + blen, (STRLEN)mg->mg_len);
        }
    }
    // Without a usable record, or when checking, the count runs from the start.
    if (!found || ZV_utf8cache < 0) {
        const STRLEN real = Zorv_utf8_length(s, send);
        if (found && real != len)
            S_cache_panic("sv_pos_b2u", len, real, sv);
        len = real;
    }
    *offsetp = (I32)len;
    if (ZV_utf8cache)
        S_utf8_mg_pos_cache_update(sv, &mg, byte, len, blen);
}

} // extern "C"
