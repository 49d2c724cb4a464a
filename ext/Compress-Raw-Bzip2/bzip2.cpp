// The compiled half of Compress::Raw::Bzip2: compression (Compress::Raw::Bzip2)
// and decompression (Compress::Raw::Bunzip2) streams over the system's libbz2.
//
// Buffers are Zorv strings changed in place. libbz2 counts in 32-bit units, so
// every loop feeds input and offers output room in pieces of at most
// UINT_MAX bytes; counts kept here are 64-bit.
#include <bzlib.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "zorv/live_records.h"
#include "zorv/xs_buffers.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// These bits live in Bzip2Stream::flags and can be combined. APPEND keeps what the output string
// already holds, CONSUME removes used input from the caller's string, and LIMIT makes bzinflate
// stop after one library call.
constexpr I32 FLAG_APPEND = 1;
constexpr I32 FLAG_CONSUME = 8;
constexpr I32 FLAG_LIMIT = 16;

// S_stream compares these names by address, not by text. Callers must pass one of the two arrays;
// an equal literal would be taken for the decompress class.
const char COMPRESS_CLASS[] = "Compress::Raw::Bzip2";
const char DECOMPRESS_CLASS[] = "Compress::Raw::Bunzip2";

// Stored with each record in S_live. The values must not be negative, since S_destroy takes a
// negative result of remove to mean that the record is not live.
constexpr int KIND_COMPRESS = 0;
constexpr int KIND_DECOMPRESS = 1;

// The record behind one script object, which holds its address as an integer. It is allocated
// zeroed, so the counters start at 0 and libbz2 finds null allocator pointers, for which it uses
// malloc and free.
struct Bzip2Stream {
    I32 flags;
    // libbz2's own state points back to this member and checks the link, so a record must stay at
    // one address from init to the End call.
    bz_stream stream;
    // First growth step of an output string. Each call doubles a local copy, so the growth of one
    // call does not carry over to the next.
    U32 bufsize;
    I32 last_status;
    // Bytes produced by the latest bzinflate alone. It is cleared before the loop, so it reads 0
    // after a call that failed.
    U64 inflate_count;
    // Totals over the life of the stream. Compressing adds its output here and its input to
    // uncompressed_bytes; decompressing does the reverse.
    U64 compressed_bytes;
    U64 uncompressed_bytes;
};

// The records this module handed out and has not freed, with their kind.
ZorvLiveRecords S_live;

// Runs after the library's init has succeeded. The counters are left out because the record came
// zeroed.
void S_post_init(Bzip2Stream *s, I32 flags) {
    s->flags = flags;
    s->last_status = 0;
    s->bufsize = 16384;
}

// ---- argument helpers ----

IV S_iv(SV *sv) {
    return Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

void S_return_uv(const Args &a, UV uv) {
    SV *targ = xs_target();
    Zorv_sv_setuv(targ, uv);
    set_magic(targ);
    xs_return1(a, targ);
}

// Turns a script argument into its record or croaks. The address must be listed in S_live with the
// kind that belongs to cls, which rejects an object whose record is already freed; nothing here
// reads through the pointer before that test.
Bzip2Stream *S_stream(SV *sv, const char *sub, const char *cls) {
    if (SvROK(sv) && Zorv_sv_derived_from(sv, cls)) {
        SV *obj = SvRV(sv);
        const IV iv = SvIOK(obj) ? SvIVX(obj) : Zorv_sv_2iv_flags(obj, 0);
        Bzip2Stream *s = (Bzip2Stream *)(intptr_t)iv;
        if (S_live.kind(s) == (cls == COMPRESS_CLASS ? KIND_COMPRESS : KIND_DECOMPRESS))
            return s;
    }
    Zorv_croak("%s: %s is not of type %s", sub, "s", cls);
}

// ---- buffers ----

unsigned S_piece(size_t n) {
    // A plain cast would drop the high bits: 4294967301 would become 5. With the cap, 4294967295
    // bytes are offered first and the other 6 in a later round.
    return n > UINT_MAX ? UINT_MAX : (unsigned)n;
}

// Length of the output so far, taken from next_out because SvCUR keeps its old value until
// S_out_finish. It holds only while next_out points into the string's current buffer.
STRLEN S_out_pos(const bz_stream *bs, SV *out) {
    return (STRLEN)(bs->next_out - SvPVX(out));
}

// One byte is held back for the terminating zero, so pos may be at most SvLEN(out) - 1, or the
// unsigned subtraction wraps. With SvLEN 100 and pos 20 the library is offered 79 bytes.
void S_out_arm(bz_stream *bs, SV *out, STRLEN pos) {
    bs->next_out = SvPVX(out) + pos;
    bs->avail_out = S_piece(SvLEN(out) - 1 - pos);
}

// Called when avail_out is 0. Either the buffer has bytes beyond the last piece, which are then
// armed, or it is full and grows by *bufinc. The step doubles each time, 16384, 32768, 65536, so
// that a large output needs few reallocations.
void S_out_need(bz_stream *bs, SV *out, U64 *bufinc) {
    // Kept as an offset, because growing may move the buffer and leave next_out pointing into the
    // old one.
    const STRLEN pos = S_out_pos(bs, out);
    if (SvLEN(out) - 1 - pos == 0) {
        const U64 inc = *bufinc;
        // Keeps pos + 1 + inc from wrapping, which would turn a huge request into a small one. The
        // step is likewise no longer doubled once it is above 2^62.
        if (inc > (U64)((STRLEN)-1 - 32 - pos))
            Zorv_croak("%s", ZV_memory_wrap);
        Zorv_sv_grow(out, pos + 1 + (STRLEN)inc);
        *bufinc = inc > ((U64)1 << 62) ? inc : inc * 2;
    }
    S_out_arm(bs, out, pos);
}

// Makes the library's bytes part of the string; until then they lie beyond SvCUR. len must come
// from S_out_pos, which leaves a place for the zero byte.
void S_out_finish(SV *out, STRLEN len) {
    SvCUR(out) = len;
    SvPVX(out)[len] = '\0';
    SvPOK_only(out);
}

// ---- status values ----

const char S_errmsg[14][32] = {
    "End of Stream",      // BZ_STREAM_END        4
    "Finish OK",          // BZ_FINISH_OK         3
    "Flush OK",           // BZ_FLUSH_OK          2
    "Run OK",             // BZ_RUN_OK            1
    "",                   // BZ_OK                0
    "Sequence Error",     // BZ_SEQUENCE_ERROR   -1
    "Param Error",        // BZ_PARAM_ERROR      -2
    "Memory Error",       // BZ_MEM_ERROR        -3
    "Data Error",         // BZ_DATA_ERROR       -4
    "Magic Error",        // BZ_DATA_ERROR_MAGIC -5
    "IO Error",           // BZ_IO_ERROR         -6
    "Unexpected EOF",     // BZ_UNEXPECTED_EOF   -7
    "Output Buffer Full", // BZ_OUTBUFF_FULL     -8
    "Config Error",       // BZ_CONFIG_ERROR     -9
};

// Gives one value both a number and a text. The table runs from 4 down to -9, so the text is at 4
// - code: BZ_STREAM_END (4) is entry 0 and BZ_DATA_ERROR (-4) is entry 8. The bounds test keeps
// other codes from indexing the table.
void S_set_status(SV *sv, int code) {
    Zorv_sv_setnv(sv, (NV)code);
    Zorv_sv_setpv(sv, code && code <= 4 && code >= -9 ? S_errmsg[4 - code] : "");
    // Marking the number valid after the string store is what keeps it readable beside the text.
    SvFLAGS(sv) |= SVf_NOK | SVp_NOK;
}

SV *S_status(int code) {
    SV *sv = Zorv_sv_newmortal();
    S_set_status(sv, code);
    return sv;
}

// Shared end of both constructors. After a failed init s is null and the status tells why, but it
// is pushed in list context only.
void S_return_object(const Args &a, const char *cls, Bzip2Stream *s, int status) {
    SV *obj = Zorv_sv_setref_pv(Zorv_sv_newmortal(), cls, s);
    const bool list = op_gimme(ZV_op) == G_ARRAY;
    // Results overwrite the arguments, starting at the first one's slot. Use the returned pointer,
    // as making room may move the stack.
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 2);
    *++sp = obj;
    if (list) {
        SV *st = Zorv_sv_2mortal(Zorv_newSViv(status));
        S_set_status(st, status);
        *++sp = st;
    }
    ZV_stack_sp = sp;
}

// The class name argument of new: its bytes, or null when undefined.
const char *S_class_name(SV *sv) {
    // The fetch must come first: SvOK of a tied value means nothing before it.
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    if (!SvOK(sv))
        return nullptr;
    STRLEN len;
    return S_bytes(sv, &len);
}

// i counts from 0 with the class name, so the first option is 1. The default stands in for an
// omitted argument; one passed as undefined still goes through S_iv.
I32 S_opt(const Args &a, I32 i, I32 dflt) {
    return a.items > i ? (I32)S_iv(a.arg(i)) : dflt;
}

// ---- the dump ----

void S_disp_hex(const void *ptr, int length) {
    // Read as unsigned, because a negative char would be widened to int and printed with extra
    // leading f digits.
    const unsigned char *p = (const unsigned char *)ptr;
    for (int i = 0; i < length; i++)
        printf(" %02x", p[i]);
}

void S_disp_stream(Bzip2Stream *s, const char *message) {
    printf("DispStream 0x%p", (void *)s);
    if (message)
        printf(" - %s \n", message);
    printf("\n");
    if (!s) {
        printf("    stream pointer is NULL\n");
        return;
    }
    printf("    stream           0x%p\n", (void *)&s->stream);
    printf("           opaque    0x%p\n", s->stream.opaque);
    printf("           state     0x%p\n", s->stream.state);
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
    printf("           avail_in  %lu\n", (unsigned long)s->stream.avail_in);
    printf("           avail_out %lu\n", (unsigned long)s->stream.avail_out);
    printf("    bufsize          %lu\n", (unsigned long)s->bufsize);
    // The library splits its totals into two 32-bit halves: hi32 1 with lo32 5 means 4294967301
    // bytes.
    printf("      total_in_lo32  %u\n", s->stream.total_in_lo32);
    printf("      total_in_hi32  %u\n", s->stream.total_in_hi32);
    printf("      total_out_lo32 %u\n", s->stream.total_out_lo32);
    printf("      total_out_hi32 %u\n", s->stream.total_out_hi32);
    printf("    flags            0x%x\n", (unsigned)s->flags);
    printf("           APPEND    %s\n", (s->flags & FLAG_APPEND) ? "Enabled" : "Disabled");
    printf("           CONSUME   %s\n", (s->flags & FLAG_CONSUME) ? "Enabled" : "Disabled");
    printf("           LIMIT     %s\n", (s->flags & FLAG_LIMIT) ? "Enabled" : "Disabled");
    printf("\n");
}

void S_xs_disp(CV *cv, const char *sub, const char *cls) {
    const Args a = xs_args(cv, 1, 2, "s, message=NULL");
    Bzip2Stream *s = S_stream(a.arg(0), sub, cls);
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

// Uses remove rather than S_stream, so a second DESTROY for the same record returns quietly
// instead of croaking. The kind that remove returns picks the matching End call, which must run
// before the record is freed because it needs the state the record points to.
void S_destroy(CV *cv, const char *sub) {
    const Args a = xs_args(cv, 1, 1, "s");
    SV *sv = a.arg(0);
    if (!SvROK(sv))
        Zorv_croak("%s: %s is not a reference", sub, "s");
    SV *obj = SvRV(sv);
    const IV iv = SvIOK(obj) ? SvIVX(obj) : Zorv_sv_2iv_flags(obj, 0);
    Bzip2Stream *s = (Bzip2Stream *)(intptr_t)iv;
    const int kind = S_live.remove(s);
    if (kind >= 0) {
        if (kind == KIND_COMPRESS)
            BZ2_bzCompressEnd(&s->stream);
        else
            BZ2_bzDecompressEnd(&s->stream);
        Safefree(s);
    }
    xs_return0(a);
}

// bzflush and bzclose: one action repeated until it is done.
void S_finish(CV *cv, const char *sub, int action, int done) {
    // BZ_FLUSH yields BZ_FLUSH_OK while output is pending and then BZ_RUN_OK; BZ_FINISH yields
    // BZ_FINISH_OK and then BZ_STREAM_END. So done ends the loop, a negative code is an error, and
    // any other code means call again.
    const Args a = xs_args(cv, 2, 2, "s, output");
    Bzip2Stream *s = S_stream(a.arg(0), sub, COMPRESS_CLASS);
    U64 bufinc = s->bufsize;
    SV *out = S_deref_out(a.arg(1), "close");
    bz_stream *bs = &s->stream;
    // libbz2 wants avail_in unchanged throughout a flush or finish sequence; at 0 no new input can
    // enter it.
    bs->avail_in = 0;
    if (!(s->flags & FLAG_APPEND))
        SvCUR(out) = 0;
    // What the output held before this call. The final position minus this is what the call wrote,
    // in append mode too.
    const STRLEN prefix = SvCUR(out);
    S_out_arm(bs, out, prefix);
    int err;
    for (;;) {
        if (bs->avail_out == 0)
            S_out_need(bs, out, &bufinc);
        err = BZ2_bzCompress(bs, action);
        if (err == done || err < 0)
            break;
    }
    const STRLEN pos = S_out_pos(bs, out);
    s->last_status = err;
    s->compressed_bytes += pos - prefix;
    if (err == done) {
        S_out_finish(out, pos);
        set_magic(out);
    }
    xs_return1(a, S_status(err));
}

// The second column is the length of the name, so the two must be edited together.
const Zorv_constant_entry S_constants[] = {
    {"BZ_RUN", 6, ZV_CONSTANT_IV, BZ_RUN, nullptr},
    {"BZ_FLUSH", 8, ZV_CONSTANT_IV, BZ_FLUSH, nullptr},
    {"BZ_FINISH", 9, ZV_CONSTANT_IV, BZ_FINISH, nullptr},
    {"BZ_OK", 5, ZV_CONSTANT_IV, BZ_OK, nullptr},
    {"BZ_RUN_OK", 9, ZV_CONSTANT_IV, BZ_RUN_OK, nullptr},
    {"BZ_FLUSH_OK", 11, ZV_CONSTANT_IV, BZ_FLUSH_OK, nullptr},
    {"BZ_FINISH_OK", 12, ZV_CONSTANT_IV, BZ_FINISH_OK, nullptr},
    {"BZ_STREAM_END", 13, ZV_CONSTANT_IV, BZ_STREAM_END, nullptr},
    {"BZ_SEQUENCE_ERROR", 17, ZV_CONSTANT_IV, BZ_SEQUENCE_ERROR, nullptr},
    {"BZ_PARAM_ERROR", 14, ZV_CONSTANT_IV, BZ_PARAM_ERROR, nullptr},
    {"BZ_MEM_ERROR", 12, ZV_CONSTANT_IV, BZ_MEM_ERROR, nullptr},
    {"BZ_DATA_ERROR", 13, ZV_CONSTANT_IV, BZ_DATA_ERROR, nullptr},
    {"BZ_DATA_ERROR_MAGIC", 19, ZV_CONSTANT_IV, BZ_DATA_ERROR_MAGIC, nullptr},
    {"BZ_IO_ERROR", 11, ZV_CONSTANT_IV, BZ_IO_ERROR, nullptr},
    {"BZ_UNEXPECTED_EOF", 17, ZV_CONSTANT_IV, BZ_UNEXPECTED_EOF, nullptr},
    {"BZ_OUTBUFF_FULL", 15, ZV_CONSTANT_IV, BZ_OUTBUFF_FULL, nullptr},
    {"BZ_CONFIG_ERROR", 15, ZV_CONSTANT_IV, BZ_CONFIG_ERROR, nullptr},
};

int S_constant(const char *name, STRLEN len, IV *iv_return) {
    return Zorv_constant_lookup(S_constants, sizeof S_constants / sizeof S_constants[0], name, len,
                                iv_return);
}

} // namespace

extern "C" {

// The library's report of an inconsistency in its own state.
void bz_internal_error(int errcode) {
    // A libbz2 built without stdio expects the program to supply this function under this exact C
    // name, and does not expect it to return.
    Zorv_croak("bz_internal_error %d\n", errcode);
}

void XS_Compress__Raw__Bzip2_constant(CV *cv) {
    Zorv_constant_xs(cv, "Bzip2", S_constant);
}

void XS_Compress__Raw__Bzip2_bzlibversion(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    SV *targ = xs_target();
    Zorv_sv_setpv(targ, BZ2_bzlibVersion());
    set_magic(targ);
    xs_return1(a, targ);
}

// The record joins S_live only after a successful init. After a failed one the library has nothing
// left to end, so freeing the record is enough.
void XS_Compress__Raw__Bzip2_new(CV *cv) {
    const Args a =
        xs_args(cv, 1, 5, "className, appendOut=1, blockSize100k=1, workfactor=0, verbosity=0");
    const char *cls = S_class_name(a.arg(0));
    const I32 appendOut = S_opt(a, 1, 1);
    const I32 blockSize100k = S_opt(a, 2, 1);
    const I32 workfactor = S_opt(a, 3, 0);
    const I32 verbosity = S_opt(a, 4, 0);
    Bzip2Stream *s = (Bzip2Stream *)Zorv_safesyscalloc(1, sizeof(Bzip2Stream));
    // The library takes verbosity before workfactor, the reverse of the script's argument order.
    const int err = BZ2_bzCompressInit(&s->stream, blockSize100k, verbosity, workfactor);
    if (err == BZ_OK) {
        S_post_init(s, appendOut ? FLAG_APPEND : 0);
        S_live.add(s, KIND_COMPRESS);
    } else {
        Safefree(s);
        s = nullptr;
    }
    S_return_object(a, cls, s, err);
}

void XS_Compress__Raw__Bunzip2_new(CV *cv) {
    const Args a = xs_args(cv, 1, 6,
                          "className, appendOut=1, consume=1, small=0, verbosity=0, "
                          "limitOutput=0");
    const char *cls = S_class_name(a.arg(0));
    const I32 appendOut = S_opt(a, 1, 1);
    const I32 consume = S_opt(a, 2, 1);
    const I32 small = S_opt(a, 3, 0);
    const I32 verbosity = S_opt(a, 4, 0);
    const I32 limitOutput = S_opt(a, 5, 0);
    Bzip2Stream *s = (Bzip2Stream *)Zorv_safesyscalloc(1, sizeof(Bzip2Stream));
    // Here too verbosity comes before small, unlike in the script's argument list.
    const int err = BZ2_bzDecompressInit(&s->stream, verbosity, small);
    if (err == BZ_OK) {
        I32 flags = 0;
        if (appendOut)
            flags |= FLAG_APPEND;
        if (consume)
            flags |= FLAG_CONSUME;
        // A limited call can leave input unread, so LIMIT turns CONSUME on even when consume was
        // 0: the caller's buffer then holds just the rest for the next call.
        if (limitOutput)
            flags |= FLAG_CONSUME | FLAG_LIMIT;
        S_post_init(s, flags);
        S_live.add(s, KIND_DECOMPRESS);
    } else {
        Safefree(s);
        s = nullptr;
    }
    S_return_object(a, cls, s, err);
}

void XS_Compress__Raw__Bzip2_DispStream(CV *cv) {
    S_xs_disp(cv, "Compress::Raw::Bzip2::DispStream", COMPRESS_CLASS);
}

// Feeds all of buf to the library. libbz2 collects input into blocks, so a call may add no output;
// bzflush or bzclose brings out what is held back.
void XS_Compress__Raw__Bzip2_bzdeflate(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "s, buf, output");
    Bzip2Stream *s = S_stream(a.arg(0), "Compress::Raw::Bzip2::bzdeflate", COMPRESS_CLASS);
    U64 bufinc = s->bufsize;
    SV *in = S_deref_in(a.arg(1), "deflate");
    S_no_wide(in, "Wide character in Compress::Raw::Bzip2::bzdeflate input parameter");
    SV *out = S_deref_out(a.arg(2), "deflate");
    // With one string in both roles, output would overwrite the input, so the input is copied.
    // This must happen before SvCUR is cleared below, or the copy would be empty.
    if (in == out)
        in = Zorv_sv_2mortal(Zorv_newSVpvn(SvPVX(out), SvCUR(out)));
    STRLEN in_len;
    const char *in_p = S_bytes(in, &in_len);
    bz_stream *bs = &s->stream;
    bs->next_in = (char *)in_p;
    bs->avail_in = S_piece(in_len);
    const char *in_end = in_p + in_len;
    if (!(s->flags & FLAG_APPEND))
        SvCUR(out) = 0;
    const STRLEN prefix = SvCUR(out);
    S_out_arm(bs, out, prefix);
    // Stays BZ_OK when buf is empty, because the loop then ends before any library call.
    int err = BZ_OK;
    for (;;) {
        if (bs->avail_in == 0) {
            const size_t left = (size_t)(in_end - bs->next_in);
            if (!left)
                break;
            bs->avail_in = S_piece(left);
        }
        if (bs->avail_out == 0)
            S_out_need(bs, out, &bufinc);
        err = BZ2_bzCompress(bs, BZ_RUN);
        if (err != BZ_RUN_OK)
            break;
    }
    const STRLEN pos = S_out_pos(bs, out);
    s->compressed_bytes += pos - prefix;
    // Measured from next_in, so after an error just the bytes the library took are counted.
    s->uncompressed_bytes += (size_t)(bs->next_in - in_p);
    s->last_status = err;
    if (err == BZ_RUN_OK) {
        S_out_finish(out, pos);
        set_magic(out);
    }
    xs_return1(a, S_status(err));
}

void XS_Compress__Raw__Bzip2_DESTROY(CV *cv) {
    S_destroy(cv, "Compress::Raw::Bzip2::DESTROY");
}

void XS_Compress__Raw__Bzip2_bzclose(CV *cv) {
    S_finish(cv, "Compress::Raw::Bzip2::bzclose", BZ_FINISH, BZ_STREAM_END);
}

// The stream stays open after a flush and takes further bzdeflate calls, whereas bzclose ends it.
void XS_Compress__Raw__Bzip2_bzflush(CV *cv) {
    S_finish(cv, "Compress::Raw::Bzip2::bzflush", BZ_FLUSH, BZ_RUN_OK);
}

// Expands to a whole function body, so it follows a bare signature. expr may use s, which S_stream
// has checked by then.
#define ACCESSOR(cls, sub, expr)                                                                   \
    {                                                                                              \
        const Args a = xs_args(cv, 1, 1, "s");                                                      \
        Bzip2Stream *s = S_stream(a.arg(0), sub, cls);                                             \
        S_return_uv(a, (expr));                                                                    \
    }

void XS_Compress__Raw__Bzip2_total_in_lo32(CV *cv)
    ACCESSOR(COMPRESS_CLASS, "Compress::Raw::Bzip2::total_in_lo32",
             s->stream.total_in_lo32) void XS_Compress__Raw__Bzip2_total_out_lo32(CV *cv)
        ACCESSOR(COMPRESS_CLASS, "Compress::Raw::Bzip2::total_out_lo32",
                 s->stream.total_out_lo32) void XS_Compress__Raw__Bzip2_compressedBytes(CV *cv)
            ACCESSOR(COMPRESS_CLASS, "Compress::Raw::Bzip2::compressedBytes",
                     s->compressed_bytes) void XS_Compress__Raw__Bzip2_uncompressedBytes(CV *cv)
                ACCESSOR(COMPRESS_CLASS, "Compress::Raw::Bzip2::uncompressedBytes",
                         s->uncompressed_bytes)

                    void XS_Compress__Raw__Bunzip2_DispStream(CV *cv) {
    S_xs_disp(cv, "Compress::Raw::Bunzip2::DispStream", DECOMPRESS_CLASS);
}

// Runs until the stream ends, an error comes, or the input is used up with output room to spare.
// BZ_OK asks for another call; after BZ_STREAM_END, bytes left in the input belong to whatever
// follows the stream.
void XS_Compress__Raw__Bunzip2_bzinflate(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "s, buf, output");
    Bzip2Stream *s = S_stream(a.arg(0), "Compress::Raw::Bunzip2::bzinflate", DECOMPRESS_CLASS);
    U64 bufinc = s->bufsize;
    SV *in = S_deref_in(a.arg(1), "bzinflate");
    if ((s->flags & FLAG_CONSUME) && SvREADONLY(in))
        Zorv_croak("Compress::Raw::Bunzip2::bzinflate input parameter cannot be read-only when "
                   "ConsumeInput is specified");
    S_no_wide(in, "Wide character in Compress::Raw::Bunzip2::bzinflate input parameter");
    STRLEN in_len;
    char *in_p = Zorv_sv_pvbyten_force(in, &in_len);
    SV *out = S_deref_out(a.arg(2), "bzinflate");
    // When both arguments are one string, the input moves to a temporary copy. The unused rest is
    // then trimmed in that copy, and the caller's string holds the output.
    if (in == out) {
        in = Zorv_sv_2mortal(Zorv_newSVpvn(SvPVX(out), SvCUR(out)));
        in_p = SvPVX(in);
        in_len = SvCUR(in);
    }
    bz_stream *bs = &s->stream;
    bs->next_in = in_p;
    bs->avail_in = S_piece(in_len);
    const char *in_end = in_p + in_len;
    if (!(s->flags & FLAG_APPEND))
        SvCUR(out) = 0;
    const STRLEN prefix = SvCUR(out);
    // LIMIT allows a single library call, so the room must exist beforehand. A prefix of 100 and a
    // step of 16384 need 16485 bytes, one of them for the terminating zero.
    if ((s->flags & FLAG_LIMIT) && SvLEN(out) - 1 - prefix < bufinc)
        Zorv_sv_grow(out, prefix + (STRLEN)bufinc + 1);
    S_out_arm(bs, out, prefix);
    s->inflate_count = 0;
    int err;
    for (;;) {
        if (bs->avail_in == 0 && bs->next_in < in_end)
            bs->avail_in = S_piece((size_t)(in_end - bs->next_in));
        if (bs->avail_out == 0)
            S_out_need(bs, out, &bufinc);
        err = BZ2_bzDecompress(bs);
        if (err != BZ_OK || (s->flags & FLAG_LIMIT))
            break;
        // Used-up input alone does not end the loop: with the string full, the library may be
        // holding more output. Spare room and no input left show that it is waiting for data.
        const bool room = SvLEN(out) - 1 - S_out_pos(bs, out) != 0;
        if (bs->next_in == in_end && room)
            break;
    }
    s->last_status = err;
    if (err == BZ_OK || err == BZ_STREAM_END) {
        const STRLEN pos = S_out_pos(bs, out);
        const size_t consumed = (size_t)(bs->next_in - in_p);
        s->inflate_count = pos - prefix;
        s->uncompressed_bytes += pos - prefix;
        s->compressed_bytes += consumed;
        S_out_finish(out, pos);
        const bool keep = s->flags & FLAG_CONSUME;
        if (keep) {
            // The ranges can overlap, hence memmove: with 10 bytes given and 4 consumed, the 6
            // left move from offset 4 to 0.
            const STRLEN left = in_len - consumed;
            char *p = SvPVX(in);
            if (left)
                memmove(p, in_p + consumed, left);
            SvCUR(in) = left;
            p[left] = '\0';
        }
        // Set-magic can run code that looks at the strings, so both are brought to their final
        // state first.
        set_magic(out);
        if (keep)
            set_magic(in);
    }
    xs_return1(a, S_status(err));
}

void XS_Compress__Raw__Bunzip2_DESTROY(CV *cv) {
    S_destroy(cv, "Compress::Raw::Bunzip2::DESTROY");
}

void XS_Compress__Raw__Bunzip2_status(CV *cv) ACCESSOR(
    DECOMPRESS_CLASS, "Compress::Raw::Bunzip2::status",
    (UV)(IV)s->last_status) void XS_Compress__Raw__Bunzip2_inflateCount(CV *cv)
    ACCESSOR(DECOMPRESS_CLASS, "Compress::Raw::Bunzip2::inflateCount",
             s->inflate_count) void XS_Compress__Raw__Bunzip2_total_in_lo32(CV *cv)
        ACCESSOR(DECOMPRESS_CLASS, "Compress::Raw::Bunzip2::total_in_lo32",
                 s->stream.total_in_lo32) void XS_Compress__Raw__Bunzip2_total_out_lo32(CV *cv)
            ACCESSOR(
                DECOMPRESS_CLASS, "Compress::Raw::Bunzip2::total_out_lo32",
                s->stream.total_out_lo32) void XS_Compress__Raw__Bunzip2_compressedBytes(CV *cv)
                ACCESSOR(
                    DECOMPRESS_CLASS, "Compress::Raw::Bunzip2::compressedBytes",
                    s->compressed_bytes) void XS_Compress__Raw__Bunzip2_uncompressedBytes(CV *cv)
                    ACCESSOR(DECOMPRESS_CLASS, "Compress::Raw::Bunzip2::uncompressedBytes",
                             s->uncompressed_bytes)

#undef ACCESSOR

                        void boot_Compress__Raw__Bzip2(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("2.024");
    static const char file[] = __FILE__;
// B and U form the script name and the C function name from one word, so a new sub must follow the
// same naming pattern.
#define B(name) Zorv_newXS("Compress::Raw::Bzip2::" #name, XS_Compress__Raw__Bzip2_##name, file)
#define U(name) Zorv_newXS("Compress::Raw::Bunzip2::" #name, XS_Compress__Raw__Bunzip2_##name, file)
    B(constant);
    B(bzlibversion);
    B(new);
    U(new);
    B(DispStream);
    B(bzdeflate);
    B(DESTROY);
    B(bzclose);
    B(bzflush);
    B(total_in_lo32);
    B(total_out_lo32);
    B(compressedBytes);
    B(uncompressedBytes);
    U(DispStream);
    U(bzinflate);
    U(inflateCount);
    U(DESTROY);
    U(status);
    U(total_in_lo32);
    U(total_out_lo32);
    U(compressedBytes);
    U(uncompressedBytes);
#undef B
#undef U
    // Asks the library loaded at run time, not the header, and compares the first character alone.
    const char *version = BZ2_bzlibVersion();
    if (version[0] != '1')
        Zorv_croak("Compress::Raw::Bzip2 needs bzip2 version 1.x, you have %s\n", version);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
