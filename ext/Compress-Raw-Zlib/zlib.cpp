// The compiled half of Compress::Raw::Zlib: deflate, inflate and inflate-scan
// streams over the system's zlib, the checksums and the macro constants.
//
// Buffers are Zorv strings changed in place. zlib counts in 32-bit units, so
// every loop feeds input and offers output room in pieces of at most
// UINT_MAX bytes; counts kept here are 64-bit.
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include "zorv/live_records.h"
#include "zorv/xs_buffers.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// Bits of ZlibStream::flags. The script passes them to the constructors as one number, so the
// values are part of the interface with the script side. CRC32 and ADLER32 ask for running
// checksums of the uncompressed data; the others steer the handling of the buffers.
constexpr I32 FLAG_APPEND = 1;
constexpr I32 FLAG_CRC32 = 2;
constexpr I32 FLAG_ADLER32 = 4;
constexpr I32 FLAG_CONSUME = 8;
constexpr I32 FLAG_LIMIT = 16;

// The largest distance deflate can refer back. A scan keeps this much of its latest output so that
// a new deflate stream can take it as its dictionary.
constexpr U32 WINDOW_SIZE = 32768;

// S_stream finds the expected kind by comparing the address of the class name. Callers must pass
// one of these arrays; any other pointer, even to equal text, counts as the scan class.
const char DEFLATE_CLASS[] = "Compress::Raw::Zlib::deflateStream";
const char INFLATE_CLASS[] = "Compress::Raw::Zlib::inflateStream";
const char SCAN_CLASS[] = "Compress::Raw::Zlib::inflateScanStream";

// S_destroy needs these to be non-negative, and treats each kind other than KIND_DEFLATE as a
// stream to close with inflateEnd.
constexpr int KIND_DEFLATE = 0;
constexpr int KIND_INFLATE = 1;
constexpr int KIND_SCAN = 2;

// One layout serves all three kinds; the fields from window to last_input_byte are filled by
// scans. A record comes zeroed, so zlib finds null zalloc and zfree and uses its own allocator.
struct ZlibStream {
    I32 flags;
    // Running checksums, advanced only when their flag is set: over the input when deflating, over
    // the output when inflating or scanning.
    U64 crc32;
    U64 adler32;
    z_stream stream;
    // First growth step of the output string. Each call doubles a local copy and leaves this value
    // alone.
    U64 bufsize;
    // The record's own copy of a preset dictionary, held until inflate asks for it with
    // Z_NEED_DICT. It stays null when windowBits is negative, as zlib then gets the dictionary at
    // creation.
    SV *dictionary;
    // The value of stream.adler taken when a deflate dictionary is set, or when inflate asks for
    // one.
    U64 dict_adler;
    I32 last_status;
    U8 zip_mode;
    // Set when _deflateParams made zlib put out a byte while there was no output string to take
    // it. The next deflate or flush writes held_byte ahead of its own output.
    U8 held_byte_valid;
    U8 held_byte;
    // Level and strategy are kept because _deflateParams may change one of them while zlib wants
    // both.
    I32 level;
    I32 method;
    // Kept so that a reset can hand it to S_post_init again. A negative value means raw deflate
    // data without header or trailer.
    I32 windowBits;
    I32 memLevel;
    I32 strategy;
    U64 inflate_count;
    U64 compressed_bytes;
    U64 uncompressed_bytes;
    // Circular buffer of WINDOW_SIZE bytes, owned by scan records. window_fill is the next place
    // to write; once window_wrapped is set, the oldest byte is at window_fill until the end of the
    // stream, when scan puts the bytes in order.
    unsigned char *window;
    // Number of unused bits, 0 to 7, in the last byte read when zlib stopped at a block boundary.
    // This one belongs to the latest boundary with another block to come, end_bits to the end of
    // the final block.
    I32 last_block_bits;
    I32 end_bits;
    I32 window_wrapped;
    U32 window_fill;
    // The three offsets derive from total_in, so they count from the start of the stream and not
    // from the start of one scan call's buffer.
    I64 last_buffer_offset;
    I64 end_offset;
    I64 last_block_offset;
    // When the final block ends inside this byte, its used bits must be written again by a stream
    // that continues the data; _createDeflateStream takes them from here.
    U8 last_input_byte;
};

// The records this module handed out and has not freed, with their kind.
ZorvLiveRecords S_live;

// ---- records ----

ZlibStream *S_new_stream() {
    ZlibStream *s = (ZlibStream *)Zorv_safesyscalloc(1, sizeof(ZlibStream));
    return s;
}

// Shared by the constructors and the resets. It clears the status and the byte totals and starts
// the requested checksums at zlib's initial values, 0 for CRC-32 and 1 for Adler-32. Anything
// copied from another stream must therefore be stored after this call.
void S_post_init(ZlibStream *s, I32 flags, U64 bufsize, I32 windowBits) {
    s->flags = flags;
    s->last_status = 0;
    s->compressed_bytes = 0;
    s->uncompressed_bytes = 0;
    s->bufsize = (U64)(I64)(I32)bufsize;
    s->zip_mode = windowBits < 0;
    if (flags & FLAG_CRC32)
        s->crc32 = crc32(0L, Z_NULL, 0);
    if (flags & FLAG_ADLER32)
        s->adler32 = adler32(0L, Z_NULL, 0);
}

// ---- argument helpers ----

IV S_iv(SV *sv) {
    return Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

UV S_uv(SV *sv) {
    return Zorv_sv_2uv_flags(sv, SVopt_GET_MAGIC);
}

void S_return_uv(const Args &a, UV uv) {
    SV *targ = xs_target();
    Zorv_sv_setuv(targ, uv);
    set_magic(targ);
    xs_return1(a, targ);
}

// Signed counterpart of S_return_uv, for results that can be negative, such as a status or the
// default level of -1.
void S_return_iv(const Args &a, IV iv) {
    SV *targ = xs_target();
    Zorv_sv_setiv(targ, iv);
    set_magic(targ);
    xs_return1(a, targ);
}

void S_return_pv(const Args &a, const char *pv) {
    SV *targ = xs_target();
    Zorv_sv_setpv(targ, pv);
    set_magic(targ);
    xs_return1(a, targ);
}

// Returns the live record behind an object, or croaks with the names of the sub, the parameter and
// the class. The object's integer counts as a record only if S_live lists it with the kind that
// belongs to cls, so a freed stream, or a deflate object given to an inflate sub, ends in the
// croak.
ZlibStream *S_stream(SV *sv, const char *sub, const char *param, const char *cls) {
    if (SvROK(sv) && Zorv_sv_derived_from(sv, cls)) {
        SV *obj = SvRV(sv);
        const IV iv = SvIOK(obj) ? SvIVX(obj) : Zorv_sv_2iv_flags(obj, 0);
        ZlibStream *s = (ZlibStream *)(intptr_t)iv;
        const int kind = cls == DEFLATE_CLASS   ? KIND_DEFLATE
                         : cls == INFLATE_CLASS ? KIND_INFLATE
                                                : KIND_SCAN;
        if (S_live.kind(s) == kind)
            return s;
    }
    Zorv_croak("%s: %s is not of type %s", sub, param, cls);
}

// Frees the record and what it owns, but not zlib's state, so deflateEnd or inflateEnd must have
// run before. The constructors' error paths use plain Safefree, because no dictionary copy or
// window is attached at that point.
void S_free_stream(ZlibStream *s) {
    if (s->dictionary)
        SvREFCNT_dec(s->dictionary);
    if (s->window)
        Safefree(s->window);
    Safefree(s);
}

// DESTROY of any of the three classes: a record that is not live is left
// alone.
void S_destroy(CV *cv, const char *sub) {
    const Args a = xs_args(cv, 1, 1, "s");
    SV *sv = a.arg(0);
    if (!SvROK(sv))
        Zorv_croak("%s: %s is not a reference", sub, "s");
    SV *obj = SvRV(sv);
    const IV iv = SvIOK(obj) ? SvIVX(obj) : Zorv_sv_2iv_flags(obj, 0);
    ZlibStream *s = (ZlibStream *)(intptr_t)iv;
    // Takes the record off the list and returns its kind, or a negative number when it is not
    // listed. Unlisting before freeing means a second DESTROY finds nothing to free.
    const int kind = S_live.remove(s);
    if (kind >= 0) {
        if (kind == KIND_DEFLATE)
            deflateEnd(&s->stream);
        else
            inflateEnd(&s->stream);
        S_free_stream(s);
    }
    xs_return0(a);
}

// ---- buffers ----

// A modifiable byte string of the input, for the operations that move the
// rest of it to the front.
char *S_bytes_force(SV *sv, STRLEN *len) {
    // Shortcut for a plain string of bytes without get-magic or a state covered by SVf_THINKFIRST:
    // its own buffer serves as it is. Other values go through the conversion, so the caller must
    // use the pointer returned here and not one taken earlier.
    if ((SvFLAGS(sv) & (SVf_POK | SVf_UTF8 | SVs_GMG | SVf_THINKFIRST)) == SVf_POK) {
        *len = SvCUR(sv);
        return SvPVX(sv);
    }
    return Zorv_sv_pvbyten_force(sv, len);
}

uInt S_piece(size_t n) {
    // Caps a count at what zlib's uInt can hold. 5 GiB is offered as 4294967295 bytes first, which
    // leaves 1073741825 for the next round.
    return n > UINT_MAX ? UINT_MAX : (uInt)n;
}

// Checksums over any length.
U64 S_crc32(U64 crc, const char *p, size_t n) {
    // The result of one piece is the start value of the next: 2^32 + 10 bytes are summed as
    // UINT_MAX bytes and then 11. The test comes last, so a length of 0 still makes one call,
    // which leaves the sum of a non-null buffer as it was.
    do {
        const uInt k = S_piece(n);
        crc = crc32((uLong)crc, (const Bytef *)p, k);
        p += k;
        n -= k;
    } while (n);
    return crc;
}

U64 S_adler32(U64 adler, const char *p, size_t n) {
    do {
        const uInt k = S_piece(n);
        adler = adler32((uLong)adler, (const Bytef *)p, k);
        p += k;
        n -= k;
    } while (n);
    return adler;
}

// Output room: next_out always lies inside the value's buffer, one byte is
// kept for the terminating zero.
STRLEN S_out_pos(const z_stream *zs, SV *out) {
    // An offset stays good when the buffer moves, while next_out does not, so S_out_need takes
    // this before it grows the string.
    return (STRLEN)((char *)zs->next_out - SvPVX(out));
}

// pos may be at most SvLEN(out) - 1; beyond that the unsigned subtraction would wrap and offer
// zlib room that does not exist. A buffer of 4097 bytes armed at 0 offers 4096.
void S_out_arm(z_stream *zs, SV *out, STRLEN pos) {
    zs->next_out = (Bytef *)SvPVX(out) + pos;
    zs->avail_out = S_piece(SvLEN(out) - 1 - pos);
}

// Called when avail_out is 0: re-arm the room left, or grow by bufinc
// (which then doubles).
void S_out_need(z_stream *zs, SV *out, U64 *bufinc) {
    // Worked through: 10 bytes written into a buffer of 11 leave no room. With a step of 4096 the
    // string grows to 4107 bytes, 4096 more are offered, and the next step is 8192.
    const STRLEN pos = S_out_pos(zs, out);
    if (SvLEN(out) - 1 - pos == 0) {
        const U64 inc = *bufinc;
        // Croaks before pos + 1 + inc can wrap into a small request. The doubling below stops
        // above 2^62, so the step itself cannot overflow either.
        if (inc > (U64)((STRLEN)-1 - 32 - pos))
            Zorv_croak("%s", ZV_memory_wrap);
        Zorv_sv_grow(out, pos + 1 + (STRLEN)inc);
        *bufinc = inc > ((U64)1 << 62) ? inc : inc * 2;
    }
    S_out_arm(zs, out, pos);
}

// The output's new length, with its zero byte; set-magic is the caller's.
void S_out_finish(SV *out, STRLEN len) {
    // len must come from S_out_pos, which is at most SvLEN(out) - 1, so that the zero byte still
    // fits. Until this runs, the bytes written by zlib lie outside the string's length.
    SvCUR(out) = len;
    SvPVX(out)[len] = '\0';
    SvPOK_only(out);
}

// The unused input moved to the front of its buffer.
void S_keep_rest(SV *in, const char *rest, STRLEN left) {
    // rest must point into this string's own buffer; the ranges may overlap, hence memmove. With
    // 10 bytes of which 7 were consumed, 3 move to the front, the length becomes 3 and the zero
    // goes to index 3. If nothing was consumed, rest equals p and no move is needed.
    char *p = SvPVX(in);
    if (left && p != rest)
        memmove(p, rest, left);
    SvCUR(in) = left;
    p[left] = '\0';
}

// ---- status values ----

const char S_errmsg[9][32] = {
    "need dictionary",      // Z_NEED_DICT      2
    "stream end",           // Z_STREAM_END     1
    "",                     // Z_OK             0
    "file error",           // Z_ERRNO         -1
    "stream error",         // Z_STREAM_ERROR  -2
    "data error",           // Z_DATA_ERROR    -3
    "insufficient memory",  // Z_MEM_ERROR     -4
    "buffer error",         // Z_BUF_ERROR     -5
    "incompatible version", // Z_VERSION_ERROR -6
};

const char *S_error_string(int code) {
    // Z_ERRNO stands for a system error, so its text comes from errno and not from the table. The
    // other codes use index 2 - code: Z_NEED_DICT (2) is entry 0 and Z_BUF_ERROR (-5) is entry 7.
    // The range test guards that index.
    if (code == Z_ERRNO)
        return strerror(errno);
    if (code > 2 || code < -6)
        return "";
    return S_errmsg[2 - code];
}

void S_set_status(SV *sv, int code) {
    Zorv_sv_setnv(sv, (NV)code);
    Zorv_sv_setpv(sv, code ? S_error_string(code) : "");
    // The numeric flags are set after the string store so that the value reads as a number and as
    // a text: a script can compare it with a constant or print it.
    SvFLAGS(sv) |= SVf_NOK | SVp_NOK;
}

SV *S_status(int code) {
    SV *sv = Zorv_sv_newmortal();
    S_set_status(sv, code);
    return sv;
}

// A constructor's results: the object, and in list context the status.
void S_return_object(const Args &a, const char *cls, ZlibStream *s, int status) {
    SV *obj = Zorv_sv_setref_pv(Zorv_sv_newmortal(), cls, s);
    const bool list = op_gimme(ZV_op) == G_ARRAY;
    // Two places are asked for before anything is pushed, and the returned pointer is used because
    // the stack may have moved. The results overwrite the arguments.
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 2);
    *++sp = obj;
    if (list) {
        SV *st = Zorv_sv_2mortal(Zorv_newSViv(status));
        S_set_status(st, status);
        *++sp = st;
    }
    ZV_stack_sp = sp;
}

// ---- the dump ----

void S_disp_hex(const void *ptr, int length) {
    const unsigned char *p = (const unsigned char *)ptr;
    for (int i = 0; i < length; i++)
        printf(" %02x", p[i]);
}

void S_disp_stream(ZlibStream *s, const char *message) {
    printf("DispStream 0x%p", (void *)s);
    if (message)
        printf("- %s \n", message);
    printf("\n");
    if (!s) {
        printf("    stream pointer is NULL\n");
        return;
    }
    printf("    stream           0x%p\n", (void *)&s->stream);
    printf("           zalloc    0x%p\n", (void *)s->stream.zalloc);
    printf("           zfree     0x%p\n", (void *)s->stream.zfree);
    printf("           opaque    0x%p\n", s->stream.opaque);
    // zlib leaves msg null until it has an error text, so it must be tested before it goes to %s.
    if (s->stream.msg)
        printf("           msg       %s\n", s->stream.msg);
    else
        printf("           msg       \n");
    printf("           next_in   0x%p", (void *)s->stream.next_in);
    if (s->stream.next_in) {
        printf(" =>");
        S_disp_hex(s->stream.next_in, 4);
    }
    printf("\n");
    printf("           next_out  0x%p", (void *)s->stream.next_out);
    if (s->stream.next_out) {
        printf(" =>");
        S_disp_hex(s->stream.next_out, 4);
    }
    printf("\n");
    // avail_in and avail_out describe the current piece, at most UINT_MAX, and not all that is
    // left in the strings.
    printf("           avail_in  %lu\n", (unsigned long)s->stream.avail_in);
    printf("           avail_out %lu\n", (unsigned long)s->stream.avail_out);
    printf("           total_in  %ld\n", (long)s->stream.total_in);
    printf("           total_out %ld\n", (long)s->stream.total_out);
    printf("           adler     %ld\n", (long)s->stream.adler);
    printf("    bufsize          %ld\n", (long)s->bufsize);
    printf("    dictionary       0x%p\n", (void *)s->dictionary);
    printf("    dict_adler       0x%ld\n", (long)s->dict_adler);
    printf("    zip_mode         %d\n", s->zip_mode);
    printf("    crc32            0x%x\n", (unsigned)s->crc32);
    printf("    adler32          0x%x\n", (unsigned)s->adler32);
    printf("    flags            0x%x\n", (unsigned)s->flags);
    printf("           APPEND    %s\n", (s->flags & FLAG_APPEND) ? "Enabled" : "Disabled");
    printf("           CRC32     %s\n", (s->flags & FLAG_CRC32) ? "Enabled" : "Disabled");
    printf("           ADLER32   %s\n", (s->flags & FLAG_ADLER32) ? "Enabled" : "Disabled");
    printf("           CONSUME   %s\n", (s->flags & FLAG_CONSUME) ? "Enabled" : "Disabled");
    printf("           LIMIT     %s\n", (s->flags & FLAG_LIMIT) ? "Enabled" : "Disabled");
    printf("    window           0x%p\n", (void *)s->window);
    printf("\n");
}

// Shared by the three classes; cls decides which kind of record is accepted. An omitted message
// and an undefined one both end up null, and no text is printed for them.
void S_xs_disp(CV *cv, const char *sub, const char *cls) {
    const Args a = xs_args(cv, 1, 2, "s, message=NULL");
    ZlibStream *s = S_stream(a.arg(0), sub, "s", cls);
    const char *message = nullptr;
    if (a.items > 1) {
        SV *m = a.arg(1);
        if (SvGMAGICAL(m))
            Zorv_mg_get(m);
        if (SvOK(m)) {
            STRLEN len;
            message = S_bytes(m, &len);
        }
    }
    S_disp_stream(s, message);
    xs_return0(a);
}

// ---- constants ----

struct Constant {
    const char *name;
    int kind;
    // Read for integer entries alone. The text of the single string entry, ZLIB_VERSION, is
    // supplied by the lookup, and a NOTDEF entry leads to a message instead of a value.
    IV value;
};

const Constant S_constants[] = {
    {"Z_OK", ZV_CONSTANT_IV, Z_OK},
    {"Z_RLE", ZV_CONSTANT_IV, Z_RLE},
    {"Z_NULL", ZV_CONSTANT_IV, 0},
    {"Z_FIXED", ZV_CONSTANT_IV, Z_FIXED},
    {"OS_CODE", ZV_CONSTANT_IV, 3},
    {"Z_ASCII", ZV_CONSTANT_IV, Z_ASCII},
    {"Z_BLOCK", ZV_CONSTANT_IV, Z_BLOCK},
    {"Z_ZEVED", ZV_CONSTANT_IV, Z_ERRNO},
    {"Z_BINARY", ZV_CONSTANT_IV, Z_BINARY},
    {"Z_FINISH", ZV_CONSTANT_IV, Z_FINISH},
    {"DEF_WBITS", ZV_CONSTANT_NOTDEF, 0},
    {"Z_UNKNOWN", ZV_CONSTANT_IV, Z_UNKNOWN},
    {"MAX_WBITS", ZV_CONSTANT_IV, MAX_WBITS},
    {"Z_FILTERED", ZV_CONSTANT_IV, Z_FILTERED},
    {"Z_DEFLATED", ZV_CONSTANT_IV, Z_DEFLATED},
    {"Z_NO_FLUSH", ZV_CONSTANT_IV, Z_NO_FLUSH},
    {"Z_FULL_FLUSH", ZV_CONSTANT_IV, Z_FULL_FLUSH},
    {"Z_STREAM_END", ZV_CONSTANT_IV, Z_STREAM_END},
    {"Z_BEST_SPEED", ZV_CONSTANT_IV, Z_BEST_SPEED},
    {"Z_DATA_ERROR", ZV_CONSTANT_IV, Z_DATA_ERROR},
    {"ZLIB_VERSION", ZV_CONSTANT_PV, 0},
    {"MAX_MEM_LEVEL", ZV_CONSTANT_IV, MAX_MEM_LEVEL},
    {"Z_STREAM_ERROR", ZV_CONSTANT_IV, Z_STREAM_ERROR},
    {"Z_HUFFMAN_ONLY", ZV_CONSTANT_IV, Z_HUFFMAN_ONLY},
    {"Z_VERSION_ERROR", ZV_CONSTANT_IV, Z_VERSION_ERROR},
    {"Z_PARTIAL_FLUSH", ZV_CONSTANT_IV, Z_PARTIAL_FLUSH},
    {"Z_NO_COMPRESSION", ZV_CONSTANT_IV, Z_NO_COMPRESSION},
    {"Z_BEST_COMPRESSION", ZV_CONSTANT_IV, Z_BEST_COMPRESSION},
    {"Z_DEFAULT_STRATEGY", ZV_CONSTANT_IV, Z_DEFAULT_STRATEGY},
    {"Z_DEFAULT_COMPRESSION", ZV_CONSTANT_IV, Z_DEFAULT_COMPRESSION},
    {"Z_NEED_DICT", ZV_CONSTANT_IV, Z_NEED_DICT},
    {"Z_BUF_ERROR", ZV_CONSTANT_IV, Z_BUF_ERROR},
    {"Z_MEM_ERROR", ZV_CONSTANT_IV, Z_MEM_ERROR},
    {"Z_SYNC_FLUSH", ZV_CONSTANT_IV, Z_SYNC_FLUSH},
};

// ---- shared bodies ----

// Creation of inflate and inflate-scan streams (index 0 and 1).
void S_inflate_init(CV *cv, bool scan) {
    // Opens the stream, settles the dictionary and registers the record, in that order. scan
    // decides the class of the object, the kind in S_live and whether a window is allocated.
    const Args a = xs_args(cv, 4, 4, "flags, windowBits, bufsize, dictionary");
    const I32 flags = (I32)S_iv(a.arg(0));
    const I32 windowBits = (I32)S_iv(a.arg(1));
    const U64 bufsize = S_uv(a.arg(2));
    SV *dictionary = a.arg(3);

    ZlibStream *s = S_new_stream();
    s->windowBits = windowBits;
    // The version and the structure size let zlib refuse a program built against a header that
    // does not match; the inflateInit2 macro passes the same two values.
    int err = inflateInit2_(&s->stream, windowBits, ZLIB_VERSION, (int)sizeof(z_stream));
    if (err != Z_OK) {
        Safefree(s);
        s = nullptr;
    } else {
        if (SvGMAGICAL(dictionary))
            Zorv_mg_get(dictionary);
        if (SvPOK(dictionary) && SvCUR(dictionary)) {
            // Raw data has no header that could ask for a dictionary, so it must be set before the
            // first inflate. Otherwise zlib takes it only after reporting Z_NEED_DICT, so a copy
            // is kept for that moment.
            if (windowBits < 0) {
                STRLEN dlen;
                const char *d = S_bytes(dictionary, &dlen);
                err = inflateSetDictionary(&s->stream, (const Bytef *)d, S_piece(dlen));
                if (err != Z_OK) {
                    // By now zlib has allocated its state, which must be released before the
                    // record. err is kept, so the script gets zlib's reason along with the null
                    // object.
                    inflateEnd(&s->stream);
                    Safefree(s);
                    s = nullptr;
                }
            } else {
                s->dictionary = Zorv_newSVsv(dictionary);
            }
        }
        if (s) {
            S_post_init(s, flags, bufsize, windowBits);
            if (scan)
                s->window = (unsigned char *)Zorv_safesysmalloc(WINDOW_SIZE);
            // Listed last, once the record is complete, since from here on S_stream accepts it and
            // S_destroy will free it.
            S_live.add(s, scan ? KIND_SCAN : KIND_INFLATE);
        }
    }
    S_return_object(a, scan ? SCAN_CLASS : INFLATE_CLASS, s, err);
}

// Hands the record's own flags, bufsize and windowBits back to S_post_init, so these settings
// survive while the status, the totals and the requested checksums start afresh. If zlib refuses
// the reset, none of them changes.
void S_inflate_reset(CV *cv, const char *sub, const char *cls) {
    const Args a = xs_args(cv, 1, 1, "s");
    ZlibStream *s = S_stream(a.arg(0), sub, "s", cls);
    const int err = inflateReset(&s->stream);
    if (err == Z_OK)
        S_post_init(s, s->flags, s->bufsize, s->windowBits);
    xs_return1(a, S_status(err));
}

// Makes a complete function body. kind is pasted onto S_return_, so iv, uv or pv selects how the
// result is returned, and expr reads the checked record through s.
#define ACCESSOR(cls, sub, kind, expr)                                                             \
    {                                                                                              \
        const Args a = xs_args(cv, 1, 1, "s");                                                      \
        ZlibStream *s = S_stream(a.arg(0), sub, "s", cls);                                         \
        S_return_##kind(a, (expr));                                                                \
    }

} // namespace

extern "C" {

// ---- package-level subs ----

void XS_Compress__Raw__Zlib_constant(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sv");
    STRLEN len;
    const char *name = Zorv_sv_2pv_flags(a.arg(0), &len, SVopt_GET_MAGIC);
    const Constant *found = nullptr;
    for (const Constant &c : S_constants) {
        // Comparing the length first makes the match exact: Z_FIXE or Z_FIXED2 does not find
        // Z_FIXED, and memcmp cannot run past the end of either name.
        if (strlen(c.name) == len && memcmp(c.name, name, len) == 0) {
            found = &c;
            break;
        }
    }
    // The script tells the outcomes apart by the first result: a message alone for an unknown or
    // undefined macro, or undef followed by the value. Two places cover the longer form.
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 2);
    if (!found) {
        *++sp = Zorv_sv_2mortal(Zorv_newSVpvf("%s is not a valid Zlib macro", name));
    } else if (found->kind == ZV_CONSTANT_NOTDEF) {
        *++sp =
            Zorv_sv_2mortal(Zorv_newSVpvf("Your vendor has not defined Zlib macro %s, used", name));
    } else {
        SV *targ = xs_target();
        if (found->kind == ZV_CONSTANT_PV)
            Zorv_sv_setpv(targ, ZLIB_VERSION);
        else
            Zorv_sv_setiv(targ, found->value);
        set_magic(targ);
        *++sp = &ZV_sv_undef;
        *++sp = targ;
    }
    ZV_stack_sp = sp;
}

// Reports the library in use at run time, whereas ZLIB_VERNUM below is fixed by the header at
// compile time.
void XS_Compress__Raw__Zlib_zlib_version(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    S_return_pv(a, zlibVersion());
}

void XS_Compress__Raw__Zlib_ZLIB_VERNUM(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    S_return_uv(a, ZLIB_VERNUM);
}

// The optional second argument continues an earlier sum, so a long text can be summed in parts. If
// it is omitted or undefined, the sum starts at zlib's initial value.
void XS_Compress__Raw__Zlib_adler32(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "buf, adler=adlerInitial");
    SV *buf = S_deref_in(a.arg(0), "adler32");
    S_no_wide(buf, "Wide character in Compress::Raw::Zlib::adler32");
    STRLEN len;
    const char *p = S_bytes(buf, &len);
    U64 adler = adler32(0L, Z_NULL, 0);
    if (a.items > 1) {
        SV *start = a.arg(1);
        // Magic is run by hand so that SvOK sees the fetched value. The conversion after it passes
        // 0 as its flags so as not to fetch a second time.
        if (SvGMAGICAL(start))
            Zorv_mg_get(start);
        if (SvOK(start))
            adler = Zorv_sv_2uv_flags(start, 0);
    }
    S_return_uv(a, S_adler32(adler, p, len));
}

// Works like adler32 above: the CRC of "ab" is the CRC of "b" started from the CRC of "a".
void XS_Compress__Raw__Zlib_crc32(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "buf, crc=crcInitial");
    SV *buf = S_deref_in(a.arg(0), "crc32");
    S_no_wide(buf, "Wide character in Compress::Raw::Zlib::crc32");
    STRLEN len;
    const char *p = S_bytes(buf, &len);
    U64 crc = crc32(0L, Z_NULL, 0);
    if (a.items > 1) {
        SV *start = a.arg(1);
        if (SvGMAGICAL(start))
            Zorv_mg_get(start);
        if (SvOK(start))
            crc = Zorv_sv_2uv_flags(start, 0);
    }
    S_return_uv(a, S_crc32(crc, p, len));
}

// Gives the CRC of two joined blocks from their separate CRCs. len2 is the length of the second
// block; the data itself is not needed.
void XS_Compress__Raw__Zlib_crc32_combine(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "crc1, crc2, len2");
    const UV c1 = S_uv(a.arg(0)), c2 = S_uv(a.arg(1)), len2 = S_uv(a.arg(2));
    S_return_uv(a, crc32_combine((uLong)c1, (uLong)c2, (z_off_t)len2));
}

void XS_Compress__Raw__Zlib_adler32_combine(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "adler1, adler2, len2");
    const UV a1 = S_uv(a.arg(0)), a2 = S_uv(a.arg(1)), len2 = S_uv(a.arg(2));
    S_return_uv(a, adler32_combine((uLong)a1, (uLong)a2, (z_off_t)len2));
}

// Works in stages: open the stream, set an optional dictionary, register the record. A failure
// undoes the earlier stages and returns a null record with zlib's code as the status.
void XS_Compress__Raw__Zlib__deflateInit(CV *cv) {
    const Args a = xs_args(cv, 8, 8,
                          "flags, level, method, windowBits, memLevel, strategy, bufsize, "
                          "dictionary");
    const I32 flags = (I32)S_iv(a.arg(0));
    const I32 level = (I32)S_iv(a.arg(1));
    const I32 method = (I32)S_iv(a.arg(2));
    const I32 windowBits = (I32)S_iv(a.arg(3));
    const I32 memLevel = (I32)S_iv(a.arg(4));
    const I32 strategy = (I32)S_iv(a.arg(5));
    const U64 bufsize = S_uv(a.arg(6));
    SV *dictionary = a.arg(7);

    ZlibStream *s = S_new_stream();
    s->level = level;
    s->method = method;
    s->windowBits = windowBits;
    s->memLevel = memLevel;
    s->strategy = strategy;
    int err = deflateInit2_(&s->stream, level, method, windowBits, memLevel, strategy, ZLIB_VERSION,
                            (int)sizeof(z_stream));
    // Remembers that zlib's state exists. err can still turn bad when the dictionary is set, and
    // then deflateEnd is needed, which it is not after a failed init.
    const bool inited = err == Z_OK;
    if (inited) {
        if (SvGMAGICAL(dictionary))
            Zorv_mg_get(dictionary);
        if (SvPOK(dictionary) && SvCUR(dictionary)) {
            // Unless byte semantics are in force, a UTF-8 dictionary must be reducible to bytes.
            // If it is not, everything is released here, because the croak does not come back to
            // the cleanup below.
            if (SvUTF8(dictionary) && !S_bytes_in_force() &&
                !Zorv_sv_utf8_downgrade(dictionary, true)) {
                deflateEnd(&s->stream);
                Safefree(s);
                Zorv_croak("Wide character in Compress::Raw::Zlib::Deflate::new dicrionary "
                           "parameter");
            }
            STRLEN dlen;
            const char *d = S_bytes(dictionary, &dlen);
            // The dictionary must be set before the first deflate call. In a stream with a zlib
            // header, stream.adler then holds the dictionary's checksum, which is saved at once
            // because compression changes that field.
            err = deflateSetDictionary(&s->stream, (const Bytef *)d, S_piece(dlen));
            s->dict_adler = s->stream.adler;
        }
    }
    if (err == Z_OK) {
        S_post_init(s, flags, bufsize, windowBits);
        S_live.add(s, KIND_DEFLATE);
    } else {
        if (inited)
            deflateEnd(&s->stream);
        Safefree(s);
        s = nullptr;
    }
    S_return_object(a, DEFLATE_CLASS, s, err);
}

// One C function stands behind two script names. The index that the boot code stores in the CV
// tells them apart: 1 makes a scan stream, 0 a plain inflate stream.
void XS_Compress__Raw__Zlib__inflateInit(CV *cv) {
    S_inflate_init(cv, CvXSUBANY(cv).xcv_xsubany_iv == 1);
}

// ---- deflate streams ----

#define DSUB(name) "Compress::Raw::Zlib::deflateStream::" name

void XS_Compress__Raw__Zlib__deflateStream_DispStream(CV *cv) {
    S_xs_disp(cv, DSUB("DispStream"), DEFLATE_CLASS);
}

// The stream can compress anew with the settings it has; windowBits comes from the record because
// S_post_init needs it again.
void XS_Compress__Raw__Zlib__deflateStream_deflateReset(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "s");
    ZlibStream *s = S_stream(a.arg(0), DSUB("deflateReset"), "s", DEFLATE_CLASS);
    const int err = deflateReset(&s->stream);
    if (err == Z_OK)
        S_post_init(s, s->flags, s->bufsize, s->windowBits);
    xs_return1(a, S_status(err));
}

// Compresses all of buf without a flush, so zlib may hold data back and a call may add nothing to
// the output. flush brings out the rest.
void XS_Compress__Raw__Zlib__deflateStream_deflate(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "s, buf, output");
    ZlibStream *s = S_stream(a.arg(0), DSUB("deflate"), "s", DEFLATE_CLASS);
    U64 bufinc = s->bufsize;
    SV *in = S_deref_in(a.arg(1), "deflate");
    S_no_wide(in, "Wide character in Compress::Raw::Zlib::Deflate::deflate input parameter");
    SV *out = S_deref_out(a.arg(2), "deflate");
    // If one string serves as input and output, the input is copied. This has to come before
    // SvCUR(out) is cleared, or there would be nothing left to copy.
    if (in == out)
        in = Zorv_sv_2mortal(Zorv_newSVpvn(SvPVX(out), SvCUR(out)));
    STRLEN in_len;
    const char *in_p = S_bytes(in, &in_len);
    // The checksums describe the uncompressed side, so here they are taken from the input, in full
    // and before compression starts.
    if (s->flags & FLAG_CRC32)
        s->crc32 = S_crc32(s->crc32, in_p, in_len);
    if (s->flags & FLAG_ADLER32)
        s->adler32 = S_adler32(s->adler32, in_p, in_len);

    if (!(s->flags & FLAG_APPEND))
        SvCUR(out) = 0;
    const STRLEN prefix = SvCUR(out);
    z_stream *zs = &s->stream;
    S_out_arm(zs, out, prefix);
    // The byte left over from _deflateParams comes before anything zlib produces now, or the
    // compressed data would be out of order. prefix was taken earlier, so the byte is counted in
    // compressed_bytes.
    if (s->held_byte_valid) {
        if (zs->avail_out == 0)
            S_out_need(zs, out, &bufinc);
        *zs->next_out++ = s->held_byte;
        zs->avail_out--;
        s->held_byte_valid = 0;
    }

    zs->next_in = (Bytef *)in_p;
    zs->avail_in = S_piece(in_len);
    const char *in_end = in_p + in_len;
    int err = Z_OK;
    for (;;) {
        // Input is topped up first, then output room, so each deflate call has both. The normal
        // way out is here, when all pieces are used; with an empty buf that is at once, and err is
        // still Z_OK.
        if (zs->avail_in == 0) {
            const size_t left = (size_t)(in_end - (const char *)zs->next_in);
            if (!left)
                break;
            zs->avail_in = S_piece(left);
        }
        if (zs->avail_out == 0)
            S_out_need(zs, out, &bufinc);
        err = deflate(zs, Z_NO_FLUSH);
        if (err != Z_OK)
            break;
    }
    const STRLEN pos = S_out_pos(zs, out);
    // Follows next_in rather than in_len, so after an error just the bytes that zlib took are
    // counted.
    const size_t consumed = (size_t)((const char *)zs->next_in - in_p);
    s->compressed_bytes += pos - prefix;
    s->uncompressed_bytes += consumed;
    s->last_status = err;
    if (err == Z_OK) {
        S_out_finish(out, pos);
        set_magic(out);
    }
    xs_return1(a, S_status(err));
}

void XS_Compress__Raw__Zlib__deflateStream_DESTROY(CV *cv) {
    S_destroy(cv, DSUB("DESTROY"));
}

void XS_Compress__Raw__Zlib__deflateStream_flush(CV *cv) {
    const Args a = xs_args(cv, 2, 3, "s, output, f=Z_FINISH");
    ZlibStream *s = S_stream(a.arg(0), DSUB("flush"), "s", DEFLATE_CLASS);
    // Z_FINISH, the default, ends the stream; the other flush modes leave it open for more deflate
    // calls.
    const int f = a.items > 2 ? (int)S_iv(a.arg(2)) : Z_FINISH;
    U64 bufinc = s->bufsize;
    z_stream *zs = &s->stream;
    // Offers no new input: the call drains what zlib already holds.
    zs->avail_in = 0;
    SV *out = S_deref_out(a.arg(1), "flush");
    if (!(s->flags & FLAG_APPEND))
        SvCUR(out) = 0;
    const STRLEN prefix = SvCUR(out);
    S_out_arm(zs, out, prefix);
    if (s->held_byte_valid) {
        if (zs->avail_out == 0)
            S_out_need(zs, out, &bufinc);
        *zs->next_out++ = s->held_byte;
        zs->avail_out--;
        s->held_byte_valid = 0;
    }
    int err;
    for (;;) {
        if (zs->avail_out == 0)
            S_out_need(zs, out, &bufinc);
        err = deflate(zs, f);
        if (err != Z_OK)
            break;
        // Room left over means zlib has nothing more; a full piece of a
        // buffer larger than zlib's counts may not.
        if (zs->avail_out != 0)
            break;
    }
    // A finished stream reports Z_STREAM_END. Turning it into Z_OK gives the script one success
    // code for all flush modes and lets the step below publish the output.
    if (err == Z_STREAM_END)
        err = Z_OK;
    const STRLEN pos = S_out_pos(zs, out);
    s->last_status = err;
    s->compressed_bytes += pos - prefix;
    if (err == Z_OK) {
        S_out_finish(out, pos);
        set_magic(out);
    }
    xs_return1(a, S_status(err));
}

// mask says which settings to take: 1 for level, 2 for strategy, 4 for bufsize. A mask of 5
// changes level and bufsize and leaves the strategy as it was.
void XS_Compress__Raw__Zlib__deflateStream__deflateParams(CV *cv) {
    const Args a = xs_args(cv, 5, 5, "s, flags, level, strategy, bufsize");
    ZlibStream *s = S_stream(a.arg(0), DSUB("_deflateParams"), "s", DEFLATE_CLASS);
    const IV mask = S_iv(a.arg(1));
    const IV level = S_iv(a.arg(2));
    const IV strategy = S_iv(a.arg(3));
    const UV bufsize = S_uv(a.arg(4));
    if (mask & 1)
        s->level = (I32)level;
    if (mask & 2)
        s->strategy = (I32)strategy;
    if (mask & 4)
        s->bufsize = bufsize;
    z_stream *zs = &s->stream;
    zs->avail_in = 0;
    // zlib may have to write out data compressed with the old settings, but this sub has no output
    // argument. The one byte offered here lies in the record itself.
    zs->next_out = &s->held_byte;
    zs->avail_out = 1;
    const int err = deflateParams(zs, s->level, s->strategy);
    // avail_out goes from 1 to 0 just when zlib wrote a byte, so this marks held_byte as waiting
    // for the next deflate or flush.
    s->held_byte_valid = err == Z_OK && zs->avail_out == 0;
    // next_out must not keep pointing into the record.
    zs->next_out = Z_NULL;
    // deflate and flush arm their own output before they call zlib, so they do not depend on what
    // is left here.
    zs->avail_out = 0;
    xs_return1(a, S_status(err));
}

void XS_Compress__Raw__Zlib__deflateStream_deflateTune(CV *cv) {
    const Args a = xs_args(cv, 5, 5, "s, good_length, max_lazy, nice_length, max_chain");
    ZlibStream *s = S_stream(a.arg(0), DSUB("deflateTune"), "s", DEFLATE_CLASS);
    const int good = (int)S_iv(a.arg(1)), lazy = (int)S_iv(a.arg(2));
    const int nice = (int)S_iv(a.arg(3)), chain = (int)S_iv(a.arg(4));
    S_return_iv(a, deflateTune(&s->stream, good, lazy, nice, chain));
}

// Level, strategy and status are returned as signed numbers because they can be negative; the
// counts and checksums are unsigned.
void XS_Compress__Raw__Zlib__deflateStream_get_Level(CV *cv) ACCESSOR(
    DEFLATE_CLASS, DSUB("get_Level"), iv,
    s->level) void XS_Compress__Raw__Zlib__deflateStream_get_Strategy(CV *cv)
    ACCESSOR(DEFLATE_CLASS, DSUB("get_Strategy"), iv, s->strategy) void XS_Compress__Raw__Zlib__deflateStream_get_Bufsize(
        CV *cv) ACCESSOR(DEFLATE_CLASS, DSUB("get_Bufsize"), uv,
                         s->bufsize) void XS_Compress__Raw__Zlib__deflateStream_status(CV *cv)
        ACCESSOR(DEFLATE_CLASS, DSUB("status"), iv, s->last_status) void XS_Compress__Raw__Zlib__deflateStream_crc32(
            CV *cv) ACCESSOR(DEFLATE_CLASS, DSUB("crc32"), uv,
                             s->crc32) void XS_Compress__Raw__Zlib__deflateStream_dict_adler(CV *cv)
            ACCESSOR(DEFLATE_CLASS, DSUB("dict_adler"), uv,
                     s->dict_adler) void XS_Compress__Raw__Zlib__deflateStream_adler32(CV *cv)
                ACCESSOR(
                    DEFLATE_CLASS, DSUB("adler32"), uv,
                    s->adler32) void XS_Compress__Raw__Zlib__deflateStream_compressedBytes(CV *cv)
                    ACCESSOR(
                        DEFLATE_CLASS, DSUB("compressedBytes"), uv,
                        s->compressed_bytes) void XS_Compress__Raw__Zlib__deflateStream_uncompressedBytes(CV *cv)
                        ACCESSOR(
                            DEFLATE_CLASS, DSUB("uncompressedBytes"), uv,
                            s->uncompressed_bytes) void XS_Compress__Raw__Zlib__deflateStream_total_in(CV *cv)
                            ACCESSOR(
                                DEFLATE_CLASS, DSUB("total_in"), uv,
                                s->stream
                                    .total_in) void XS_Compress__Raw__Zlib__deflateStream_total_out(CV *cv)
                                ACCESSOR(
                                    DEFLATE_CLASS, DSUB("total_out"), uv,
                                    s->stream
                                        .total_out) void XS_Compress__Raw__Zlib__deflateStream_msg(CV *cv)
                                    ACCESSOR(DEFLATE_CLASS, DSUB("msg"), pv, s->stream.msg)

#undef DSUB

// ---- inflate streams ----

#define ISUB(name) "Compress::Raw::Zlib::inflateStream::" name

                                        void XS_Compress__Raw__Zlib__inflateStream_DispStream(
                                            CV *cv) {
    S_xs_disp(cv, ISUB("DispStream"), INFLATE_CLASS);
}

void XS_Compress__Raw__Zlib__inflateStream_inflateReset(CV *cv) {
    S_inflate_reset(cv, ISUB("inflateReset"), INFLATE_CLASS);
}

// Inflates buf into output until the stream ends, an error comes or zlib can go no further; with
// LIMIT it stops after one round. Afterwards it updates the counts, the checksums of the new
// output and, when asked, cuts the used part off the input.
void XS_Compress__Raw__Zlib__inflateStream_inflate(CV *cv) {
    const Args a = xs_args(cv, 3, 4, "s, buf, output, eof=FALSE");
    ZlibStream *s = S_stream(a.arg(0), ISUB("inflate"), "s", INFLATE_CLASS);
    U64 bufinc = s->bufsize;
    SV *in = S_deref_in(a.arg(1), "inflate");
    // Tested before any work, because CONSUME shortens this very string at the end.
    if ((s->flags & FLAG_CONSUME) && SvREADONLY(in))
        Zorv_croak("Compress::Raw::Zlib::Inflate::inflate input parameter cannot be read-only "
                   "when ConsumeInput is specified");
    S_no_wide(in, "Wide character in Compress::Raw::Zlib::Inflate::inflate input parameter");
    STRLEN in_len;
    char *in_p = S_bytes_force(in, &in_len);
    SV *out = S_deref_out(a.arg(2), "inflate");
    // The input then becomes a temporary copy, so the pointer and length taken above must be
    // replaced as well. The unused rest is later kept in that copy and not in the caller's string.
    if (in == out) {
        in = Zorv_sv_2mortal(Zorv_newSVpvn(SvPVX(out), SvCUR(out)));
        in_p = SvPVX(in);
        in_len = SvCUR(in);
    }

    if (!(s->flags & FLAG_APPEND))
        SvCUR(out) = 0;
    const STRLEN prefix = SvCUR(out);
    // LIMIT leaves the loop without growing the output, so a full step of room is made ready
    // first. With a prefix of 50 and a step of 4096 the buffer must have 4147 bytes, one of them
    // for the terminating zero.
    if ((s->flags & FLAG_LIMIT) && SvLEN(out) - 1 - prefix < bufinc)
        Zorv_sv_grow(out, prefix + (STRLEN)bufinc + 1);
    z_stream *zs = &s->stream;
    S_out_arm(zs, out, prefix);
    s->inflate_count = 0;

    zs->next_in = (Bytef *)in_p;
    zs->avail_in = S_piece(in_len);
    const char *in_end = in_p + in_len;
    int err;
    for (;;) {
        // After the last piece avail_in stays 0, and inflate is still called: zlib may hold output
        // for which there was no room before.
        if (zs->avail_in == 0 && (const char *)zs->next_in < in_end)
            zs->avail_in = S_piece((size_t)(in_end - (const char *)zs->next_in));
        if (zs->avail_out == 0)
            S_out_need(zs, out, &bufinc);
        err = inflate(zs, Z_SYNC_FLUSH);
        // stream.adler now names the dictionary the data wants. Once it is set, the same input
        // goes on in the next round. If setting it fails, that error replaces Z_NEED_DICT; with no
        // stored dictionary, Z_NEED_DICT itself goes back to the script.
        if (err == Z_NEED_DICT && s->dictionary) {
            s->dict_adler = zs->adler;
            STRLEN dlen;
            const char *d = S_bytes(s->dictionary, &dlen);
            err = inflateSetDictionary(zs, (const Bytef *)d, S_piece(dlen));
            if (err == Z_OK)
                continue;
        }
        // Stands after the dictionary step, whose continue skips it, so supplying a dictionary
        // does not use up the single round that LIMIT allows.
        if ((s->flags & FLAG_LIMIT) && (err == Z_OK || err == Z_BUF_ERROR))
            break;
        if (err == Z_STREAM_ERROR || err == Z_MEM_ERROR || err == Z_DATA_ERROR ||
            err == Z_STREAM_END)
            break;
        // zlib gives Z_BUF_ERROR when it can make no progress. With all input read and room left
        // in the string, it is just waiting for more data, which is reported as Z_OK.
        if (err == Z_BUF_ERROR) {
            const bool room = SvLEN(out) - 1 - S_out_pos(zs, out) != 0;
            if (room && (const char *)zs->next_in == in_end)
                err = Z_OK;
            break;
        }
        if (err != Z_OK)
            break;
    }
    s->last_status = err;
    // Z_DATA_ERROR is included so that what was decoded before the damage still reaches the script
    // and the input shows where decoding stopped.
    if (err == Z_OK || err == Z_STREAM_END || err == Z_BUF_ERROR || err == Z_DATA_ERROR) {
        const STRLEN pos = S_out_pos(zs, out);
        const size_t consumed = (size_t)((const char *)zs->next_in - in_p);
        s->inflate_count = pos - prefix;
        s->uncompressed_bytes += pos - prefix;
        s->compressed_bytes += consumed;
        S_out_finish(out, pos);
        // Starts at prefix, so text that was in an appended output before this call does not enter
        // the checksum.
        if (s->flags & FLAG_CRC32)
            s->crc32 = S_crc32(s->crc32, SvPVX(out) + prefix, pos - prefix);
        if (s->flags & FLAG_ADLER32)
            s->adler32 = S_adler32(s->adler32, SvPVX(out) + prefix, pos - prefix);
        // LIMIT also trims the input: the script calls again with the same string, which must then
        // start at the first unread byte.
        const bool keep = s->flags & (FLAG_CONSUME | FLAG_LIMIT);
        if (keep)
            S_keep_rest(in, in_p + consumed, in_len - consumed);
        // Set-magic may run code that reads the strings, so it waits until both are complete.
        set_magic(out);
        if (keep)
            set_magic(in);
    }
    xs_return1(a, S_status(err));
}

// Skips damaged input up to a point where inflating can start again, and produces no output. On
// success buf begins right after the marker found, ready for the next inflate.
void XS_Compress__Raw__Zlib__inflateStream_inflateSync(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "s, buf");
    ZlibStream *s = S_stream(a.arg(0), ISUB("inflateSync"), "s", INFLATE_CLASS);
    SV *in = S_deref_in(a.arg(1), "inflateSync");
    S_no_wide(in, "Wide character in Compress::Raw::Zlib::Inflate::inflateSync");
    STRLEN in_len;
    char *in_p = S_bytes_force(in, &in_len);
    z_stream *zs = &s->stream;
    zs->next_in = (Bytef *)in_p;
    zs->avail_in = S_piece(in_len);
    zs->next_out = Z_NULL;
    zs->avail_out = 0;
    const char *in_end = in_p + in_len;
    int err;
    for (;;) {
        err = inflateSync(zs);
        // Z_DATA_ERROR means that this piece held no complete marker. zlib remembers a partial
        // match, so the search can go on in the next piece, even for a marker split between two.
        if (err != Z_DATA_ERROR || (const char *)zs->next_in == in_end)
            break;
        zs->avail_in = S_piece((size_t)(in_end - (const char *)zs->next_in));
    }
    s->last_status = err;
    const size_t consumed = (size_t)((const char *)zs->next_in - in_p);
    // The skipped bytes are removed whatever the flags and the result are.
    S_keep_rest(in, in_p + consumed, in_len - consumed);
    set_magic(in);
    xs_return1(a, S_status(err));
}

void XS_Compress__Raw__Zlib__inflateStream_DESTROY(CV *cv) {
    S_destroy(cv, ISUB("DESTROY"));
}

// Returns the setting as it was before the change, so a caller can put it back later.
void XS_Compress__Raw__Zlib__inflateStream_set_Append(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "s, mode");
    ZlibStream *s = S_stream(a.arg(0), ISUB("set_Append"), "s", INFLATE_CLASS);
    const bool mode = SvTRUE(a.arg(1));
    const bool was = s->flags & FLAG_APPEND;
    if (mode)
        s->flags |= FLAG_APPEND;
    else
        s->flags &= ~FLAG_APPEND;
    xs_return1(a, was ? &ZV_sv_yes : &ZV_sv_no);
}

// inflateCount covers the latest inflate call, while compressedBytes and uncompressedBytes add up
// since creation or the last reset.
void XS_Compress__Raw__Zlib__inflateStream_inflateCount(CV *cv) ACCESSOR(
    INFLATE_CLASS, ISUB("inflateCount"), uv,
    s->inflate_count) void XS_Compress__Raw__Zlib__inflateStream_compressedBytes(CV *cv)
    ACCESSOR(
        INFLATE_CLASS, ISUB("compressedBytes"), uv,
        s->compressed_bytes) void XS_Compress__Raw__Zlib__inflateStream_uncompressedBytes(CV *cv)
        ACCESSOR(INFLATE_CLASS, ISUB("uncompressedBytes"), uv,
                 s->uncompressed_bytes) void XS_Compress__Raw__Zlib__inflateStream_status(CV *cv)
            ACCESSOR(INFLATE_CLASS, ISUB("status"), uv,
                     (UV)(IV)
                         s->last_status) void XS_Compress__Raw__Zlib__inflateStream_crc32(CV *cv)
                ACCESSOR(INFLATE_CLASS, ISUB("crc32"), uv,
                         s->crc32) void XS_Compress__Raw__Zlib__inflateStream_dict_adler(CV *cv)
                    ACCESSOR(
                        INFLATE_CLASS, ISUB("dict_adler"), uv,
                        s->dict_adler) void XS_Compress__Raw__Zlib__inflateStream_total_in(CV *cv)
                        ACCESSOR(
                            INFLATE_CLASS, ISUB("total_in"), uv,
                            s->stream
                                .total_in) void XS_Compress__Raw__Zlib__inflateStream_adler32(CV *cv)
                            ACCESSOR(
                                INFLATE_CLASS, ISUB("adler32"), uv,
                                s->adler32) void XS_Compress__Raw__Zlib__inflateStream_total_out(CV *cv)
                                ACCESSOR(
                                    INFLATE_CLASS, ISUB("total_out"), uv,
                                    s->stream
                                        .total_out) void XS_Compress__Raw__Zlib__inflateStream_msg(CV *cv)
                                    ACCESSOR(
                                        INFLATE_CLASS, ISUB("msg"), pv,
                                        s->stream
                                            .msg) void XS_Compress__Raw__Zlib__inflateStream_get_Bufsize(CV *cv)
                                        ACCESSOR(INFLATE_CLASS, ISUB("get_Bufsize"), uv, s->bufsize)

#undef ISUB

// ---- inflate-scan streams ----

#define SSUB(name) "Compress::Raw::Zlib::inflateScanStream::" name

                                            void XS_Compress__Raw__Zlib__inflateScanStream_DESTROY(
                                                CV *cv) {
    S_destroy(cv, SSUB("DESTROY"));
}

void XS_Compress__Raw__Zlib__inflateScanStream_DispStream(CV *cv) {
    S_xs_disp(cv, SSUB("DispStream"), SCAN_CLASS);
}

void XS_Compress__Raw__Zlib__inflateScanStream_inflateReset(CV *cv) {
    S_inflate_reset(cv, SSUB("inflateReset"), SCAN_CLASS);
}

} // extern "C"

namespace {

// Euclid's method: 32768 and 12 become 12 and 8, then 8 and 4, then 4 and 0, which gives 4.
size_t S_gcd(size_t a, size_t b) {
    while (b) {
        const size_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Rotates the buffer left by count: the byte at count comes first.
void S_rotate(unsigned char *buf, size_t length, size_t count) {
    // Nothing to turn in a buffer of 0 or 1 bytes; returning here also keeps the modulo below from
    // dividing by 0.
    if (length < 2)
        return;
    if (count >= length)
        count %= length;
    if (count == 0)
        return;
    // A turn by one place, in either direction, needs a single saved byte and one memmove.
    if (count == 1) {
        const unsigned char first = buf[0];
        memmove(buf, buf + 1, length - 1);
        buf[length - 1] = first;
        return;
    }
    if (count == length - 1) {
        const unsigned char last = buf[length - 1];
        memmove(buf + 1, buf, length - 1);
        buf[0] = last;
        return;
    }
    // Moves each byte straight to its final place, following cycles, of which there are
    // gcd(length, count). For 6 bytes and count 2 there are two: places 0, 2, 4 and places 1, 3,
    // 5. The first byte of a cycle is saved, overwritten, and put into the last place, so 012345
    // becomes 234501.
    const size_t cycles = S_gcd(length, count);
    for (size_t start = 0; start < cycles; start++) {
        const unsigned char saved = buf[start];
        size_t to = start;
        for (;;) {
            size_t from = to + count;
            if (from >= length)
                from -= length;
            if (from == start)
                break;
            buf[to] = buf[from];
            to = from;
        }
        buf[to] = saved;
    }
}

} // namespace

extern "C" {

// Inflates buf for its structure: the output goes into the record's window, not to the script. It
// records where the last block starts, where the data ends and how many bits are unused there,
// which is what a later deflate stream needs to continue the data.
void XS_Compress__Raw__Zlib__inflateScanStream_scan(CV *cv) {
    const Args a = xs_args(cv, 2, 4, "s, buf, out=NULL, eof=FALSE");
    ZlibStream *s = S_stream(a.arg(0), SSUB("scan"), "s", SCAN_CLASS);
    SV *in = S_deref_in(a.arg(1), "inflateScan");
    S_no_wide(in, "Wide character in Compress::Raw::Zlib::InflateScan::scan input parameter");
    STRLEN in_len;
    char *in_p = S_bytes_force(in, &in_len);
    z_stream *zs = &s->stream;
    zs->next_in = (Bytef *)in_p;
    zs->avail_in = S_piece(in_len);
    const char *in_end = in_p + in_len;
    s->inflate_count = 0;
    int err;
    bool final_step = false;
    for (;;) {
        if (zs->avail_in == 0) {
            if ((const char *)zs->next_in == in_end) {
                // zlib stops at the end of the final block before it reports
                // the end of the stream: a stream that is all the input still
                // ends here. A wrapper's trailer may yet be missing.
                if (in_len && (zs->data_type & 192) == 192 && !final_step) {
                    // Allows one more inflate call without input. The flag stops the loop from
                    // coming through here again and again.
                    final_step = true;
                } else {
                    err = Z_OK;
                    break;
                }
            } else {
                zs->avail_in = S_piece((size_t)(in_end - (const char *)zs->next_in));
            }
        }
        // Output goes into the free part of the circular window, from window_fill to its end.
        zs->next_out = s->window + s->window_fill;
        zs->avail_out = WINDOW_SIZE - s->window_fill;
        // Z_BLOCK makes inflate return at block boundaries, where data_type tells the position to
        // the bit.
        err = inflate(zs, Z_BLOCK);
        // The extra call without input made no progress, so the stream is waiting for a trailer;
        // that is not an error, and the next call can bring it.
        if (final_step && err == Z_BUF_ERROR) {
            err = Z_OK;
            break;
        }
        // The byte that ends the final block is needed to continue the
        // stream; it must be one of this call's bytes.
        if ((char *)zs->next_in > in_p)
            s->last_input_byte = zs->next_in[-1];
        if (err == Z_STREAM_ERROR || err == Z_MEM_ERROR || err == Z_DATA_ERROR)
            break;
        // With window_fill at 30000 and avail_out at 768 after the call, 32768 - 30000 - 768 gives
        // 2000 new bytes, starting at index 30000.
        const U32 produced = WINDOW_SIZE - s->window_fill - zs->avail_out;
        const char *fresh = (const char *)s->window + s->window_fill;
        if (s->flags & FLAG_CRC32)
            s->crc32 = crc32((uLong)s->crc32, (const Bytef *)fresh, produced);
        if (s->flags & FLAG_ADLER32)
            s->adler32 = adler32((uLong)s->adler32, (const Bytef *)fresh, produced);
        s->inflate_count += produced;
        s->uncompressed_bytes = s->inflate_count;
        // When the window is full, writing starts over at 0 and replaces the oldest bytes;
        // window_wrapped records that the start of the buffer is no longer the start of the kept
        // data.
        if (zs->avail_out != 0) {
            s->window_fill = WINDOW_SIZE - zs->avail_out;
        } else {
            s->window_fill = 0;
            s->window_wrapped = 1;
        }
        // In data_type, 128 means that zlib stopped at a block boundary, 64 that the block was the
        // final one, and the low five bits count the unused bits of the last byte read.
        if (zs->data_type & 128) {
            if (zs->data_type & 64) {
                s->end_bits = zs->data_type & 31;
            } else {
                // Overwritten at each boundary that has a block after it, so at the end of the
                // stream these two describe the place where the final block begins.
                s->last_block_bits = zs->data_type & 31;
                s->last_block_offset = (I64)zs->total_in;
            }
        }
        // A stream that asks for a dictionary makes no progress: only
        // Z_OK goes on.
        if (err != Z_OK)
            break;
    }
    const size_t consumed = (size_t)((const char *)zs->next_in - in_p);
    s->last_status = err;
    s->last_buffer_offset = (I64)zs->total_in;
    s->compressed_bytes += consumed;
    if (err == Z_STREAM_END) {
        // For raw data: with total_in 120 and 3 unused bits, the data ends inside the last byte
        // read, so the offset is 119. With no unused bits it is 120, the first byte after the
        // data.
        s->end_offset = (I64)zs->total_in - (s->end_bits ? 1 : 0);
        // A wrapped window has its oldest byte at window_fill. Turning the buffer puts that byte
        // first, as deflateSetDictionary needs the history in order, and the whole window then
        // counts as filled.
        if (s->window_wrapped) {
            S_rotate(s->window, WINDOW_SIZE, s->window_fill);
            s->window_fill = WINDOW_SIZE;
        }
        // The input is trimmed only at the end of the stream, so that buf is left with what
        // follows it.
        S_keep_rest(in, in_p + consumed, in_len - consumed);
        set_magic(in);
    }
    xs_return1(a, S_status(err));
}

// getLastBlockOffset steps back one byte when last_block_bits is not 0, because the final block
// then starts in the unused bits of a byte already read.
void XS_Compress__Raw__Zlib__inflateScanStream_getEndOffset(CV *cv) ACCESSOR(
    SCAN_CLASS, SSUB("getEndOffset"), uv,
    (UV)s->end_offset) void XS_Compress__Raw__Zlib__inflateScanStream_inflateCount(CV *cv)
    ACCESSOR(
        SCAN_CLASS, SSUB("inflateCount"), uv,
        s->inflate_count) void XS_Compress__Raw__Zlib__inflateScanStream_compressedBytes(CV *cv)
        ACCESSOR(
            SCAN_CLASS, SSUB("compressedBytes"), uv,
            s->compressed_bytes) void XS_Compress__Raw__Zlib__inflateScanStream_uncompressedBytes(CV *cv)
            ACCESSOR(
                SCAN_CLASS, SSUB("uncompressedBytes"), uv,
                s->uncompressed_bytes) void XS_Compress__Raw__Zlib__inflateScanStream_getLastBlockOffset(CV *cv)
                ACCESSOR(
                    SCAN_CLASS, SSUB("getLastBlockOffset"), uv,
                    (UV)(s->last_block_offset -
                         (s->last_block_bits
                              ? 1
                              : 0))) void XS_Compress__Raw__Zlib__inflateScanStream_getLastBufferOffset(CV *cv)
                    ACCESSOR(
                        SCAN_CLASS, SSUB("getLastBufferOffset"), uv,
                        (UV)s
                            ->last_buffer_offset) void XS_Compress__Raw__Zlib__inflateScanStream_crc32(CV *cv)
                        ACCESSOR(
                            SCAN_CLASS, SSUB("crc32"), uv,
                            s->crc32) void XS_Compress__Raw__Zlib__inflateScanStream_adler32(CV *cv)
                            ACCESSOR(SCAN_CLASS, SSUB("adler32"), uv, s->adler32)

                                void XS_Compress__Raw__Zlib__inflateScanStream_status(CV *cv) {
    // Returns the number and text pair that scan itself returns, not a bare number.
    const Args a = xs_args(cv, 1, 1, "s");
    ZlibStream *s = S_stream(a.arg(0), SSUB("status"), "s", SCAN_CLASS);
    xs_return1(a, S_status(s->last_status));
}

void XS_Compress__Raw__Zlib__inflateScanStream_resetLastBlockByte(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "s, byte");
    ZlibStream *s = S_stream(a.arg(0), SSUB("resetLastBlockByte"), "s", SCAN_CLASS);
    SV *byte = a.arg(1);
    if (SvGMAGICAL(byte))
        Zorv_mg_get(byte);
    if (SvOK(byte)) {
        // Changed in place: made a modifiable byte string of its own first.
        STRLEN len;
        char *p = Zorv_sv_pvbyten_force(byte, &len);
        // Flips the bit that marks a block as final. The byte must be the one at
        // getLastBlockOffset. With 3 unused bits the block starts at bit 5, (8 - 3) % 8; with 0 it
        // starts at bit 0 of the next byte. Being an exclusive or, a second call restores the
        // byte.
        if (len)
            *p ^= (char)(1 << ((8 - s->last_block_bits) % 8));
    }
    xs_return0(a);
}

// Makes a deflate stream that carries on where a scanned stream ended. The scan should have
// reached the end of its stream, since the window is put in order and end_bits is settled there.
// The scan record is read but not changed.
void XS_Compress__Raw__Zlib__inflateScanStream__createDeflateStream(CV *cv) {
    const Args a = xs_args(cv, 8, 8,
                          "inf_s, flags, level, method, windowBits, memLevel, strategy, "
                          "bufsize");
    const I32 flags = (I32)S_iv(a.arg(1));
    const I32 level = (I32)S_iv(a.arg(2));
    const I32 method = (I32)S_iv(a.arg(3));
    const I32 windowBits = (I32)S_iv(a.arg(4));
    const I32 memLevel = (I32)S_iv(a.arg(5));
    const I32 strategy = (I32)S_iv(a.arg(6));
    const U64 bufsize = S_uv(a.arg(7));
    ZlibStream *inf = S_stream(a.arg(0), SSUB("_createDeflateStream"), "inf_s", SCAN_CLASS);

    ZlibStream *s = S_new_stream();
    s->level = level;
    s->method = method;
    s->windowBits = windowBits;
    s->memLevel = memLevel;
    s->strategy = strategy;
    int err = deflateInit2_(&s->stream, level, method, windowBits, memLevel, strategy, ZLIB_VERSION,
                            (int)sizeof(z_stream));
    const bool inited = err == Z_OK;
    if (inited) {
        // Gives the new stream the last output of the old one as history, so it can refer back to
        // data it never compressed itself.
        err = deflateSetDictionary(&s->stream, inf->window, inf->window_fill);
        s->dict_adler = s->stream.adler;
    }
    if (err == Z_OK) {
        S_post_init(s, flags, bufsize, windowBits);
        // Copied after S_post_init, which would otherwise start them anew. They now cover the old
        // data and go on with what is added.
        s->crc32 = inf->crc32;
        s->adler32 = inf->adler32;
        s->stream.adler = inf->stream.adler;
        // What was output for the scan is input for the deflate stream, so the total continues
        // across the join.
        s->stream.total_in = inf->stream.total_out;
        // The old data ends inside a byte, whose used low bits must come first in the new output.
        // With end_bits 3, five bits of last_input_byte are put in, so the new output starts with
        // a byte that replaces the one at getEndOffset.
        if (inf->end_bits)
            err = deflatePrime(&s->stream, 8 - inf->end_bits, inf->last_input_byte);
    }
    if (err == Z_OK) {
        S_live.add(s, KIND_DEFLATE);
    } else {
        // Also reached when deflatePrime fails after everything else worked, so zlib's state is
        // ended before the record goes.
        if (inited)
            deflateEnd(&s->stream);
        Safefree(s);
        s = nullptr;
    }
    S_return_object(a, DEFLATE_CLASS, s, err);
}

#undef SSUB

void boot_Compress__Raw__Zlib(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("2.024");
    static const char file[] = __FILE__;
    struct Sub {
        const char *name;
        XSUBADDR_t fn;
    };
// Each macro forms a table entry from one word, the script name and the C function, so a new sub
// must follow the naming pattern of its class.
#define P(name)                                                                                    \
    { "Compress::Raw::Zlib::" #name, XS_Compress__Raw__Zlib_##name }
#define D(name)                                                                                    \
    { DEFLATE_CLASS_ "::" #name, XS_Compress__Raw__Zlib__deflateStream_##name }
#define I(name)                                                                                    \
    { INFLATE_CLASS_ "::" #name, XS_Compress__Raw__Zlib__inflateStream_##name }
#define S(name)                                                                                    \
    { SCAN_CLASS_ "::" #name, XS_Compress__Raw__Zlib__inflateScanStream_##name }
// Macros and not the class name arrays from above, because joining adjacent strings works on
// literals alone. The texts must stay equal to those arrays.
#define DEFLATE_CLASS_ "Compress::Raw::Zlib::deflateStream"
#define INFLATE_CLASS_ "Compress::Raw::Zlib::inflateStream"
#define SCAN_CLASS_ "Compress::Raw::Zlib::inflateScanStream"
    static const Sub first[] = {P(constant), P(zlib_version),  P(ZLIB_VERNUM),     P(adler32),
                                P(crc32),    P(crc32_combine), P(adler32_combine), P(_deflateInit)};
    static const Sub rest[] = {
        D(DispStream),
        D(deflateReset),
        D(deflate),
        D(DESTROY),
        D(flush),
        D(_deflateParams),
        D(get_Level),
        D(get_Strategy),
        D(get_Bufsize),
        D(status),
        D(crc32),
        D(dict_adler),
        D(adler32),
        D(compressedBytes),
        D(uncompressedBytes),
        D(total_in),
        D(total_out),
        D(msg),
        D(deflateTune),
        I(DispStream),
        I(inflateReset),
        I(inflate),
        I(inflateCount),
        I(compressedBytes),
        I(uncompressedBytes),
        I(inflateSync),
        I(DESTROY),
        I(status),
        I(crc32),
        I(dict_adler),
        I(total_in),
        I(adler32),
        I(total_out),
        I(msg),
        I(get_Bufsize),
        I(set_Append),
        S(DESTROY),
        S(DispStream),
        S(inflateReset),
        S(scan),
        S(getEndOffset),
        S(inflateCount),
        S(compressedBytes),
        S(uncompressedBytes),
        S(getLastBlockOffset),
        S(getLastBufferOffset),
        S(resetLastBlockByte),
        S(_createDeflateStream),
        S(status),
        S(crc32),
        S(adler32),
    };
#undef P
#undef D
#undef I
#undef S
    for (const Sub &sub : first)
        Zorv_newXS(sub.name, sub.fn, file);
    // Both names lead to the same C function. The index must be set on each CV that Zorv_newXS
    // returns, as the function reads it to choose between a scan and an inflate stream.
    CV *scan = Zorv_newXS("Compress::Raw::Zlib::_inflateScanInit",
                          XS_Compress__Raw__Zlib__inflateInit, file);
    CvXSUBANY(scan).xcv_xsubany_iv = 1;
    CV *init =
        Zorv_newXS("Compress::Raw::Zlib::_inflateInit", XS_Compress__Raw__Zlib__inflateInit, file);
    CvXSUBANY(init).xcv_xsubany_iv = 0;
    for (const Sub &sub : rest)
        Zorv_newXS(sub.name, sub.fn, file);

    // Checks the library loaded at run time, and of its version just the first character.
    if (zlibVersion()[0] != '1')
        Zorv_croak("Compress::Raw::Zlib needs zlib version 1.x\n");
    // Creates the script variable if it does not exist yet, and gives it the same value as the
    // OS_CODE constant in the table.
    SV *os_code = Zorv_get_sv("Compress::Raw::Zlib::gzip_os_code", GV_ADD);
    Zorv_sv_setiv(os_code, 3);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
