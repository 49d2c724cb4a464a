// Digest::SHA: the SHA-1/224/256/384/512 engine over messages of any number
// of bits, HMAC over it, a text file that saves and restores a state, and the
// native subs of the module.
#include <cpuid.h>
#include <immintrin.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zorv/live_records.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// Hashes messages of any bit length with SHA-1 and SHA-2, runs HMAC on top, and saves or restores
// an unfinished state as text. A state goes from shaopen through any number of shawrite calls to
// shafinish; then shadigest, shahex or shabase64 read the result and sharewind starts over.
// shawrite picks a path by how full the block is, and each path folds whole blocks into H and
// keeps the rest. Scripts hold states as SHAPtr handles listed in S_live, while the one-call subs
// use private states that they close themselves.
struct ShaState {
    int32_t alg;
    // Chosen by sharewind from alg; a state file does not contain it. shadirect also compares it
    // with S_sha256_ni to learn whether many blocks can go in one call.
    void (*compress_fn)(ShaState *s, const unsigned char *block);
    // Algorithms up to 256 use h32 and the larger ones h64, so alg must be known before H is read.
    union {
        uint32_t h32[16];
        uint64_t h64[8];
    } H;
    unsigned char block[128];
    // Bits, not bytes, waiting in block. Between writes it stays below block_bits, which the paths
    // under shawrite count on.
    uint32_t blockcnt;
    uint32_t block_bits;
    // The message length in bits as one 128-bit number, highest word first.
    uint32_t lenhh, lenhl, lenlh, lenll;
    unsigned char digest_buf[64];
    int32_t digest_len;
    char hex_buf[129];
    // 64 digest bytes give 21 groups of four characters and 2 more, which is 86, plus the
    // terminator.
    char base64_buf[87];
};

// key_state exists only while a long key is hashed, inner until hmacfinish and outer until
// hmacclose. key is wiped as soon as both pads are written.
struct HmacState {
    ShaState *key_state;
    ShaState *inner;
    ShaState *outer;
    unsigned char key[128];
};

const uint32_t H01[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
const uint32_t H0224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                           0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
const uint32_t H0256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
const uint64_t H0384[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                           0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                           0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
const uint64_t H0512[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                           0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                           0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// The alignment is required by _mm_load_si128, with which the SHA-instruction path reads four
// constants at a time.
alignas(16) const uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

const uint64_t K512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

inline uint32_t S_rotr32(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}
inline uint32_t S_rotl32(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}
inline uint64_t S_rotr64(uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}
// SHA words are big-endian and the host little-endian, hence the byte swap; memcpy allows any
// alignment.
inline uint32_t S_load32(const unsigned char *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
inline uint64_t S_load64(const unsigned char *p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}
inline void w32mem(unsigned char *p, uint32_t v) {
    v = __builtin_bswap32(v);
    memcpy(p, &v, 4);
}

// Works on the first five words of H only, with the block's 16 words stretched to 80.
void sha1(ShaState *s, const unsigned char *block) {
    uint32_t W[80];
    for (int t = 0; t < 16; t++)
        W[t] = S_load32(block + 4 * t);
    for (int t = 16; t < 80; t++)
        W[t] = S_rotl32(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);
    uint32_t *H = s->H.h32;
    uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];
    for (int t = 0; t < 80; t++) {
        uint32_t f, k;
        // Four spans of twenty rounds: a bitwise choice by b, parity, the majority of the three,
        // and parity again.
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }
        const uint32_t tmp = S_rotl32(a, 5) + f + e + k + W[t];
        e = d;
        d = c;
        c = S_rotl32(b, 30);
        b = a;
        a = tmp;
    }
    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
}

void S_sha256_portable(ShaState *s, const unsigned char *block) {
    uint32_t W[64];
    for (int t = 0; t < 16; t++)
        W[t] = S_load32(block + 4 * t);
    // Each new word needs those 2, 7, 15 and 16 places back, so the schedule has to be filled in
    // rising order.
    for (int t = 16; t < 64; t++) {
        const uint32_t s0 = S_rotr32(W[t - 15], 7) ^ S_rotr32(W[t - 15], 18) ^ (W[t - 15] >> 3);
        const uint32_t s1 = S_rotr32(W[t - 2], 17) ^ S_rotr32(W[t - 2], 19) ^ (W[t - 2] >> 10);
        W[t] = W[t - 16] + s0 + W[t - 7] + s1;
    }
    uint32_t *H = s->H.h32;
    uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
    for (int t = 0; t < 64; t++) {
        const uint32_t t1 = h + (S_rotr32(e, 6) ^ S_rotr32(e, 11) ^ S_rotr32(e, 25)) +
                            ((e & f) ^ (~e & g)) + K256[t] + W[t];
        const uint32_t t2 =
            (S_rotr32(a, 2) ^ S_rotr32(a, 13) ^ S_rotr32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The shift runs from h upwards so that each variable takes its neighbour's old value
        // before that is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
    H[5] += f;
    H[6] += g;
    H[7] += h;
}

// The same function through the processor's SHA instructions, where it has
// them: four rounds per group, the schedule computed alongside. It folds n
// consecutive blocks, keeping the chaining value in registers between them.
__attribute__((target("sha,sse4.1,ssse3"))) void
S_sha256_ni_blocks(ShaState *s, const unsigned char *block, size_t n) {
    // To be called only on a processor with these instructions, which S_sha256_fn checks. The mask
    // reverses the bytes within each 32-bit word.
    const __m128i MASK = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_loadu_si128((const __m128i *)&s->H.h32[0]);
    __m128i state1 = _mm_loadu_si128((const __m128i *)&s->H.h32[4]);
    // The round instruction wants a, b, e, f in one register and c, d, g, h in the other, with a
    // and c in the highest lanes. These shuffles produce that from the stored order, and the ones
    // after the loop undo it.
    tmp = _mm_shuffle_epi32(tmp, 0xB1);
    state1 = _mm_shuffle_epi32(state1, 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);

    for (; n; n--, block += 64) {
        const __m128i abef = state0, cdgh = state1;
        // A ring with the last 16 schedule words; group g takes its four from W[g & 3].
        __m128i W[4];
#pragma GCC unroll 16
        for (int g = 0; g < 16; g++) {
            if (g < 4)
                W[g] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(block + 16 * g)), MASK);
            __m128i msg = _mm_add_epi32(W[g & 3], _mm_load_si128((const __m128i *)&K256[4 * g]));
            // Does two rounds with the low two words of msg and yields the new a, b, e, f, while
            // the old ones become c, d, g, h. The registers trade roles twice per group and so end
            // where they began.
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            // Completes the vector for the next group; group 14 makes the last one. t holds the
            // words 7 places back: at g = 3 it is words 9 to 12, needed for words 16 to 19.
            if (g >= 3 && g <= 14) {
                const __m128i t = _mm_alignr_epi8(W[g & 3], W[(g + 3) & 3], 4);
                W[(g + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(W[(g + 1) & 3], t), W[g & 3]);
            }
            msg = _mm_shuffle_epi32(msg, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
            // Starts the vector that the branch above completes two groups later. It overwrites
            // W[(g - 1) & 3], which that branch still reads as W[(g + 3) & 3], so it must come
            // second.
            if (g >= 1 && g <= 12)
                W[(g - 1) & 3] = _mm_sha256msg1_epu32(W[(g - 1) & 3], W[g & 3]);
        }
        state0 = _mm_add_epi32(state0, abef);
        state1 = _mm_add_epi32(state1, cdgh);
    }
    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128((__m128i *)&s->H.h32[0], state0);
    _mm_storeu_si128((__m128i *)&s->H.h32[4], state1);
}

// Gives the multi-block routine the signature compress_fn needs.
void S_sha256_ni(ShaState *s, const unsigned char *block) {
    S_sha256_ni_blocks(s, block, 1);
}

// The SHA-256 scheme with 64-bit words, 80 rounds and its own rotation counts. It serves 384 and
// 512 alike, which differ only in start values and digest length.
void sha512(ShaState *s, const unsigned char *block) {
    uint64_t W[80];
    for (int t = 0; t < 16; t++)
        W[t] = S_load64(block + 8 * t);
    for (int t = 16; t < 80; t++) {
        const uint64_t s0 = S_rotr64(W[t - 15], 1) ^ S_rotr64(W[t - 15], 8) ^ (W[t - 15] >> 7);
        const uint64_t s1 = S_rotr64(W[t - 2], 19) ^ S_rotr64(W[t - 2], 61) ^ (W[t - 2] >> 6);
        W[t] = W[t - 16] + s0 + W[t - 7] + s1;
    }
    uint64_t *H = s->H.h64;
    uint64_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
    for (int t = 0; t < 80; t++) {
        const uint64_t t1 = h + (S_rotr64(e, 14) ^ S_rotr64(e, 18) ^ S_rotr64(e, 41)) +
                            ((e & f) ^ (~e & g)) + K512[t] + W[t];
        const uint64_t t2 =
            (S_rotr64(a, 28) ^ S_rotr64(a, 34) ^ S_rotr64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
    H[5] += f;
    H[6] += g;
    H[7] += h;
}

// Probes the processor once and keeps the answer in fn. Where cpuid does not offer a leaf, that
// test is false and the portable routine is chosen.
void (*S_sha256_fn())(ShaState *, const unsigned char *) {
    static void (*fn)(ShaState *, const unsigned char *) = nullptr;
    if (!fn) {
        // Read from cpuid itself: not every compiler knows the "sha" feature name.
        unsigned a = 0, b = 0, c = 0, d = 0;
        const bool sse41 = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSE4_1);
        const bool sha = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
        fn = sha && sse41 ? S_sha256_ni : S_sha256_portable;
    }
    return fn;
}

bool S_known_alg(int alg) {
    return alg == 1 || alg == 224 || alg == 256 || alg == 384 || alg == 512;
}

// Wipes everything but alg and sets the state up again, so old message bits and digests are gone.
// An unknown alg leaves the state as it was.
ShaState *sharewind(ShaState *s) {
    const int alg = s->alg;
    if (!S_known_alg(alg))
        return s;
    memset(s, 0, sizeof *s);
    s->alg = alg;
    switch (alg) {
    case 1:
        s->compress_fn = sha1;
        memcpy(s->H.h32, H01, sizeof H01);
        s->block_bits = 512;
        s->digest_len = 20;
        break;
    case 224:
        s->compress_fn = S_sha256_fn();
        memcpy(s->H.h32, H0224, sizeof H0224);
        s->block_bits = 512;
        // All eight words are computed as for 256; this length is what cuts the digest to 28
        // bytes.
        s->digest_len = 28;
        break;
    case 256:
        s->compress_fn = S_sha256_fn();
        memcpy(s->H.h32, H0256, sizeof H0256);
        s->block_bits = 512;
        s->digest_len = 32;
        break;
    case 384:
        s->compress_fn = sha512;
        memcpy(s->H.h64, H0384, sizeof H0384);
        s->block_bits = 1024;
        s->digest_len = 48;
        break;
    default:
        s->compress_fn = sha512;
        memcpy(s->H.h64, H0512, sizeof H0512);
        s->block_bits = 1024;
        s->digest_len = 64;
        break;
    }
    return s;
}

// Returns null for an unsupported algorithm. The state is not in S_live yet; S_handle lists those
// that scripts receive.
ShaState *shaopen(int alg) {
    if (!S_known_alg(alg))
        return nullptr;
    ShaState *s = (ShaState *)Zorv_safesyscalloc(1, sizeof(ShaState));
    s->alg = alg;
    return sharewind(s);
}

// Rounds up, since part of a byte still takes a byte: 9 bits need 2.
inline uint64_t S_nbytes(uint64_t bits) {
    return (bits + 7) >> 3;
}

// Requires an empty block. Whole blocks are hashed in the caller's memory and the tail is stored:
// of 1100 bits at 512 a block, 76 remain, which take 10 bytes and set blockcnt to 76.
void shadirect(const unsigned char *bitstr, uint64_t bitcnt, ShaState *s) {
    const uint32_t bb = s->block_bits;
    // One call for the whole run saves rearranging the registers for each block. Less than a block
    // is left, so the loop below does not run after it.
    if (s->compress_fn == S_sha256_ni && bitcnt >= bb) {
        const uint64_t n = bitcnt / bb;
        S_sha256_ni_blocks(s, bitstr, (size_t)n);
        bitstr += n * (bb >> 3);
        bitcnt -= n * bb;
    }
    while (bitcnt >= bb) {
        s->compress_fn(s, bitstr);
        bitstr += bb >> 3;
        bitcnt -= bb;
    }
    if (bitcnt > 0) {
        memcpy(s->block, bitstr, (size_t)S_nbytes(bitcnt));
        s->blockcnt = (uint32_t)bitcnt;
    }
}

// Requires blockcnt to be a multiple of 8. With 504 of 512 bits pending and 20 new ones, one byte
// completes the block and the other 12 bits go to shadirect.
void shabytes(const unsigned char *bitstr, uint64_t bitcnt, ShaState *s) {
    const uint32_t offset = s->blockcnt >> 3;
    if (s->blockcnt + bitcnt >= s->block_bits) {
        const uint32_t nbits = s->block_bits - s->blockcnt;
        memcpy(s->block + offset, bitstr, nbits >> 3);
        bitcnt -= nbits;
        bitstr += nbits >> 3;
        s->compress_fn(s, s->block);
        // Reset before the call, because shadirect leaves the count alone when no bits remain.
        s->blockcnt = 0;
        shadirect(bitstr, bitcnt, s);
    } else {
        memcpy(s->block + offset, bitstr, (size_t)S_nbytes(bitcnt));
        s->blockcnt += (uint32_t)bitcnt;
    }
}

// Appends to a block that ends inside a byte: the first bits fill up that byte, and the rest is
// shifted left so that shabytes can take it. At least one bit is required, as bitstr[0] is read at
// once.
void shabits(const unsigned char *bitstr, uint64_t bitcnt, ShaState *s) {
    unsigned char buf[512];
    const uint64_t bufbits = (uint64_t)sizeof buf << 3;
    uint64_t nbytes = S_nbytes(bitcnt);
    // Free bits in the current byte, 1 to 7 here. With blockcnt 3 the gap is 5: the mask keeps the
    // top 3 bits and the input's top 5 go below them.
    const uint32_t gap = 8 - s->blockcnt % 8;
    unsigned char &cur = s->block[s->blockcnt >> 3];
    cur = (unsigned char)((cur & (0xffu << gap)) | (bitstr[0] >> (8 - gap)));
    if (bitcnt < gap) {
        s->blockcnt += (uint32_t)bitcnt;
        return;
    }
    s->blockcnt += gap;
    if (s->blockcnt == s->block_bits) {
        s->compress_fn(s, s->block);
        s->blockcnt = 0;
    }
    if ((bitcnt -= gap) == 0)
        return;
    // Each output byte joins two input bytes. The last one of a chunk reads bitstr[512], which
    // exists because nbytes is above 512.
    while (nbytes > sizeof buf) {
        for (size_t i = 0; i < sizeof buf; i++)
            buf[i] = (unsigned char)(bitstr[i] << gap | bitstr[i + 1] >> (8 - gap));
        // The gap has already taken some bits, so the final chunk can be short: 4097 bits with a
        // gap of 5 leave 4092, not 4096.
        const uint64_t nbits = bitcnt < bufbits ? bitcnt : bufbits;
        shabytes(buf, nbits, s);
        bitcnt -= nbits;
        bitstr += sizeof buf;
        nbytes -= sizeof buf;
    }
    for (uint64_t i = 0; i + 1 < nbytes; i++)
        buf[i] = (unsigned char)(bitstr[i] << gap | bitstr[i + 1] >> (8 - gap));
    // The last input byte has no successor, so zeros are shifted in instead of reading past the
    // end.
    buf[nbytes - 1] = (unsigned char)(bitstr[nbytes - 1] << gap);
    shabytes(buf, bitcnt, s);
}

// Counts the bits, then picks a path for a block that is empty, filled to a byte boundary, or
// neither. Zero bits return at once, which also meets the requirement of shabits.
uint64_t shawrite(const unsigned char *bitstr, uint64_t bitcnt, ShaState *s) {
    if (bitcnt == 0)
        return 0;
    // Sums in 64 bits keep each carry: lenll at 0xffffffff plus 8 bits gives 0x100000007, so 7
    // stays and 1 passes to lenlh.
    const uint64_t lo = (uint64_t)s->lenll + (bitcnt & 0xffffffffu);
    s->lenll = (uint32_t)lo;
    uint64_t carry = (lo >> 32) + (bitcnt >> 32);
    const uint64_t lh = (uint64_t)s->lenlh + carry;
    s->lenlh = (uint32_t)lh;
    const uint64_t hl = (uint64_t)s->lenhl + (lh >> 32);
    s->lenhl = (uint32_t)hl;
    s->lenhh = (uint32_t)(s->lenhh + (hl >> 32));
    if (s->blockcnt == 0)
        shadirect(bitstr, bitcnt, s);
    else if (s->blockcnt % 8 == 0)
        shabytes(bitstr, bitcnt, s);
    else
        shabits(bitstr, bitcnt, s);
    return bitcnt;
}

// Bit 0 is the highest bit of byte 0, the order in which SHA counts message bits.
inline void S_setbit(unsigned char *b, uint32_t k) {
    b[k >> 3] |= (unsigned char)(0x80u >> (k & 7));
}
inline void S_clrbit(unsigned char *b, uint32_t k) {
    b[k >> 3] &= (unsigned char)~(0x80u >> (k & 7));
}

// Pads with a 1 bit, zeros and the length, then compresses the final block. H then holds the
// digest but blockcnt stays at lenpos, so sharewind must run before new data is written.
void shafinish(ShaState *s) {
    const uint32_t lenpos = s->block_bits == 512 ? 448 : 896;
    S_setbit(s->block, s->blockcnt++);
    // Past lenpos the length no longer fits, so zeros fill the block, it is compressed and padding
    // goes on in an empty one. With 447 bits pending the count becomes exactly 448, which still
    // fits.
    while (s->blockcnt > lenpos) {
        if (s->blockcnt < s->block_bits) {
            S_clrbit(s->block, s->blockcnt++);
        } else {
            s->compress_fn(s, s->block);
            s->blockcnt = 0;
        }
    }
    // Clear the rest up to the length field a byte at a time once aligned.
    while (s->blockcnt < lenpos && s->blockcnt % 8)
        S_clrbit(s->block, s->blockcnt++);
    if (s->blockcnt < lenpos) {
        memset(s->block + (s->blockcnt >> 3), 0, (lenpos - s->blockcnt) >> 3);
        s->blockcnt = lenpos;
    }
    // The 1024-bit blocks have 16 bytes for the length and the 512-bit ones 8, so the two high
    // words are written only here.
    if (s->block_bits > 512) {
        w32mem(s->block + 112, s->lenhh);
        w32mem(s->block + 116, s->lenhl);
    }
    w32mem(s->block + (s->block_bits >> 3) - 8, s->lenlh);
    w32mem(s->block + (s->block_bits >> 3) - 4, s->lenll);
    s->compress_fn(s, s->block);
}

// Writes all eight words whatever the digest length; readers stop at digest_len. H is not changed,
// so shadump can use this on an unfinished state.
void digcpy(ShaState *s) {
    if (s->alg <= 256) {
        for (int i = 0; i < 8; i++)
            w32mem(s->digest_buf + 4 * i, s->H.h32[i]);
    } else {
        for (int i = 0; i < 8; i++) {
            const uint64_t v = __builtin_bswap64(s->H.h64[i]);
            memcpy(s->digest_buf + 8 * i, &v, 8);
        }
    }
}

unsigned char *shadigest(ShaState *s) {
    digcpy(s);
    return s->digest_buf;
}

// The text lives inside the state, and sharewind or shaclose wipes it, so it has to be used before
// either.
char *shahex(ShaState *s) {
    static const char hexdigits[] = "0123456789abcdef";
    digcpy(s);
    s->hex_buf[0] = '\0';
    if (s->digest_len < 1 || s->digest_len > 64)
        return s->hex_buf;
    char *h = s->hex_buf;
    for (int i = 0; i < s->digest_len; i++) {
        *h++ = hexdigits[s->digest_buf[i] >> 4];
        *h++ = hexdigits[s->digest_buf[i] & 15];
    }
    *h = '\0';
    return s->hex_buf;
}

const char map[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes no '=' padding. The 20 bytes of SHA-1 give six groups of four characters, and the 2 bytes
// left over give 3 more, 27 in all.
char *shabase64(ShaState *s) {
    digcpy(s);
    s->base64_buf[0] = '\0';
    const int n = s->digest_len;
    if (n < 1 || (n + 2) / 3 * 4 > 88) // the text never exceeds 86 characters
        return s->base64_buf;
    char *o = s->base64_buf;
    const unsigned char *d = s->digest_buf;
    int i = 0;
    for (; i + 3 <= n; i += 3) {
        *o++ = map[d[i] >> 2];
        *o++ = map[((d[i] & 3) << 4) | (d[i + 1] >> 4)];
        *o++ = map[((d[i + 1] & 15) << 2) | (d[i + 2] >> 6)];
        *o++ = map[d[i + 2] & 63];
    }
    if (n - i == 1) {
        *o++ = map[d[i] >> 2];
        *o++ = map[(d[i] & 3) << 4];
    } else if (n - i == 2) {
        *o++ = map[d[i] >> 2];
        *o++ = map[((d[i] & 3) << 4) | (d[i + 1] >> 4)];
        *o++ = map[(d[i + 1] & 15) << 2];
    }
    *o = '\0';
    return s->base64_buf;
}

int shadsize(ShaState *s) {
    return s->digest_len;
}

// A plain memory copy is enough, as a state owns no other memory. The caller has to close the copy
// or pass it to S_handle.
ShaState *shadup(ShaState *s) {
    ShaState *p = (ShaState *)Zorv_safesysmalloc(sizeof(ShaState));
    memcpy(p, s, sizeof *p);
    return p;
}

// Wipes the state before freeing it and accepts null. hmacopen turns the constant 0 into a null
// pointer.
int shaclose(ShaState *s) {
    if (s) {
        memset(s, 0, sizeof *s);
        Zorv_safesysfree(s);
    }
    return 0;
}

// ---- HMAC ----

HmacState *hmacopen(int alg, const unsigned char *key, uint32_t keylen) {
    // The zeroed memory matters: a key shorter than the block has to be followed by zeros. On an
    // unknown algorithm everything opened so far is released and null returned.
    HmacState *h = (HmacState *)Zorv_safesyscalloc(1, sizeof(HmacState));
    if (!(h->inner = shaopen(alg))) {
        Zorv_safesysfree(h);
        return nullptr;
    }
    if (!(h->outer = shaopen(alg))) {
        shaclose(h->inner);
        Zorv_safesysfree(h);
        return nullptr;
    }
    const uint32_t blockbytes = h->outer->block_bits >> 3;
    // A key of up to one block is used as it is, a longer one is replaced by its digest. For
    // SHA-256 a 65-byte key becomes 32 digest bytes and 32 zeros.
    if (keylen <= blockbytes) {
        memcpy(h->key, key, keylen);
    } else {
        if (!(h->key_state = shaopen(alg))) {
            shaclose(h->outer);
            shaclose(h->inner);
            Zorv_safesysfree(h);
            return nullptr;
        }
        shawrite(key, (uint64_t)keylen * 8, h->key_state);
        shafinish(h->key_state);
        memcpy(h->key, shadigest(h->key_state), (size_t)h->key_state->digest_len);
        h->key_state = (ShaState *)(uintptr_t)shaclose(h->key_state);
    }
    for (uint32_t i = 0; i < blockbytes; i++)
        h->key[i] ^= 0x5c;
    // The pad is exactly one block, so it is compressed at once and the message starts on an empty
    // block.
    shawrite(h->key, h->outer->block_bits, h->outer);
    // Turns the outer pad into the inner one in place: k ^ 0x5c ^ (0x5c ^ 0x36) is k ^ 0x36.
    for (uint32_t i = 0; i < blockbytes; i++)
        h->key[i] ^= (0x5c ^ 0x36);
    shawrite(h->key, h->inner->block_bits, h->inner);
    memset(h->key, 0, sizeof h->key);
    return h;
}

uint64_t hmacwrite(const unsigned char *bitstr, uint64_t bitcnt, HmacState *h) {
    return shawrite(bitstr, bitcnt, h->inner);
}

// Feeds the inner digest to the outer hash. inner is closed here, so no hmacwrite may follow, and
// the result is read from outer.
void hmacfinish(HmacState *h) {
    shafinish(h->inner);
    shawrite(shadigest(h->inner), (uint64_t)h->inner->digest_len * 8, h->outer);
    shaclose(h->inner);
    h->inner = nullptr;
    shafinish(h->outer);
}

// Frees outer and the record but not inner, so hmacfinish has to run first.
int hmacclose(HmacState *h) {
    if (h) {
        shaclose(h->outer);
        memset(h, 0, sizeof *h);
        Zorv_safesysfree(h);
    }
    return 0;
}

// ---- the state file ----

int shadump(const char *file, ShaState *s) {
    // A null or empty name means standard output, which is left open at the end.
    const bool to_stdout = !file || !*file;
    ZorvIO *f = to_stdout ? Zorv_ZorvIO_stdout() : ZorvIO_open(file, "w");
    if (!f)
        return 0;
    // H is printed from its big-endian bytes, with a colon before each word, so it reads as plain
    // hex numbers for ldvals.
    const unsigned char *p = shadigest(s);
    const int wordbytes = s->alg <= 256 ? 4 : 8;
    ZorvIO_printf(f, "alg:%d\nH", s->alg);
    for (int i = 0; i < 8 * wordbytes; i++)
        ZorvIO_printf(f, "%s%02x", i % wordbytes == 0 ? ":" : "", p[i]);
    ZorvIO_printf(f, "\nblock");
    for (uint32_t i = 0; i < s->block_bits >> 3; i++)
        ZorvIO_printf(f, ":%02x", s->block[i]);
    ZorvIO_printf(f, "\nblockcnt:%u\n", s->blockcnt);
    ZorvIO_printf(f, "lenhh:%lu\nlenhl:%lu\nlenlh:%lu\nlenll:%lu\n", (unsigned long)s->lenhh,
                  (unsigned long)s->lenhl, (unsigned long)s->lenlh, (unsigned long)s->lenll);
    if (!to_stdout)
        Zorv_ZorvIO_close(f);
    return 1;
}

// One line of at most 511 characters, its newline included; false at the end.
bool S_readline(ZorvIO *f, char *buf, int size) {
    // A longer line comes back in pieces over several calls. The longest one shadump writes, 128
    // block bytes, takes 389 characters and a newline.
    int n = 0, c = 0;
    while (n < size - 1 && (c = ZorvIO_getc(f)) != EOF) {
        buf[n++] = (char)c;
        if (c == '\n')
            break;
    }
    buf[n] = '\0';
    return n > 0;
}

bool S_blank(const char *s) {
    for (; *s; s++)
        if (!strchr(" \t\n\r\f\v", *s))
            return false;
    return true;
}

enum ValType { T_UCHR, T_U32, T_U64 };

// Reads the next keyword line into reps values of the type.
bool ldvals(ZorvIO *f, const char *tag, ValType type, void *pval, int reps, int base) {
    char line[512];
    // Blank lines and those starting with # are passed over. The next other line must begin with
    // tag, so the order of keywords is fixed.
    do {
        if (!S_readline(f, line, sizeof line))
            return false;
    } while (line[0] == '#' || S_blank(line));
    static const char delims[] = ": \t\n\r\f\v";
    char *save = nullptr;
    char *tok = strtok_r(line, delims, &save);
    if (!tok || strcmp(tok, tag) != 0)
        return false;
    for (int i = 0; i < reps; i++) {
        if (!(tok = strtok_r(nullptr, delims, &save)))
            break;
        if (type == T_UCHR) {
            ((unsigned char *)pval)[i] = (unsigned char)strtoul(tok, nullptr, base);
        } else if (type == T_U32) {
            ((uint32_t *)pval)[i] = (uint32_t)strtoul(tok, nullptr, base);
        } else {
            // Read as hex whatever base says, up to the first other character; the 64-bit call
            // passes 16 as well.
            uint64_t v = 0;
            for (const char *p = tok; *p; p++) {
                int d;
                if (*p >= '0' && *p <= '9')
                    d = *p - '0';
                else if (*p >= 'a' && *p <= 'f')
                    d = *p - 'a' + 10;
                else if (*p >= 'A' && *p <= 'F')
                    d = *p - 'A' + 10;
                else
                    break;
                v = v << 4 | (uint64_t)d;
            }
            ((uint64_t *)pval)[i] = v;
        }
    }
    return true;
}

// Returns null so that the failure exits of shaload clean up and return in one statement. s may be
// null.
ShaState *S_closeall(ZorvIO *f, bool from_stdin, ShaState *s) {
    if (f && !from_stdin)
        Zorv_ZorvIO_close(f);
    shaclose(s);
    return nullptr;
}

ShaState *shaload(const char *file) {
    const bool from_stdin = !file || !*file;
    ZorvIO *f = from_stdin ? Zorv_ZorvIO_stdin() : ZorvIO_open(file, "r");
    if (!f)
        return nullptr;
    // Read first, because word size, block length and compress_fn all follow from it.
    uint32_t alg = 0;
    if (!ldvals(f, "alg", T_U32, &alg, 1, 10))
        return S_closeall(f, from_stdin, nullptr);
    ShaState *s = shaopen((int)alg);
    if (!s)
        return S_closeall(f, from_stdin, nullptr);
    // Follows the order in which shadump writes and stops at the first failure. blockcnt must be
    // below block_bits, since later writes use it as a position in block and subtract it from the
    // block size.
    const bool ok = (alg <= 256 ? ldvals(f, "H", T_U32, s->H.h32, 8, 16)
                                : ldvals(f, "H", T_U64, s->H.h64, 8, 16)) &&
                    ldvals(f, "block", T_UCHR, s->block, (int)(s->block_bits >> 3), 16) &&
                    ldvals(f, "blockcnt", T_U32, &s->blockcnt, 1, 10) &&
                    s->blockcnt < s->block_bits && ldvals(f, "lenhh", T_U32, &s->lenhh, 1, 10) &&
                    ldvals(f, "lenhl", T_U32, &s->lenhl, 1, 10) &&
                    ldvals(f, "lenlh", T_U32, &s->lenlh, 1, 10) &&
                    ldvals(f, "lenll", T_U32, &s->lenll, 1, 10);
    if (!ok)
        return S_closeall(f, from_stdin, s);
    if (!from_stdin)
        Zorv_ZorvIO_close(f);
    return s;
}

// ---- live states ----

// The contexts this module made and has not freed: an object's integer is
// taken for an address only once it is found here.
ZorvLiveRecords S_live;

// ---- the native subs ----

const char *S_subname(CV *cv) {
    GV *gv = CvGV(cv);
    return gv ? GvNAME(gv) : "?";
}

// The state behind an SHAPtr handle, refusing anything this module does not
// hold open.
ShaState *S_state(CV *cv, SV *sv, const char *argname) {
    if (!SvROK(sv) || !Zorv_sv_derived_from(sv, "SHAPtr"))
        Zorv_croak("%s::%s: %s is not of type %s", "Digest::SHA", S_subname(cv), argname, "SHAPtr");
    SV *inner = SvRV(sv);
    // Nothing behind p is read until S_live has confirmed the address.
    const uintptr_t p = SvIOK(inner) ? (uintptr_t)SvIVX(inner) : 0;
    if (!S_live.live((const void *)p))
        Zorv_croak("%s::%s: %s is not an open SHA state", "Digest::SHA", S_subname(cv), argname);
    return (ShaState *)p;
}

// The state of a method object: a reference to a scalar holding a handle.
ShaState *S_self_state(CV *cv, SV *self) {
    // The object is two references deep: it points to a scalar that itself holds the SHAPtr
    // handle, which S_state then checks.
    if (!SvROK(self) || SvTYPE(SvRV(self)) > SVt_PVMG || !SvROK(SvRV(self)))
        Zorv_croak("%s::%s: self is not a Digest::SHA object", "Digest::SHA", S_subname(cv));
    return S_state(cv, SvRV(self), "self");
}

// Lists the state and wraps it, after which scripts refer to it through the handle. For null the
// scalar is returned without a handle, which marks a failed open or load.
SV *S_handle(ShaState *s) {
    SV *rv = Zorv_sv_newmortal();
    if (!s)
        return rv;
    S_live.add(s);
    Zorv_sv_setref_pv(rv, "SHAPtr", s);
    return rv;
}

const unsigned char *S_bytes(SV *sv, STRLEN *len) {
    return (const unsigned char *)Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
}

// Indexed by the number boot gives each sub: index / 3 is the algorithm and index % 3 the form.
// Index 7 is algorithm 256 in hex, registered as sha256_hex.
const int ix2alg[15] = {1, 1, 1, 224, 224, 224, 256, 256, 256, 384, 384, 384, 512, 512, 512};

// A raw digest may contain zero bytes, so form 0 passes its length, while the text forms can be
// measured with strlen.
SV *S_result(ShaState *s, int form) {
    if (form == 0)
        return Zorv_sv_2mortal(Zorv_newSVpvn((const char *)shadigest(s), (STRLEN)s->digest_len));
    const char *t = form == 1 ? shahex(s) : shabase64(s);
    return Zorv_sv_2mortal(Zorv_newSVpvn(t, strlen(t)));
}

int S_ix(CV *cv) {
    return (int)CvXSUBANY(cv).xcv_xsubany_iv;
}

} // namespace

extern "C" {

void XS_Digest__SHA_shaopen(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "alg");
    const int alg = (int)Zorv_sv_2iv_flags(a.arg(0), SVopt_GET_MAGIC);
    xs_return1(a, S_handle(shaopen(alg)));
}

void XS_Digest__SHA_shaload(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "file");
    STRLEN len;
    // An undefined argument becomes null, which shaload takes as standard input.
    const char *file =
        SvOK(a.arg(0)) ? Zorv_sv_2pv_flags(a.arg(0), &len, SVopt_GET_MAGIC) : nullptr;
    xs_return1(a, S_handle(shaload(file)));
}

void XS_Digest__SHA_shadump(CV *cv) {
    const Args a = xs_args();
    if (a.items != 2)
        Zorv_croak_xs_usage(cv, "file, s");
    STRLEN len;
    const char *file =
        SvOK(a.arg(0)) ? Zorv_sv_2pv_flags(a.arg(0), &len, SVopt_GET_MAGIC) : nullptr;
    // Looked up after the file name is read, since that conversion may run code that closes the
    // state.
    ShaState *s = S_state(cv, a.arg(1), "s");
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(shadump(file, s))));
}

void XS_Digest__SHA_shadup(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "s");
    // The copy gets a handle of its own and is closed separately.
    xs_return1(a, S_handle(shadup(S_state(cv, a.arg(0), "s"))));
}

void XS_Digest__SHA_sharewind(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "s");
    sharewind(S_state(cv, a.arg(0), "s"));
    xs_return0(a);
}

void XS_Digest__SHA_shawrite(CV *cv) {
    const Args a = xs_args();
    if (a.items != 3)
        Zorv_croak_xs_usage(cv, "bitstr, bitcnt, s");
    STRLEN len;
    const unsigned char *bits = S_bytes(a.arg(0), &len);
    const UV bitcnt = Zorv_sv_2uv_flags(a.arg(1), SVopt_GET_MAGIC);
    // Looked up last, as reading the other arguments may run code. The check below divides the
    // count instead of multiplying the length, so it cannot overflow: 2 bytes allow 16 bits, while
    // 17 gives quotient 2 and remainder 1.
    ShaState *s = S_state(cv, a.arg(2), "s");
    // The string holds only len * 8 bits: more would be read past its end.
    if (bitcnt / 8 > len || (bitcnt / 8 == len && bitcnt % 8))
        Zorv_croak("Digest::SHA::shawrite: bit count %lu exceeds the %lu bits of the string",
                   (unsigned long)bitcnt, (unsigned long)len * 8);
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSVuv(shawrite(bits, bitcnt, s))));
}

void XS_Digest__SHA_shaclose(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "s");
    ShaState *s = S_state(cv, a.arg(0), "s");
    // Unlisted before the memory is freed, so that S_live does not name freed memory.
    S_live.remove(s);
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(shaclose(s))));
}

// Reads every argument once, so that magic has run and each has its string,
// before any state exists: nothing can die while one is held.
void S_prefetch(const Args &a, I32 n) {
    for (I32 i = 0; i < n; i++) {
        STRLEN len;
        S_bytes(a.arg(i), &len);
    }
}

// Flags of 0 ask for no get magic: S_prefetch has already run it, and a second run could change
// the string or die.
const unsigned char *S_cached_bytes(SV *sv, STRLEN *len) {
    return (const unsigned char *)Zorv_sv_2pv_flags(sv, len, 0);
}

void XS_Digest__SHA_sha1(CV *cv) {
    const Args a = xs_args();
    const int ix = S_ix(cv);
    S_prefetch(a, a.items);
    // Private to this call and not in S_live. ix2alg holds only known algorithms, so shaopen does
    // not return null here.
    ShaState *s = shaopen(ix2alg[ix]);
    for (I32 i = 0; i < a.items; i++) {
        STRLEN len;
        const unsigned char *data = S_cached_bytes(a.arg(i), &len);
        shawrite(data, (uint64_t)len * 8, s);
    }
    shafinish(s);
    // Must come before shaclose, which wipes the buffers the result is read from.
    SV *r = S_result(s, ix % 3);
    shaclose(s);
    xs_return1(a, r);
}

// The key is the last argument; without any argument it is empty.
void XS_Digest__SHA_hmac_sha1(CV *cv) {
    const Args a = xs_args();
    const int ix = S_ix(cv);
    S_prefetch(a, a.items);
    STRLEN keylen = 0;
    const unsigned char *key =
        a.items > 0 ? S_cached_bytes(a.arg(a.items - 1), &keylen) : (const unsigned char *)"";
    // hmacopen takes a 32-bit length. Checking before it is called means that croaking leaves no
    // state behind.
    if (keylen > 0xffffffffu)
        Zorv_croak("Digest::SHA::%s: key too long", S_subname(cv));
    HmacState *h = hmacopen(ix2alg[ix], key, (uint32_t)keylen);
    // Stops short of the key; without arguments the bound is -1 and nothing is written.
    for (I32 i = 0; i < a.items - 1; i++) {
        STRLEN len;
        const unsigned char *data = S_cached_bytes(a.arg(i), &len);
        hmacwrite(data, (uint64_t)len * 8, h);
    }
    hmacfinish(h);
    SV *r = S_result(h->outer, ix % 3);
    hmacclose(h);
    xs_return1(a, r);
}

void XS_Digest__SHA_hashsize(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "self");
    ShaState *s = S_self_state(cv, a.arg(0));
    int v = shadsize(s) * 8;
    // Under the name algorithm, index 1, SHA-1 is reported as 1, the number shaopen takes. The
    // other algorithm numbers equal their digest size in bits.
    if (S_ix(cv) == 1 && v == 160)
        v = 1;
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(v)));
}

void XS_Digest__SHA_add(CV *cv) {
    const Args a = xs_args();
    if (a.items < 1)
        Zorv_croak_xs_usage(cv, "self, ...");
    SV *self = a.arg(0);
    for (I32 i = 1; i < a.items; i++) {
        STRLEN len;
        const unsigned char *data = S_bytes(a.arg(i), &len);
        // Looked up each time: reading an argument can run code that closes it.
        shawrite(data, (uint64_t)len * 8, S_self_state(cv, self));
    }
    // Without data the loop checks nothing, so self is checked here.
    if (a.items == 1)
        S_self_state(cv, self);
    xs_return1(a, self);
}

void XS_Digest__SHA_digest(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "self");
    ShaState *s = S_self_state(cv, a.arg(0));
    shafinish(s);
    // Made before sharewind wipes the digest; the object is then ready for a new message.
    SV *r = S_result(s, S_ix(cv));
    sharewind(s);
    xs_return1(a, r);
}

void boot_Digest__SHA(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("5.48");
    static const char *const forms[3] = {"", "_hex", "_base64"};
    static const char *const algs[5] = {"sha1", "sha224", "sha256", "sha384", "sha512"};
    char name[64];
    // Goes through the algorithms in threes, in step with ix2alg, so the two orders must change
    // together. The longest name, with hmac_ and _base64, has 31 characters and fits name.
    for (int i = 0; i < 15; i++) {
        snprintf(name, sizeof name, "Digest::SHA::%s%s", algs[i / 3], forms[i % 3]);
        CV *c = Zorv_newXS_flags(name, XS_Digest__SHA_sha1, __FILE__, ";@", 0);
        CvXSUBANY(c).xcv_xsubany_iv = i;
        snprintf(name, sizeof name, "Digest::SHA::hmac_%s%s", algs[i / 3], forms[i % 3]);
        c = Zorv_newXS_flags(name, XS_Digest__SHA_hmac_sha1, __FILE__, ";@", 0);
        CvXSUBANY(c).xcv_xsubany_iv = i;
    }
    Zorv_newXS_flags("Digest::SHA::shaopen", XS_Digest__SHA_shaopen, __FILE__, "$", 0);
    Zorv_newXS_flags("Digest::SHA::shaload", XS_Digest__SHA_shaload, __FILE__, "$", 0);
    Zorv_newXS_flags("Digest::SHA::shadump", XS_Digest__SHA_shadump, __FILE__, "$$", 0);
    Zorv_newXS_flags("Digest::SHA::shadup", XS_Digest__SHA_shadup, __FILE__, "$", 0);
    Zorv_newXS_flags("Digest::SHA::sharewind", XS_Digest__SHA_sharewind, __FILE__, "$", 0);
    Zorv_newXS_flags("Digest::SHA::shawrite", XS_Digest__SHA_shawrite, __FILE__, "$$$", 0);
    Zorv_newXS_flags("Digest::SHA::shaclose", XS_Digest__SHA_shaclose, __FILE__, "$", 0);
    CV *c = Zorv_newXS_flags("Digest::SHA::hashsize", XS_Digest__SHA_hashsize, __FILE__, "$", 0);
    CvXSUBANY(c).xcv_xsubany_iv = 0;
    c = Zorv_newXS_flags("Digest::SHA::algorithm", XS_Digest__SHA_hashsize, __FILE__, "$", 0);
    CvXSUBANY(c).xcv_xsubany_iv = 1;
    Zorv_newXS_flags("Digest::SHA::add", XS_Digest__SHA_add, __FILE__, "$;@", 0);
    // The position is the form S_result takes: raw, hex, base64.
    static const char *const dnames[3] = {"Digest::SHA::digest", "Digest::SHA::Hexdigest",
                                          "Digest::SHA::B64digest"};
    for (int i = 0; i < 3; i++) {
        c = Zorv_newXS_flags(dnames[i], XS_Digest__SHA_digest, __FILE__, "$", 0);
        CvXSUBANY(c).xcv_xsubany_iv = i;
    }
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
