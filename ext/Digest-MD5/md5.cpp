// Digest::MD5: MD5 message digests as objects that gather a message from
// strings and handles, and as functions over their arguments.
#include <stdint.h>
#include <string.h>

#include "zorv/live_records.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// Computes MD5 digests for scripts, through objects fed piece by piece or through functions that
// hash their arguments in one call. Both run a context through MD5Init, any number of MD5Update
// calls and MD5Final, with MD5Transform folding in the 64-byte blocks. An object refers to an
// integer holding its context's address, which get_md5_ctx checks against S_live before use; the
// functions keep their context on the stack. Boot registers each digest-returning sub under three
// names, and a stored index picks raw, hex or base64 output.
const uint32_t MD5_SEAL = 0x4d443521u;

struct Md5Context {
    // Set by S_new_context, cleared by DESTROY and demanded by get_md5_ctx. MD5Init leaves it
    // alone, so restarting an object keeps it valid.
    uint32_t seal;
    uint32_t A, B, C, D;
    // Message bytes so far, as a 64-bit count in two halves. The low six bits also tell how full
    // buffer is.
    uint32_t bytes_lo, bytes_hi;
    // Pending input fills at most the first 64 bytes; the second half is room for MD5Final, whose
    // padding may need another block.
    unsigned char buffer[128];
};

void MD5Init(Md5Context *ctx) {
    ctx->A = 0x67452301;
    ctx->B = 0xefcdab89;
    ctx->C = 0x98badcfe;
    ctx->D = 0x10325476;
    ctx->bytes_lo = ctx->bytes_hi = 0;
}

// n must be 1 to 31, since shifting a 32-bit value by 32 is undefined.
inline uint32_t S_rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline uint32_t S_word(const unsigned char *p) {
    uint32_t v;
    memcpy(&v, p, 4); // the host is little-endian, as the words are
    return v;
}

// A bitwise choice without a branch: where a bit of x is 1 the result is z ^ (y ^ z), which is y,
// and where it is 0 z remains.
#define F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define H(x, y, z) ((x) ^ (y) ^ (z))
#define I(x, y, z) ((y) ^ ((x) | ~(z)))
#define STEP(f, a, b, c, d, x, s, ac)                                                              \
    do {                                                                                           \
        (a) += f((b), (c), (d)) + (x) + (uint32_t)(ac);                                            \
        (a) = S_rotl((a), (s)) + (b);                                                              \
    } while (0)

// Folds consecutive blocks into the context, working in locals until the end; zero blocks change
// nothing. buf needs no alignment, as S_word copies each word.
void MD5Transform(Md5Context *ctx, const unsigned char *buf, size_t blocks) {
    uint32_t A = ctx->A, B = ctx->B, C = ctx->C, D = ctx->D;
    for (; blocks; blocks--, buf += 64) {
        uint32_t X[16];
        for (int i = 0; i < 16; i++)
            X[i] = S_word(buf + 4 * i);
        const uint32_t a = A, b = B, c = C, d = D;

        // The names change places from call to call instead of values moving between variables, so
        // the pattern repeats after four steps.
        STEP(F, A, B, C, D, X[0], 7, 0xd76aa478);
        STEP(F, D, A, B, C, X[1], 12, 0xe8c7b756);
        STEP(F, C, D, A, B, X[2], 17, 0x242070db);
        STEP(F, B, C, D, A, X[3], 22, 0xc1bdceee);
        STEP(F, A, B, C, D, X[4], 7, 0xf57c0faf);
        STEP(F, D, A, B, C, X[5], 12, 0x4787c62a);
        STEP(F, C, D, A, B, X[6], 17, 0xa8304613);
        STEP(F, B, C, D, A, X[7], 22, 0xfd469501);
        STEP(F, A, B, C, D, X[8], 7, 0x698098d8);
        STEP(F, D, A, B, C, X[9], 12, 0x8b44f7af);
        STEP(F, C, D, A, B, X[10], 17, 0xffff5bb1);
        STEP(F, B, C, D, A, X[11], 22, 0x895cd7be);
        STEP(F, A, B, C, D, X[12], 7, 0x6b901122);
        STEP(F, D, A, B, C, X[13], 12, 0xfd987193);
        STEP(F, C, D, A, B, X[14], 17, 0xa679438e);
        STEP(F, B, C, D, A, X[15], 22, 0x49b40821);

        // This round takes the words in steps of 5 modulo 16, starting at 1: 1, 6, 11, 0. The next
        // two step by 3 from 5 and by 7 from 0.
        STEP(G, A, B, C, D, X[1], 5, 0xf61e2562);
        STEP(G, D, A, B, C, X[6], 9, 0xc040b340);
        STEP(G, C, D, A, B, X[11], 14, 0x265e5a51);
        STEP(G, B, C, D, A, X[0], 20, 0xe9b6c7aa);
        STEP(G, A, B, C, D, X[5], 5, 0xd62f105d);
        STEP(G, D, A, B, C, X[10], 9, 0x02441453);
        STEP(G, C, D, A, B, X[15], 14, 0xd8a1e681);
        STEP(G, B, C, D, A, X[4], 20, 0xe7d3fbc8);
        STEP(G, A, B, C, D, X[9], 5, 0x21e1cde6);
        STEP(G, D, A, B, C, X[14], 9, 0xc33707d6);
        STEP(G, C, D, A, B, X[3], 14, 0xf4d50d87);
        STEP(G, B, C, D, A, X[8], 20, 0x455a14ed);
        STEP(G, A, B, C, D, X[13], 5, 0xa9e3e905);
        STEP(G, D, A, B, C, X[2], 9, 0xfcefa3f8);
        STEP(G, C, D, A, B, X[7], 14, 0x676f02d9);
        STEP(G, B, C, D, A, X[12], 20, 0x8d2a4c8a);

        STEP(H, A, B, C, D, X[5], 4, 0xfffa3942);
        STEP(H, D, A, B, C, X[8], 11, 0x8771f681);
        STEP(H, C, D, A, B, X[11], 16, 0x6d9d6122);
        STEP(H, B, C, D, A, X[14], 23, 0xfde5380c);
        STEP(H, A, B, C, D, X[1], 4, 0xa4beea44);
        STEP(H, D, A, B, C, X[4], 11, 0x4bdecfa9);
        STEP(H, C, D, A, B, X[7], 16, 0xf6bb4b60);
        STEP(H, B, C, D, A, X[10], 23, 0xbebfbc70);
        STEP(H, A, B, C, D, X[13], 4, 0x289b7ec6);
        STEP(H, D, A, B, C, X[0], 11, 0xeaa127fa);
        STEP(H, C, D, A, B, X[3], 16, 0xd4ef3085);
        STEP(H, B, C, D, A, X[6], 23, 0x04881d05);
        STEP(H, A, B, C, D, X[9], 4, 0xd9d4d039);
        STEP(H, D, A, B, C, X[12], 11, 0xe6db99e5);
        STEP(H, C, D, A, B, X[15], 16, 0x1fa27cf8);
        STEP(H, B, C, D, A, X[2], 23, 0xc4ac5665);

        STEP(I, A, B, C, D, X[0], 6, 0xf4292244);
        STEP(I, D, A, B, C, X[7], 10, 0x432aff97);
        STEP(I, C, D, A, B, X[14], 15, 0xab9423a7);
        STEP(I, B, C, D, A, X[5], 21, 0xfc93a039);
        STEP(I, A, B, C, D, X[12], 6, 0x655b59c3);
        STEP(I, D, A, B, C, X[3], 10, 0x8f0ccc92);
        STEP(I, C, D, A, B, X[10], 15, 0xffeff47d);
        STEP(I, B, C, D, A, X[1], 21, 0x85845dd1);
        STEP(I, A, B, C, D, X[8], 6, 0x6fa87e4f);
        STEP(I, D, A, B, C, X[15], 10, 0xfe2ce6e0);
        STEP(I, C, D, A, B, X[6], 15, 0xa3014314);
        STEP(I, B, C, D, A, X[13], 21, 0x4e0811a1);
        STEP(I, A, B, C, D, X[4], 6, 0xf7537e82);
        STEP(I, D, A, B, C, X[11], 10, 0xbd3af235);
        STEP(I, C, D, A, B, X[2], 15, 0x2ad7d2bb);
        STEP(I, B, C, D, A, X[9], 21, 0xeb86d391);

        // Adds the values the block started from, which is why a to d were set aside.
        A += a;
        B += b;
        C += c;
        D += d;
    }
    ctx->A = A;
    ctx->B = B;
    ctx->C = C;
    ctx->D = D;
}

#undef F
#undef G
#undef H
#undef I
#undef STEP

// Completes a partly filled buffer, hashes whole blocks straight from the caller's memory and
// stores the tail. With 60 bytes pending and 10 new ones, 4 complete the block and 6 start the
// next.
void MD5Update(Md5Context *ctx, const unsigned char *buf, STRLEN len) {
    const uint32_t pos = ctx->bytes_lo & 0x3f;
    const uint32_t old = ctx->bytes_lo;
    ctx->bytes_lo += (uint32_t)len;
    // If the low half is now smaller than before it wrapped around, and the comparison carries 1
    // into the high half.
    ctx->bytes_hi += (uint32_t)((uint64_t)len >> 32) + (ctx->bytes_lo < old);
    if (pos) {
        const STRLEN fill = 64 - pos;
        // Strictly less: input that exactly fills the block is transformed now, so no full buffer
        // waits between calls.
        if (len < fill) {
            memcpy(ctx->buffer + pos, buf, len);
            return;
        }
        memcpy(ctx->buffer + pos, buf, fill);
        MD5Transform(ctx, ctx->buffer, 1);
        buf += fill;
        len -= fill;
    }
    const STRLEN blocks = len >> 6;
    if (blocks) {
        MD5Transform(ctx, buf, blocks);
        buf += blocks << 6;
    }
    // len still includes the whole blocks, but its low six bits are the tail either way.
    if (len & 0x3f)
        memcpy(ctx->buffer, buf, len & 0x3f);
}

inline void u2s(uint32_t v, unsigned char *p) {
    memcpy(p, &v, 4);
}

// Pads, hashes the last block or two and writes the chaining words as the digest. The context then
// includes the padding and needs MD5Init before another message.
void MD5Final(unsigned char digest[16], Md5Context *ctx) {
    const uint32_t pos = ctx->bytes_lo & 0x3f;
    // The 8 length bytes must end a block. At pos 55 the 0x80 takes byte 55 and the length 56 to
    // 63; at pos 56 there is no room, so the length goes to 120 and two blocks are hashed.
    const uint32_t end = pos < 56 ? 56 : 120;
    ctx->buffer[pos] = 0x80;
    memset(ctx->buffer + pos + 1, 0, end - pos - 1);
    u2s(ctx->bytes_lo << 3, ctx->buffer + end);
    u2s((ctx->bytes_hi << 3) | (ctx->bytes_lo >> 29), ctx->buffer + end + 4);
    MD5Transform(ctx, ctx->buffer, end == 56 ? 1 : 2);
    u2s(ctx->A, digest);
    u2s(ctx->B, digest + 4);
    u2s(ctx->C, digest + 8);
    u2s(ctx->D, digest + 12);
}

const char S_hexdigits[] = "0123456789abcdef";
const char S_b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

char *hex_16(const unsigned char *from, char *to) {
    for (int i = 0; i < 16; i++) {
        to[2 * i] = S_hexdigits[from[i] >> 4];
        to[2 * i + 1] = S_hexdigits[from[i] & 15];
    }
    to[32] = '\0';
    return to;
}

// Fifteen bytes give 20 characters and the last byte 2 more, without '=' padding; to needs 23
// bytes with the terminator.
char *base64_16(const unsigned char *from, char *to) {
    char *d = to;
    int i = 0;
    for (; i < 15; i += 3) {
        *d++ = S_b64[from[i] >> 2];
        *d++ = S_b64[((from[i] & 3) << 4) | (from[i + 1] >> 4)];
        *d++ = S_b64[((from[i + 1] & 15) << 2) | (from[i + 2] >> 6)];
        *d++ = S_b64[from[i + 2] & 63];
    }
    *d++ = S_b64[from[15] >> 2];
    *d++ = S_b64[(from[15] & 3) << 4];
    *d = '\0';
    return to;
}

// type is 0 for raw bytes, 1 for hex and otherwise base64. The length is explicit because a raw
// digest may contain zero bytes.
SV *make_mortal_sv(const unsigned char *src, int type) {
    char buf[40];
    const char *p;
    STRLEN len;
    switch (type) {
    case 0:
        p = (const char *)src;
        len = 16;
        break;
    case 1:
        p = hex_16(src, buf);
        len = 32;
        break;
    default:
        p = base64_16(src, buf);
        len = 22;
        break;
    }
    return Zorv_sv_2mortal(Zorv_newSVpvn(p, len));
}

// ---- live contexts ----

// The contexts this module made and has not freed: an object's integer is
// taken for an address only once it is found here.
ZorvLiveRecords S_live;

// Turns an object into its context or croaks. The S_live lookup must come before the seal is read,
// because until then the integer may be no valid address.
Md5Context *get_md5_ctx(SV *sv) {
    if (SvROK(sv)) {
        SV *inner = SvRV(sv);
        if (SvIOK(inner)) {
            const uintptr_t p = (uintptr_t)SvIVX(inner);
            if (p && S_live.live((const void *)p) && ((Md5Context *)p)->seal == MD5_SEAL)
                return (Md5Context *)p;
        }
    }
    Zorv_croak("Not a reference to a Digest::MD5 object");
}

// Chaining values and count are still unset; the caller fills them with MD5Init or a copy.
Md5Context *S_new_context() {
    Md5Context *ctx = (Md5Context *)Zorv_safesysmalloc(sizeof(Md5Context));
    ctx->seal = MD5_SEAL;
    S_live.add(ctx);
    return ctx;
}

// The integer holding the address is marked read-only, so that ordinary assignment does not
// replace it.
SV *S_new_object(const char *classname, Md5Context *ctx) {
    SV *rv = Zorv_sv_newmortal();
    Zorv_sv_setref_pv(rv, classname, ctx);
    SvFLAGS(SvRV(rv)) |= SVf_READONLY;
    return rv;
}

// One compare tests three flags: a string that is present, not marked UTF-8 and without get magic
// is read in place. Anything else is converted.
const unsigned char *S_bytes(SV *sv, STRLEN *len) {
    if ((SvFLAGS(sv) & (SVf_POK | SVf_UTF8 | SVs_GMG)) == SVf_POK) {
        *len = SvCUR(sv);
        return (const unsigned char *)SvPVX_const(sv);
    }
    return (const unsigned char *)Zorv_sv_2pvbyte(sv, len);
}

int S_ix(CV *cv) {
    return (int)CvXSUBANY(cv).xcv_xsubany_iv;
}

bool S_is_md5_object(SV *sv) {
    return SvROK(sv) && SvOBJECT(SvRV(sv)) &&
           strcmp(Zorv_sv_reftype(SvRV(sv), 1), "Digest::MD5") == 0;
}

} // namespace

extern "C" {

void XS_Digest__MD5_new(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "xclass");
    SV *xclass = a.arg(0);
    if (SvROK(xclass)) {
        MD5Init(get_md5_ctx(xclass));
        xs_return1(a, xclass);
        return;
    }
    STRLEN len;
    // Read before the context is allocated, so a failing conversion leaves nothing behind.
    const char *sclass = Zorv_sv_2pv_flags(xclass, &len, SVopt_GET_MAGIC);
    Md5Context *ctx = S_new_context();
    MD5Init(ctx);
    xs_return1(a, S_new_object(sclass, ctx));
}

void XS_Digest__MD5_clone(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "self");
    SV *self = a.arg(0);
    Md5Context *cont = get_md5_ctx(self);
    const char *myname = Zorv_sv_reftype(SvRV(self), 1);
    Md5Context *ctx = S_new_context();
    // Copies count, pending bytes and the seal too, so both objects can go on separately from
    // here.
    memcpy(ctx, cont, sizeof *ctx);
    xs_return1(a, S_new_object(myname, ctx));
}

void XS_Digest__MD5_DESTROY(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "context");
    Md5Context *ctx = get_md5_ctx(a.arg(0));
    // Taken off the list before the memory is freed, so that S_live does not name freed memory.
    S_live.remove(ctx);
    ctx->seal = 0;
    Zorv_safesysfree(ctx);
    ZV_stack_sp = ZV_stack_base + a.ax - 1;
}

void XS_Digest__MD5_add(CV *cv) {
    const Args a = xs_args();
    if (a.items < 1)
        Zorv_croak_xs_usage(cv, "self, ...");
    SV *self = a.arg(0);
    // Checks the object even when no data follows.
    get_md5_ctx(self);
    for (I32 i = 1; i < a.items; i++) {
        STRLEN len;
        const unsigned char *data = S_bytes(a.arg(i), &len);
        // Looked up again: reading an argument may have run code.
        MD5Update(get_md5_ctx(self), data, len);
    }
    xs_return1(a, self);
}

void XS_Digest__MD5_addfile(CV *cv) {
    const Args a = xs_args();
    if (a.items != 2)
        Zorv_croak_xs_usage(cv, "self, fh");
    SV *self = a.arg(0);
    IO *io = Zorv_sv_2io(a.arg(1));
    Md5Context *ctx = get_md5_ctx(self);
    ZorvIO *fh = io ? IoIFP(io) : nullptr;
    if (!fh)
        Zorv_croak("No filehandle passed");
    unsigned char buffer[4096];
    // The first read asks only for what completes the pending block, 54 bytes if 10 are waiting.
    // Later full reads of 4096 bytes are then 64 whole blocks that bypass the context's buffer.
    const uint32_t fill = ctx->bytes_lo & 0x3f;
    if (fill) {
        const SSize_t n = Zorv_ZorvIO_read(fh, buffer, 64 - fill);
        if (n <= 0) {
            xs_return1(a, self);
            return;
        }
        MD5Update(ctx, buffer, (STRLEN)n);
    }
    SSize_t n;
    while ((n = Zorv_ZorvIO_read(fh, buffer, sizeof buffer)) > 0)
        MD5Update(ctx, buffer, (STRLEN)n);
    if (Zorv_ZorvIO_error(fh))
        Zorv_croak("Reading from filehandle failed");
    xs_return1(a, self);
}

// Ends the message and restarts the context, so a second call without new data gives the digest of
// an empty message. Clone first to keep adding.
void XS_Digest__MD5_digest(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "context");
    Md5Context *ctx = get_md5_ctx(a.arg(0));
    unsigned char digeststr[16];
    MD5Final(digeststr, ctx);
    MD5Init(ctx);
    xs_return1(a, make_mortal_sv(digeststr, S_ix(cv)));
}

// Hashes all arguments as one message. The warnings change nothing: a flagged first argument is
// hashed like the others.
void XS_Digest__MD5_md5(CV *cv) {
    const Args a = xs_args();
    const int ix = S_ix(cv);
    if ((ZV_dowarn & G_WARN_ON) && a.items >= 1) {
        SV *first = a.arg(0);
        const char *msg = nullptr;
        // A lone argument is flagged only if it is a reference; among several, an MD5 object or
        // the 11-character class name in front is flagged.
        if (a.items == 1) {
            if (SvROK(first))
                msg = S_is_md5_object(first) ? "probably called as method"
                                             : "called with reference argument";
        } else if (S_is_md5_object(first)) {
            msg = "probably called as method";
        } else if (SvPOK(first) && !SvROK(first) && SvCUR(first) == 11 &&
                   memcmp(SvPVX_const(first), "Digest::MD5", 11) == 0) {
            msg = "probably called as class method";
        }
        if (msg) {
            static const char *const names[3] = {"md5", "md5_hex", "md5_base64"};
            Zorv_warn("&Digest::MD5::%s function %s", names[ix], msg);
        }
    }
    // Has no seal and is not in S_live, as no object refers to it.
    Md5Context ctx;
    MD5Init(&ctx);
    for (I32 i = 0; i < a.items; i++) {
        STRLEN len;
        const unsigned char *data = S_bytes(a.arg(i), &len);
        MD5Update(&ctx, data, len);
    }
    unsigned char digeststr[16];
    MD5Final(digeststr, &ctx);
    xs_return1(a, make_mortal_sv(digeststr, ix));
}

void boot_Digest__MD5(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("2.39");
    Zorv_newXS("Digest::MD5::new", XS_Digest__MD5_new, __FILE__);
    Zorv_newXS("Digest::MD5::clone", XS_Digest__MD5_clone, __FILE__);
    Zorv_newXS("Digest::MD5::DESTROY", XS_Digest__MD5_DESTROY, __FILE__);
    Zorv_newXS("Digest::MD5::add", XS_Digest__MD5_add, __FILE__);
    Zorv_newXS("Digest::MD5::addfile", XS_Digest__MD5_addfile, __FILE__);
    // The position in both lists is the type make_mortal_sv expects, so the order must stay raw,
    // hex, base64.
    static const char *const digests[3] = {"Digest::MD5::digest", "Digest::MD5::hexdigest",
                                           "Digest::MD5::b64digest"};
    static const char *const funcs[3] = {"Digest::MD5::md5", "Digest::MD5::md5_hex",
                                         "Digest::MD5::md5_base64"};
    for (int i = 0; i < 3; i++) {
        CV *c = Zorv_newXS(digests[i], XS_Digest__MD5_digest, __FILE__);
        CvXSUBANY(c).xcv_xsubany_iv = i;
        c = Zorv_newXS(funcs[i], XS_Digest__MD5_md5, __FILE__);
        CvXSUBANY(c).xcv_xsubany_iv = i;
    }
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
