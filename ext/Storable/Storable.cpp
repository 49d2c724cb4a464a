// The compiled half of Storable: the binary image of a data structure, its
// writer and reader, the per-operation contexts and the class hooks.
//
// Images are outside data: every length and count read is checked against
// what is left of a string image before anything is allocated for it, a file
// image is read in bounded steps, and nesting is bounded so that a hostile
// image cannot exhaust the C stack.
#include <stdio.h>
#include <string.h>

#include "zorv/live_records.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// ---- the image format ----

enum : int {
    // The first byte of an item gives its type. The numbers are part of the stored format, so
    // changing one makes existing images unreadable. Major 0 images share the numbers up to
    // ITEM_TIED_SCALAR but lay out arrays and hashes differently. A back reference carries a tag,
    // the serial number of a value met earlier in the image.
    ITEM_BACKREF = 0,
    ITEM_LSCALAR = 1,
    ITEM_ARRAY = 2,
    ITEM_HASH = 3,
    ITEM_REF = 4,
    ITEM_UNDEF = 5,
    ITEM_INTEGER = 6,
    ITEM_DOUBLE = 7,
    ITEM_BYTE = 8,
    // Read but not written here: in a network image the writer sends integers that do not fit its
    // one-byte form as decimal strings.
    ITEM_NETINT = 9,
    ITEM_SCALAR = 10,
    ITEM_TIED_ARRAY = 11,
    ITEM_TIED_HASH = 12,
    ITEM_TIED_SCALAR = 13,
    ITEM_SV_UNDEF = 14,
    ITEM_SV_YES = 15,
    ITEM_SV_NO = 16,
    ITEM_BLESS = 17,
    ITEM_IX_BLESS = 18,
    ITEM_HOOK = 19,
    ITEM_OVERLOAD = 20,
    ITEM_TIED_KEY = 21,
    ITEM_TIED_IDX = 22,
    ITEM_UTF8STR = 23,
    ITEM_LUTF8STR = 24,
    ITEM_FLAG_HASH = 25,
    ITEM_CODE = 26,
    ITEM_WEAKREF = 27,
    ITEM_WEAKOVERLOAD = 28,
    // One past the last known type. S_retrieve compares with it to tell the data of a later minor
    // version from the types it can read.
    ITEM_ERROR = 29,
};

// This bit belongs to the flag byte of the hash as a whole. The KEY_ bits below belong to the flag
// byte that precedes each key.
constexpr int HASH_RESTRICTED = 0x01;
constexpr int KEY_UTF8 = 0x01;
constexpr int KEY_WASUTF8 = 0x02;
constexpr int KEY_LOCKED = 0x04;
// The key follows as an item of its own instead of a length and bytes, and takes part in the tag
// count like other values.
constexpr int KEY_IS_ITEM = 0x08;
constexpr int KEY_PLACEHOLDER = 0x10;

// The low two bits of a hook record's flag byte give the kind of object. Kinds 4 to 6 do not fit
// there, so a tied object has HOOK_EXTRA in these bits and its kind in a byte of its own. The
// higher bits describe the fields that follow: an array with a short list of references has 0x81.
constexpr int HOOK_KIND_MASK = 0x03;
constexpr int HOOK_SCALAR = 0;
constexpr int HOOK_ARRAY = 1;
constexpr int HOOK_HASH = 2;
constexpr int HOOK_EXTRA = 3;
constexpr int HOOK_TIED_SCALAR = 4;
constexpr int HOOK_TIED_ARRAY = 5;
constexpr int HOOK_TIED_HASH = 6;
constexpr int HOOK_LARGE_CLASSLEN = 0x04;
constexpr int HOOK_LARGE_STRLEN = 0x08;
constexpr int HOOK_LARGE_LISTLEN = 0x10;
constexpr int HOOK_IDX_CLASSNAME = 0x20;
constexpr int HOOK_NEED_RECURSE = 0x40;
constexpr int HOOK_HAS_LIST = 0x80;

// The major is written shifted left by one, with the network order bit below it: 4 starts a native
// image and 5 a network one. The reader refuses a higher major outright, and a higher minor unless
// $Storable::accept_future_minor is set.
constexpr int STORABLE_BIN_MAJOR = 2;
constexpr int STORABLE_BIN_MINOR = 7;
constexpr int STORABLE_BIN_WRITE_MINOR = 7;

// The first two bits tell which phase is running and so which cleanup applies. CXT_CLONE comes
// from S_dclone, covers both phases and is left alone by the cleanup functions.
constexpr int CXT_STORE = 1;
constexpr int CXT_RETRIEVE = 2;
constexpr int CXT_CLONE = 4;

// Value kinds of the writer.
enum : int {
    KIND_REF,
    KIND_SCALAR,
    KIND_ARRAY,
    KIND_HASH,
    KIND_TIED,
    KIND_TIED_ITEM,
    KIND_CODE,
    KIND_OTHER,
};

const char S_file_magic[] = "zrbn";
const char S_old_magic[] = "zorv-store";
// This host's native long as it lies in memory: least significant byte first.
const char S_byteorder[] = "12345678";

// Deeper nesting than this is refused on both sides: each level costs a few
// C frames, and an image of nested references is only a few bytes a level.
// At this depth the frames take under 2 MB in an optimised build (the quarter
// of an 8 MB stack that nested run loops leave free) and under 5 MB in a
// sanitizing one.
constexpr I32 S_max_depth = 8000;

// A string image is built in, and read from, steps of this size.
constexpr STRLEN S_buffer_step = 8192;
// A file image is read in bounded steps: a length read from a file is trusted
// only as far as the bytes that actually arrive.
constexpr STRLEN S_file_step = 65536;

// A heap block with a position in it. size is what is allocated, while end limits the current use:
// for reading, end is moved to the end of the image and size stays, so that S_mbuf_init can
// restore the full block. The key buffer uses start and size alone.
struct GrowBuffer {
    char *start;
    STRLEN size;
    char *cursor;
    char *end;
};

// The state of a store or retrieve, reused by later operations at the same nesting. The struct
// lies inside the string buffer of a Zorv value and lives as long as that value. The writer fills
// seen_ptrs, class_numbers and hook_seen, the reader seen_items, class_names and old_tags;
// hook_cache serves both.
struct StorableContext {
    // Nonzero while an operation runs in this context. S_enter_context then makes a nested one for
    // a call that comes from a hook.
    I32 entry;
    I32 optype;
    // Maps the address of a stored value to its tag plus one, so that tag 0 is not mistaken for
    // the null that means not found.
    ptr_table *seen_ptrs;
    // For major 0 images: the raw tag bytes in front of an item, mapped to the item's index in
    // seen_items.
    HV *old_tags;
    // Holds a count on values that a freeze hook returned references to. Without it such a value
    // could be freed during the store and its address reused, and seen_ptrs would take the
    // newcomer for a value already written.
    AV *hook_seen;
    // The values built so far, indexed by tag. The table owns them until the image has been read;
    // S_seen gives the rules.
    AV *seen_items;
    // The tag of the first shared undef registered by the reader, or -1 when there was none.
    IV undef_tag;
    HV *class_numbers;
    AV *class_names;
    HV *hook_cache;
    // The writer starts at -1 and counts up before use, the reader starts at 0 and counts up after
    // it, so both give the root tag 0. They must stay in step from there, because a back reference
    // is a bare number.
    IV tag_count;
    IV class_count;
    I32 netorder;
    I32 input_tainted;
    // This field, deparse, canonical and accept_future_minor cache variables of the Storable
    // package. -1 means not yet looked up in this operation.
    I32 forgive_me;
    I32 deparse;
    SV *eval_var;
    I32 canonical;
    I32 accept_future_minor;
    // Set by S_croak before it dies, so that the unwinding scope or the next S_enter_context runs
    // the cleanup the operation did not reach.
    I32 dirty;
    GrowBuffer key_buffer;
    GrowBuffer memory_buffer;
    ZorvIO *handle;
    I32 version_major;
    I32 version_minor;
    I32 old_table; // the item table of major 0 images
    I32 depth;
    // A counted reference to the context that was busy when this one was made, null for the
    // outermost.
    SV *parent;
    SV *self;
};

StorableContext *Context_ptr = nullptr;

// The contexts made here and not yet destroyed: an image can bless a string
// of a context's size into Storable::Cxt, whose bytes DESTROY must not trust.
ZorvLiveRecords S_live_contexts;

// ---- contexts ----

StorableContext *S_new_context(SV *parent) {
    // The struct is placed in the buffer of a string value, so releasing the value releases the
    // struct too. Length and string flag are set because DESTROY recognises a context by a string
    // of exactly this size.
    SV *body = Zorv_newSV(sizeof(StorableContext));
    memset(SvPVX(body), 0, sizeof(StorableContext));
    SvCUR(body) = sizeof(StorableContext);
    SvPOK_only(body);
    SV *self = Zorv_newRV_noinc(body);
    Zorv_sv_bless(self, Zorv_gv_stashpv("Storable::Cxt", GV_ADD));
    StorableContext *cx = (StorableContext *)SvPVX(body);
    // DESTROY frees the two buffers only when it finds the address in this list, so a context left
    // out here would leak them.
    S_live_contexts.add(cx);
    cx->self = self;
    cx->parent = parent ? SvREFCNT_inc(parent) : nullptr;
    return cx;
}

// Makes the outermost context. It has no parent, and S_free_context is called only for contexts
// that have one, so this one stays current between operations. It runs at boot and again through
// Storable::init_perinterp.
void S_init_perinterp() {
    StorableContext *cx = S_new_context(nullptr);
    cx->forgive_me = -1;
    cx->accept_future_minor = -1;
    cx->netorder = 0;
    Context_ptr = cx;
}

// Zeroing the struct leaves start null, which S_mbuf_init and S_do_retrieve take to mean that
// nothing is allocated yet.
void S_free_buffer(GrowBuffer *b) {
    Safefree(b->start);
    memset(b, 0, sizeof *b);
}

// Ends a store. The tables are detached and the flags reset before the remaining counts are
// dropped: a destructor may call into Storable again and must find this context idle. The
// CXT_CLONE bit is kept because S_do_store looks at it afterwards.
void S_clean_store_context(StorableContext *cx) {
    if (cx->class_numbers) {
        SvREFCNT_dec((SV *)cx->class_numbers);
        cx->class_numbers = nullptr;
    }
    if (cx->seen_ptrs) {
        Zorv_ptr_table_free(cx->seen_ptrs);
        cx->seen_ptrs = nullptr;
    }
    SV *hook_cache = (SV *)cx->hook_cache;
    SV *hook_seen = (SV *)cx->hook_seen;
    cx->hook_cache = nullptr;
    cx->hook_seen = nullptr;
    cx->forgive_me = -1;
    cx->deparse = -1;
    cx->canonical = -1;
    SV *eval_var = cx->eval_var;
    cx->eval_var = nullptr;
    cx->entry = 0;
    cx->dirty = 0;
    cx->depth = 0;
    cx->optype &= ~(CXT_STORE | CXT_RETRIEVE);
    // Last: freeing values can run destructors.
    SvREFCNT_dec(hook_cache);
    SvREFCNT_dec(hook_seen);
    SvREFCNT_dec(eval_var);
}

// Ends a retrieve in the same order as the store cleanup. Dropping seen_items frees whatever was
// built and has no other owner, which is why S_do_retrieve takes its own count of the root first.
void S_clean_retrieve_context(StorableContext *cx) {
    SV *seen = (SV *)cx->seen_items;
    SV *names = (SV *)cx->class_names;
    SV *cache = (SV *)cx->hook_cache;
    SV *old = (SV *)cx->old_tags;
    // The settings are read afresh by every retrieve: a $Storable::Eval
    // localised for one trusted image must not stay in force for the next.
    SV *eval_var = cx->eval_var;
    cx->eval_var = nullptr;
    cx->forgive_me = -1;
    cx->seen_items = nullptr;
    cx->class_names = nullptr;
    cx->hook_cache = nullptr;
    cx->old_tags = nullptr;
    cx->undef_tag = -1;
    cx->accept_future_minor = -1;
    cx->entry = 0;
    cx->dirty = 0;
    cx->depth = 0;
    cx->optype &= ~(CXT_STORE | CXT_RETRIEVE);
    SvREFCNT_dec(seen);
    SvREFCNT_dec(names);
    SvREFCNT_dec(cache);
    SvREFCNT_dec(old);
    SvREFCNT_dec(eval_var);
}

void S_clean_context(StorableContext *cx) {
    if (cx->optype & CXT_RETRIEVE)
        S_clean_retrieve_context(cx);
    else if (cx->optype & CXT_STORE)
        S_clean_store_context(cx);
    else {
        // An operation that died before its phase bit was set, for instance because the input was
        // not a string, has made no tables yet, so resetting the state is enough.
        cx->entry = 0;
        cx->dirty = 0;
        cx->depth = 0;
        cx->optype &= ~(CXT_STORE | CXT_RETRIEVE);
    }
}

// A nested context returns control to its parent and is released.
void S_free_context(StorableContext *cx) {
    // Context_ptr moves to the parent before the counts are dropped, because releasing self can
    // free the memory that cx lies in. The last line gives back the count that S_new_context took.
    SV *parent = cx->parent;
    Context_ptr = (StorableContext *)SvPVX(SvRV(parent));
    cx->parent = nullptr;
    SvREFCNT_dec(cx->self);
    SvREFCNT_dec(parent);
}

// The context an operation runs in: the current one, cleaned when a die left
// it dirty, or a nested one when the current is busy (a hook called us).
StorableContext *S_enter_context() {
    StorableContext *cx = Context_ptr;
    if (cx->dirty)
        S_clean_context(cx);
    if (cx->entry) {
        cx = S_new_context(cx->self);
        Context_ptr = cx;
    }
    return cx;
}

// Runs when the scope of an operation unwinds. On the normal road the
// operation has finished and there is nothing to do; when a die (in the
// module, in a hook, in a deparser or an I/O layer) passes, the context is
// cleaned and a nested one released, so that the next call starts clean.
void S_unwind_operation(void *p) {
    // S_do_store and S_do_retrieve pop their scope before they release a nested context, since
    // this function still reads it.
    StorableContext *cx = (StorableContext *)p;
    if (!cx->entry && !cx->dirty)
        return;
    S_clean_context(cx);
    // A nested context is released only while it is the current one, because S_free_context sets
    // Context_ptr to the parent.
    if (cx->parent && Context_ptr == cx)
        S_free_context(cx);
}

ZORV_NORETURN void S_croak(StorableContext *cx, const char *pat, ...) ZORV_PRINTF(2, 3);
void S_croak(StorableContext *cx, const char *pat, ...) {
    cx->dirty = 1;
    va_list args;
    va_start(args, pat);
    Zorv_vcroak(pat, &args);
}

// Looks a setting up on first use and keeps the answer for the rest of the operation, so a change
// made by a hook midway has no effect on a setting already read. The slots must be put back to -1
// between operations for a new value to be noticed.
int S_setting(I32 *slot, const char *name) {
    if (*slot == -1)
        *slot = SvTRUE(Zorv_get_sv(name, GV_ADD)) ? 1 : 0;
    return *slot;
}

// ---- the memory buffer ----

void S_mbuf_reserve(GrowBuffer *b, STRLEN n) {
    if ((STRLEN)(b->end - b->cursor) >= n)
        return;
    // The position is kept as an offset because ZorvRenew may move the block, which would leave
    // cursor pointing into freed memory.
    const STRLEN offset = (STRLEN)(b->cursor - b->start);
    // Rounds up to whole steps. With size 8192 and one more byte wanted, (8192 + 1 + 8191) / 8192
    // is 2, giving 16384. The sum starts from the full size, so n bytes fit wherever the cursor
    // stands.
    const STRLEN nsize = (b->size + n + S_buffer_step - 1) / S_buffer_step * S_buffer_step;
    ZorvRenew(b->start, nsize, char);
    b->size = nsize;
    b->cursor = b->start + offset;
    b->end = b->start + nsize;
}

// Rewinds for a new image and keeps the block of the last one. end is set from size again because
// a retrieve may have left it at the end of a shorter image.
void S_mbuf_init(GrowBuffer *b) {
    if (!b->start) {
        b->start = ZorvNew(S_buffer_step, char);
        b->size = S_buffer_step;
    }
    b->cursor = b->start;
    b->end = b->start + b->size;
}

// ---- output primitives: 0, or -1 when the handle refused ----

int S_put_byte(StorableContext *cx, int c) {
    // A null handle selects the memory buffer, here as in S_write, S_get_byte and S_read.
    if (cx->handle)
        return ZorvIO_putc(cx->handle, c) == -1 ? -1 : 0;
    S_mbuf_reserve(&cx->memory_buffer, 1);
    *cx->memory_buffer.cursor++ = (char)c;
    return 0;
}

int S_write(StorableContext *cx, const void *p, STRLEN n) {
    if (!n)
        return 0;
    // A short write counts as failure, since the missing bytes would put the reader out of step.
    if (cx->handle)
        return Zorv_ZorvIO_write(cx->handle, p, n) == (SSize_t)n ? 0 : -1;
    S_mbuf_reserve(&cx->memory_buffer, n);
    memcpy(cx->memory_buffer.cursor, p, n);
    cx->memory_buffer.cursor += n;
    return 0;
}

// Network order puts the high byte first, so 258 is written as 0, 0, 1, 2. Otherwise the host's
// own bytes go out, which is one reason why a native header records the byte order.
int S_write_i32(StorableContext *cx, I32 v) {
    unsigned char b[4];
    if (cx->netorder) {
        const U32 u = (U32)v;
        b[0] = (unsigned char)(u >> 24);
        b[1] = (unsigned char)(u >> 16);
        b[2] = (unsigned char)(u >> 8);
        b[3] = (unsigned char)u;
    } else {
        memcpy(b, &v, 4);
    }
    return S_write(cx, b, 4);
}

// The writer dies rather than write a length the image cannot hold.
I32 S_length32(StorableContext *cx, STRLEN n) {
    // The reader takes a negative length for corruption, so 2147483647 is the limit for lengths,
    // counts, tags and class numbers alike.
    if (n > (STRLEN)0x7fffffff)
        S_croak(cx, "Length %lu is too large for a storable image", (unsigned long)n);
    return (I32)n;
}

// PUTC, WRITE and WLEN return -1 from the function they stand in when the output fails. That
// function must return int, have cx in scope and hold nothing at that point that it would have to
// free by hand.
#define PUTC(c)                                                                                    \
    do {                                                                                           \
        if (S_put_byte(cx, (c)))                                                                   \
            return -1;                                                                             \
    } while (0)
#define WRITE(p, n)                                                                                \
    do {                                                                                           \
        if (S_write(cx, (p), (n)))                                                                 \
            return -1;                                                                             \
    } while (0)
#define WLEN(v)                                                                                    \
    do {                                                                                           \
        if (S_write_i32(cx, (I32)(v)))                                                             \
            return -1;                                                                             \
    } while (0)

// ---- hook helpers ----

// A class without a name (its package was deleted) is stored under this one.
const char *S_stash_name(HV *stash) {
    const char *name = HvNAME_get(stash);
    return name ? name : "__ANON__";
}

// Looks the method up without autoloading and records the outcome under the class name, as an
// undefined value when there is no sub. Recording the absence spares a search for later objects of
// the class. The cache owns the entry and the caller borrows it.
SV *S_pkg_fetchmeth(HV *cache, HV *stash, const char *method) {
    GV *gv = Zorv_gv_fetchmethod_autoload(stash, method, 0);
    SV *sv =
        (gv && SvTYPE(gv) == SVt_PVGV && GvCV(gv)) ? Zorv_newRV((SV *)GvCV(gv)) : Zorv_newSV(0);
    const char *name = S_stash_name(stash);
    Zorv_hv_common(cache, nullptr, name, strlen(name), 0, HV_ACTION_STORE, sv, 0);
    return SvOK(sv) ? sv : nullptr;
}

// The key is the class alone, without the method, so one cache can serve one method only:
// STORABLE_freeze in a store, STORABLE_thaw in a retrieve. S_do_store and S_do_retrieve therefore
// start with a new cache.
SV *S_pkg_can(HV *cache, HV *stash, const char *method) {
    const char *name = S_stash_name(stash);
    SV **svp =
        (SV **)Zorv_hv_common(cache, nullptr, name, strlen(name), 0, HV_ACTION_SLOT, nullptr, 0);
    if (svp)
        return SvOK(*svp) ? *svp : nullptr;
    return S_pkg_fetchmeth(cache, stash, method);
}

// Leaves the same undefined mark as a failed lookup, so later objects of the class in this store
// are written without the hook.
void S_pkg_hide(HV *cache, HV *stash) {
    const char *name = S_stash_name(stash);
    Zorv_hv_common(cache, nullptr, name, strlen(name), 0, HV_ACTION_STORE, Zorv_newSV(0), 0);
}

// Forgets a recorded absence. S_retrieve_hook needs this after loading a class, as S_pkg_can would
// otherwise repeat its old answer.
void S_pkg_uncache(HV *cache, HV *stash) {
    const char *name = S_stash_name(stash);
    Zorv_hv_common(cache, nullptr, name, strlen(name), 0, HV_ACTION_DELETE, nullptr, 0);
}

// A real sub behind the method, without autoloading.
bool S_has_attach(HV *stash) {
    GV *gv = Zorv_gv_fetchmethod_autoload(stash, "STORABLE_attach", 0);
    return gv && SvTYPE(gv) == SVt_PVGV && GvCV(gv);
}

// The hook in list context with the object and the cloning flag; its results,
// counted, in a new (mortal) array.
AV *S_array_call(SV *obj, SV *hook, int cloning) {
    AV *av = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
    Zorv_push_scope();
    save_tmps();
    SV **sp = extend_arg_stack(ZV_stack_sp, 2);
    push_mark(sp);
    *++sp = obj;
    *++sp = Zorv_sv_2mortal(Zorv_newSViv(cloning));
    ZV_stack_sp = sp;
    const I32 count = Zorv_call_sv(hook, G_ARRAY);
    sp = ZV_stack_sp;
    // Results are popped from the top of the stack, so the loop runs downwards and index 0 gets
    // the first one. They are copied before the temporaries are freed, because a result may be one
    // of them.
    for (I32 i = count - 1; i >= 0; i--)
        Zorv_av_store(av, i, Zorv_newSVsv(*sp--));
    ZV_stack_sp = sp;
    free_tmps_if_any();
    Zorv_pop_scope();
    return av;
}

// A scalar call of a hook: the object or class name, the cloning flag, and the
// first element of av followed by a reference to each later one. Returns the
// result with a count, or none.
SV *S_scalar_call(SV *obj, SV *hook, int cloning, AV *av, I32 flags) {
    SV *result = nullptr;
    Zorv_push_scope();
    save_tmps();
    const I32 n = av ? Zorv_av_len(av) + 1 : 0;
    SV **sp = extend_arg_stack(ZV_stack_sp, 2 + n);
    push_mark(sp);
    *++sp = obj;
    *++sp = Zorv_sv_2mortal(Zorv_newSViv(cloning));
    // Element 0 is the frozen string and goes as it is; the later ones are values that the hook
    // expects by reference. A thaw with two extra values is called with five arguments: object,
    // flag, string and two references.
    for (I32 i = 0; i < n; i++) {
        SV **svp = Zorv_av_fetch(av, i, 0);
        SV *e = svp ? *svp : &ZV_sv_undef;
        *++sp = i == 0 ? e : Zorv_sv_2mortal(Zorv_newRV(e));
    }
    ZV_stack_sp = sp;
    const I32 count = Zorv_call_sv(hook, flags);
    sp = ZV_stack_sp;
    // The count is taken before the temporaries are freed, since the result may be one of them.
    if (count && !(flags & G_DISCARD))
        result = SvREFCNT_inc(*sp);
    ZV_stack_sp = sp - count;
    free_tmps_if_any();
    Zorv_pop_scope();
    return result;
}

// ---- the writer ----

int S_store(StorableContext *cx, SV *sv);

bool S_is_tie_magic(SV *sv, int how) {
    return SvRMAGICAL(sv) && Zorv_mg_find(sv, how);
}

// Classifies a value by its body type, then its magic, then its reference flag. Ties are tested
// before references because a tied value is stored as its tie object and not as what it holds at
// the moment. Body types not listed end as KIND_OTHER, which S_store_other deals with.
int S_sv_type(SV *sv) {
    switch (SvTYPE(sv)) {
    case SVt_NULL:
    case SVt_NV:
        return KIND_SCALAR;
    case SVt_IV:
    case SVt_PV:
    case SVt_PVIV:
    case SVt_PVNV:
        return SvROK(sv) ? KIND_REF : KIND_SCALAR;
    case SVt_PVMG:
    case SVt_PVLV:
        if (S_is_tie_magic(sv, ZORV_MAGIC_tiedelem))
            return KIND_TIED_ITEM;
        if (S_is_tie_magic(sv, ZORV_MAGIC_tiedscalar))
            return KIND_TIED;
        return SvROK(sv) ? KIND_REF : KIND_SCALAR;
    case SVt_PVAV:
        return S_is_tie_magic(sv, ZORV_MAGIC_tied) ? KIND_TIED : KIND_ARRAY;
    case SVt_PVHV:
        return S_is_tie_magic(sv, ZORV_MAGIC_tied) ? KIND_TIED : KIND_HASH;
    case SVt_PVCV:
        return KIND_CODE;
    default:
        return KIND_OTHER;
    }
}

// The short form has its length in one byte: "abc" becomes ITEM_SCALAR, 3 and the three bytes.
// From 256 bytes on the long form is used, with a length of four bytes. The item type carries the
// encoding, so no separate flag is written.
int S_store_string(StorableContext *cx, const char *pv, STRLEN len, bool utf8) {
    const I32 l = S_length32(cx, len);
    if (l <= 255) {
        PUTC(utf8 ? ITEM_UTF8STR : ITEM_SCALAR);
        PUTC(l);
    } else {
        PUTC(utf8 ? ITEM_LUTF8STR : ITEM_LSCALAR);
        WLEN(l);
    }
    WRITE(pv, len);
    return 0;
}

int S_store_string_form(StorableContext *cx, SV *sv) {
    STRLEN len;
    const char *pv;
    if (SvPOK(sv)) {
        pv = SvPVX_const(sv);
        len = SvCUR(sv);
    } else {
        pv = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    }
    // The UTF-8 flag is asked for after the conversion, because making a string of the value can
    // change it.
    return S_store_string(cx, pv, len, SvUTF8(sv) != 0);
}

int S_store_integer(StorableContext *cx, SV *sv, U32 f) {
    // An unsigned value above IV_MAX has no place in the signed integer item and goes out as its
    // decimal string.
    if ((f & SVf_IVisUV) && SvUVX(sv) > (UV)IV_MAX)
        return S_store_string_form(cx, sv);
    const IV v = SvIVX(sv);
    // Small integers take one byte, shifted up by 128: -128 is written as 0, 5 as 133 and 127 as
    // 255. The form does not depend on the host, so network images use it as well.
    if (v >= -128 && v <= 127) {
        PUTC(ITEM_BYTE);
        PUTC((int)(v + 128));
        return 0;
    }
    // The native item is the raw IV, whose size and byte order vary between hosts, so a network
    // image gets the decimal digits.
    if (cx->netorder)
        return S_store_string_form(cx, sv);
    PUTC(ITEM_INTEGER);
    WRITE(&v, sizeof v);
    return 0;
}

int S_store_scalar(StorableContext *cx, SV *sv) {
    U32 f = SvFLAGS(sv);
    if (!(f & 0xff00)) {
        // The shared undef has a type of its own so that it comes back as the shared one, while
        // another undefined value becomes a new scalar.
        PUTC(sv == &ZV_sv_undef ? ITEM_SV_UNDEF : ITEM_UNDEF);
        return 0;
    }
    if ((f & (SVf_READONLY | SVf_POK | SVf_NOK)) == (SVf_READONLY | SVf_POK | SVf_NOK)) {
        // The shared yes and no are recognised by address. Another read-only value with both a
        // string and a number is stored by its string.
        if (sv == &ZV_sv_yes) {
            PUTC(ITEM_SV_YES);
            return 0;
        }
        if (sv == &ZV_sv_no) {
            PUTC(ITEM_SV_NO);
            return 0;
        }
        return S_store_string_form(cx, sv);
    }
    if (f & SVf_POK)
        return S_store_string_form(cx, sv);
    if (f & SVf_IOK)
        return S_store_integer(cx, sv, f);
    if (f & SVf_NOK) {
        // A double may hold a whole number. The conversion is run for the flags it leaves: when
        // the integer flag is then set without the unsigned one, the value takes the shorter
        // integer form, so 3.0 can go out as the single byte 131 after its type.
        if (!(f & (SVp_IOK | SVf_IOK))) {
            (void)Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
            f = SvFLAGS(sv);
        }
        if ((f & SVf_IOK) && !(f & SVf_IVisUV))
            return S_store_integer(cx, sv, f);
        if (cx->netorder)
            return S_store_string_form(cx, sv);
        const NV nv = SvNVX(sv);
        PUTC(ITEM_DOUBLE);
        WRITE(&nv, sizeof nv);
        return 0;
    }
    if (f & (SVp_IOK | SVp_NOK | SVp_POK))
        return S_store_string_form(cx, sv);
    S_croak(cx, "Can't determine type of %s(0x%lx)", Zorv_sv_reftype(sv, 0), (unsigned long)sv);
}

bool S_has_overloading(SV *target) {
    if (!SvOBJECT(target))
        return false;
    HV *stash = SvSTASH(target);
    return stash && ZV_amagic_generation && Zorv_Gv_AMupdate(stash, false);
}

// Two facts, weak and overloaded, give four item types. Overloading has to be visible in the type
// because the reader then makes sure that the class is loaded and marks the target again.
int S_store_ref(StorableContext *cx, SV *sv) {
    SV *target = SvRV(sv);
    const bool weak = SvWEAKREF(sv);
    const bool ovl = S_has_overloading(target);
    if (weak)
        PUTC(ovl ? ITEM_WEAKOVERLOAD : ITEM_WEAKREF);
    else
        PUTC(ovl ? ITEM_OVERLOAD : ITEM_REF);
    return S_store(cx, target);
}

int S_store_array(StorableContext *cx, SV *sv) {
    AV *av = (AV *)sv;
    const I32 len = Zorv_av_len(av) + 1;
    PUTC(ITEM_ARRAY);
    WLEN(len);
    for (I32 i = 0; i < len; i++) {
        SV **svp = Zorv_av_fetch(av, i, 0);
        // A slot that does not exist is written as the shared undef. The tag count goes up by hand
        // because S_store is not called, yet the reader registers a tag for this item; without it
        // later back references would be off by one.
        if (!svp) {
            cx->tag_count++;
            PUTC(ITEM_SV_UNDEF);
            continue;
        }
        if (int ret = S_store(cx, *svp))
            return ret;
    }
    return 0;
}

// The key of a sorted entry: downgraded when it can be.
int S_store_sorted_key(StorableContext *cx, SV *key, int kflags, bool flagged) {
    STRLEN klen;
    const char *kp = Zorv_sv_2pv_flags(key, &klen, SVopt_GET_MAGIC);
    char *converted = nullptr;
    if (SvUTF8(key)) {
        bool is_utf8 = true;
        // When the key fits in single bytes a new, shorter copy comes back with is_utf8 cleared,
        // so "é" is written as one byte with KEY_WASUTF8. Otherwise the same pointer returns, the
        // flag stays true and the key keeps its encoding. A differing pointer is a block to be
        // freed below.
        char *pv = (char *)Zorv_bytes_from_utf8((const U8 *)kp, &klen, &is_utf8);
        if (pv != kp) {
            converted = pv;
            kp = pv;
        }
        kflags |= is_utf8 ? KEY_UTF8 : KEY_WASUTF8;
    }
    // The writes hand their status on through ret instead of using the macros, whose early return
    // would skip the Safefree.
    int ret = 0;
    if (flagged)
        ret = S_put_byte(cx, kflags);
    if (!ret)
        ret = S_write_i32(cx, S_length32(cx, klen));
    if (!ret)
        ret = S_write(cx, kp, klen);
    Safefree(converted);
    return ret;
}

int S_store_hash_entries(StorableContext *cx, HV *hv, IV count, bool flagged, bool restricted) {
    // $Storable::canonical makes the order of the keys independent of the hash's internal order,
    // so they are collected and sorted first. A clone ignores the setting, as its image is read
    // back at once and then discarded.
    if (!(cx->optype & CXT_CLONE) && S_setting(&cx->canonical, "Storable::canonical")) {
        AV *keys = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
        Zorv_av_extend(keys, (I32)count);
        for (IV i = 0; i < count; i++) {
            HE *he = Zorv_hv_iternext_flags(hv, HV_ITER_WANT_PLACEHOLDERS);
            if (!he)
                S_croak(cx, "Hash %p inconsistent - expected %d keys, %dth is NULL", (void *)hv,
                        (int)count, (int)i);
            Zorv_av_store(keys, (I32)i, SvREFCNT_inc(Zorv_hv_iterkeysv(he)));
        }
        Zorv_sortsv(AvARRAY(keys), (size_t)count, Zorv_sv_cmp);
        for (IV i = 0; i < count; i++) {
            SV *key = AvARRAY(keys)[i];
            // The iteration included placeholders, but the plain lookup does not return them. A
            // key that is not found here is therefore written with undef as its value and marked
            // KEY_PLACEHOLDER.
            HE *he = (HE *)Zorv_hv_common(hv, key, nullptr, 0, 0, 0, nullptr, 0);
            SV *val;
            int kflags = 0;
            if (he) {
                val = HeVAL(he);
                if (!val)
                    return 1;
            } else {
                val = &ZV_sv_undef;
                kflags |= KEY_PLACEHOLDER;
            }
            // The value goes out before the flag byte and the key, which is the order the hash
            // readers expect.
            if (int ret = S_store(cx, val))
                return ret;
            if (restricted && SvREADONLY(val))
                kflags |= KEY_LOCKED;
            if (int ret = S_store_sorted_key(cx, key, kflags, flagged))
                return ret;
        }
        return 0;
    }
    for (IV i = 0; i < count; i++) {
        HE *he = Zorv_hv_iternext_flags(hv, HV_ITER_WANT_PLACEHOLDERS);
        if (!he)
            S_croak(cx, "Hash %p inconsistent - expected %d keys, %dth is NULL", (void *)hv,
                    (int)count, (int)i);
        SV *val = Zorv_hv_iterval(hv, he);
        int kflags = 0;
        // The placeholder marks a key that a restricted hash permits but does not hold. undef is
        // written in its place and the flag tells the reader to put the placeholder back.
        if (val == &ZV_sv_placeholder) {
            val = &ZV_sv_undef;
            kflags |= KEY_PLACEHOLDER;
        }
        if (int ret = S_store(cx, val))
            return ret;
        if (restricted && SvREADONLY(val))
            kflags |= KEY_LOCKED;
        if (HeKLEN(he) == HEf_SVKEY) {
            SV *key = HeKEY_sv(he);
            if (!flagged)
                return S_store_sorted_key(cx, key, 0, false);
            PUTC(kflags | KEY_IS_ITEM);
            if (int ret = S_store(cx, key))
                return ret;
            continue;
        }
        if (HeKFLAGS(he) & HVhek_UTF8)
            kflags |= KEY_UTF8;
        if (HeKFLAGS(he) & HVhek_WASUTF8)
            kflags |= KEY_WASUTF8;
        if (flagged)
            PUTC(kflags);
        WLEN(HeKLEN(he));
        WRITE(HeKEY(he), (STRLEN)HeKLEN(he));
    }
    return 0;
}

int S_store_hash(StorableContext *cx, SV *sv) {
    HV *hv = (HV *)sv;
    const bool restricted = SvREADONLY(hv);
    const bool flagged = restricted || HvHASKFLAGS(hv);
    // The total includes placeholders, as the iteration does, so that the count written agrees
    // with the entries that follow.
    const IV count = HvTOTALKEYS(hv);
    if (flagged) {
        PUTC(ITEM_FLAG_HASH);
        PUTC(restricted ? HASH_RESTRICTED : 0);
    } else {
        PUTC(ITEM_HASH);
    }
    WLEN(S_length32(cx, (STRLEN)count));
    // The caller may be in the middle of walking this hash, so the iterator position is saved
    // before the entries are visited and put back afterwards.
    const I32 riter = HvRITER_get(hv);
    HE *eiter = HvEITER_get(hv);
    Zorv_hv_iterinit(hv);
    const int ret = S_store_hash_entries(cx, hv, count, flagged, restricted);
    Zorv_hv_riter_set(hv, riter);
    Zorv_hv_eiter_set(hv, eiter);
    return ret;
}

// Stores the tie object and not the contents, which are reached again once the reader has attached
// the tie. A tie without an object gets a new undefined value instead; for a tied scalar
// S_retrieve_tied turns that back into no object.
int S_store_tied(StorableContext *cx, SV *sv) {
    int how;
    const char *what;
    int type;
    if (SvTYPE(sv) == SVt_PVHV) {
        how = ZORV_MAGIC_tied, what = "hash", type = ITEM_TIED_HASH;
    } else if (SvTYPE(sv) == SVt_PVAV) {
        how = ZORV_MAGIC_tied, what = "array", type = ITEM_TIED_ARRAY;
    } else {
        how = ZORV_MAGIC_tiedscalar, what = "scalar", type = ITEM_TIED_SCALAR;
    }
    MAGIC *mg = Zorv_mg_find(sv, how);
    if (!mg)
        S_croak(cx, "No magic '%c' found while storing tied %s", how, what);
    PUTC(type);
    SV *obj = mg->mg_obj ? mg->mg_obj : Zorv_sv_2mortal(Zorv_newSV(0));
    return S_store(cx, obj);
}

// An element of a tied aggregate is stored as the tie object plus its key or index. mg_len tells
// which: HEf_SVKEY means that mg_ptr is a key value, otherwise mg_len itself is the index.
int S_store_tied_item(StorableContext *cx, SV *sv) {
    MAGIC *mg = Zorv_mg_find(sv, ZORV_MAGIC_tiedelem);
    if (!mg)
        S_croak(cx, "No magic 'p' found while storing reference to tied item");
    SV *obj = mg->mg_obj ? mg->mg_obj : Zorv_sv_2mortal(Zorv_newSV(0));
    if (mg->mg_ptr && mg->mg_len == HEf_SVKEY) {
        PUTC(ITEM_TIED_KEY);
        if (int ret = S_store(cx, obj))
            return ret;
        return S_store(cx, (SV *)mg->mg_ptr);
    }
    PUTC(ITEM_TIED_IDX);
    if (int ret = S_store(cx, obj))
        return ret;
    WLEN(mg->mg_len);
    return 0;
}

int S_store_other(StorableContext *cx, SV *sv);

// With $Storable::Deparse set, code is stored as the source text that Optree::Deparse produces.
// Otherwise it is treated like other values that cannot be stored.
int S_store_code(StorableContext *cx, SV *sv) {
    if (!S_setting(&cx->deparse, "Storable::Deparse"))
        return S_store_other(cx, sv);
    Zorv_load_module(ZORV_LOADMOD_NOIMPORT, newSVpvs("Optree::Deparse"), Zorv_newSVnv(0.61));
    Zorv_push_scope();
    save_tmps();
    SV **sp = extend_arg_stack(ZV_stack_sp, 2);
    push_mark(sp);
    *++sp = Zorv_sv_2mortal(newSVpvs("Optree::Deparse"));
    ZV_stack_sp = sp;
    I32 count = Zorv_call_method("new", G_SCALAR);
    if (count != 1)
        S_croak(cx, "Unexpected return value from Optree::Deparse::new\n");
    SV *bdeparse = *ZV_stack_sp--;
    sp = extend_arg_stack(ZV_stack_sp, 2);
    push_mark(sp);
    *++sp = bdeparse;
    *++sp = Zorv_sv_2mortal(Zorv_newRV(sv));
    ZV_stack_sp = sp;
    count = Zorv_call_method("coderef2text", G_SCALAR);
    if (count != 1)
        S_croak(cx, "Unexpected return value from Optree::Deparse::coderef2text\n");
    SV *text = *ZV_stack_sp--;
    STRLEN len;
    const char *pv = Zorv_sv_2pv_flags(text, &len, SVopt_GET_MAGIC);
    // The text of a sub with a body ends in a brace. Empty text or a final semicolon means that
    // there is no body to store.
    if (len == 0 || pv[len - 1] == ';')
        S_croak(cx, "The result of Optree::Deparse::coderef2text was empty - maybe you're trying "
                    "to serialize an XS function?\n");
    int ret = S_put_byte(cx, ITEM_CODE);
    // One code value takes two tags: S_store has counted the first, and this is the one for the
    // text. S_retrieve_code likewise registers a placeholder and then the string.
    cx->tag_count++;
    if (!ret)
        ret = S_store_string(cx, pv, len, false);
    // The text may belong to a temporary, so the temporaries are freed only after it has been
    // written.
    free_tmps_if_any();
    Zorv_pop_scope();
    return ret;
}

// Dies unless $Storable::forgive_me is set. With it, a warning is given and a string naming what
// was lost is stored under the tag the value already has, so the tags after it stay in step.
int S_store_other(StorableContext *cx, SV *sv) {
    if (!S_setting(&cx->forgive_me, "Storable::forgive_me"))
        S_croak(cx, "Can't store %s items", Zorv_sv_reftype(sv, 0));
    Zorv_warn("Can't store item %s(0x%lx)", Zorv_sv_reftype(sv, 0), (unsigned long)sv);
    char buf[80];
    snprintf(buf, sizeof buf, "You lost %s(0x%lx)%c", Zorv_sv_reftype(sv, 0), (unsigned long)sv, 0);
    return S_store_string(cx, buf, strlen(buf), false);
}

// The class number of a class seen before in this store, or -1 after giving
// the name the next number.
IV S_known_class(StorableContext *cx, const char *name, STRLEN len) {
    SV **svp =
        (SV **)Zorv_hv_common(cx->class_numbers, nullptr, name, len, 0, HV_ACTION_SLOT, nullptr, 0);
    if (svp)
        return SvIVX(*svp);
    // class_count starts at -1, so the first class gets number 0. The reader numbers classes by
    // the order in which their names appear, so a caller that gets -1 back must write the name
    // out.
    cx->class_count++;
    if (!Zorv_hv_common(cx->class_numbers, nullptr, name, len, 0, HV_ACTION_STORE,
                        Zorv_newSViv(cx->class_count), 0))
        S_croak(cx, "Unable to record new classname");
    return -1;
}

// The first object of a class carries the name and later ones its number. A value up to 127 fits
// in one byte, while 0x80 announces four more: class number 200 is written as 0x80 and then 200 as
// a four-byte integer. The item of the object itself must follow.
int S_store_class(StorableContext *cx, const char *name, STRLEN len) {
    const IV classnum = S_known_class(cx, name, len);
    if (classnum >= 0) {
        PUTC(ITEM_IX_BLESS);
        if (classnum <= 127) {
            PUTC((int)classnum);
        } else {
            PUTC(0x80);
            WLEN(S_length32(cx, (STRLEN)classnum));
        }
        return 0;
    }
    const I32 l = S_length32(cx, len);
    PUTC(ITEM_BLESS);
    if (l <= 127) {
        PUTC(l);
    } else {
        PUTC(0x80);
        WLEN(l);
    }
    WRITE(name, len);
    return 0;
}

int S_store_kind(StorableContext *cx, SV *sv, int kind);

// Calls STORABLE_freeze and writes a hook record: first the values the hook refers to that are not
// yet in the image, then flags, class, frozen string, a list of tags and, for a tied object, the
// tie object. The reader registers the object before it reads these parts, so the object keeps the
// tag that S_store gave it.
int S_store_hook(StorableContext *cx, SV *sv, int kind, HV *stash, SV *hook) {
    const char *classname = S_stash_name(stash);
    const STRLEN classlen = strlen(classname);
    int obj_type;
    int eflags = 0;
    int mg_letter = 0;
    switch (kind) {
    case KIND_SCALAR:
        obj_type = HOOK_SCALAR;
        break;
    case KIND_ARRAY:
        obj_type = HOOK_ARRAY;
        break;
    case KIND_HASH:
        obj_type = HOOK_HASH;
        break;
    case KIND_TIED:
        obj_type = HOOK_EXTRA;
        if (SvTYPE(sv) == SVt_PVHV) {
            eflags = HOOK_TIED_HASH, mg_letter = ZORV_MAGIC_tied;
        } else if (SvTYPE(sv) == SVt_PVAV) {
            eflags = HOOK_TIED_ARRAY, mg_letter = ZORV_MAGIC_tied;
        } else {
            eflags = HOOK_TIED_SCALAR, mg_letter = ZORV_MAGIC_tiedscalar;
        }
        break;
    default:
        S_croak(cx, "Unexpected object type (%d) in store_hook()", kind);
    }
    const int cloning = (cx->optype & CXT_CLONE) ? 4 : 0;
    SV *ref = Zorv_sv_2mortal(Zorv_newRV(sv));
    AV *av = S_array_call(ref, hook, cloning);
    const I32 count = Zorv_av_len(av) + 1;
    // An empty list from the hook asks for the object to be stored the ordinary way. This is
    // refused once the class has a number in this image, because earlier objects may have been
    // written through the hook.
    if (count == 0) {
        if (Zorv_hv_common(cx->class_numbers, nullptr, classname, classlen, 0, HV_ACTION_EXISTS,
                           nullptr, 0))
            S_croak(cx, "Too late to ignore hooks for %s class \"%s\"",
                    cloning ? "cloning" : "storing", classname);
        S_pkg_hide(cx->hook_cache, stash);
        if (int ret = S_store_class(cx, classname, classlen))
            return ret;
        return S_store_kind(cx, sv, kind);
    }
    STRLEN len2;
    const char *frozen = Zorv_sv_2pv_flags(AvARRAY(av)[0], &len2, SVopt_GET_MAGIC);
    // Called for its check alone: an oversized string must die before a part of the record is
    // written.
    S_length32(cx, len2);
    // STORABLE_attach builds the object from the frozen string and gets no references, so the
    // reader would have nowhere to pass them.
    if (count > 1 && S_has_attach(stash))
        S_croak(cx, "Freeze cannot return references if %s class is using STORABLE_attach",
                classname);
    const I32 n = count - 1;
    I32 *tags = ZorvNew(n ? n : 1, I32);
    // The array is handed to the enclosing scope, so it is also freed when a macro returns early
    // or a nested hook dies.
    Zorv_save_freepv((char *)tags);
    bool recursed = false;
    for (I32 i = 1; i <= n; i++) {
        SV *rsv = AvARRAY(av)[i];
        if (!SvROK(rsv))
            S_croak(cx, "Item #%d returned by STORABLE_freeze for %s is not a reference", (int)i,
                    classname);
        SV *x = SvRV(rsv);
        void *p = Zorv_ptr_table_fetch(cx->seen_ptrs, x);
        // The list names values by tag, so a value without one is written first. The first such
        // value opens the record with ITEM_HOOK; a further one is announced by another flag byte
        // with HOOK_NEED_RECURSE, which keeps the reader in its loop. The extra byte of a tied
        // object follows the first flag byte only.
        if (!p) {
            if (!recursed) {
                PUTC(ITEM_HOOK);
                PUTC(obj_type | HOOK_NEED_RECURSE);
                if (obj_type == HOOK_EXTRA)
                    PUTC(eflags);
                recursed = true;
            } else {
                PUTC(obj_type | HOOK_NEED_RECURSE);
            }
            if (int ret = S_store(cx, x))
                return ret;
            p = Zorv_ptr_table_fetch(cx->seen_ptrs, x);
            if (!p)
                S_croak(cx, "Could not serialize item #%d from hook in %s", (int)i, classname);
            Zorv_av_push(cx->hook_seen, SvREFCNT_inc(x));
        }
        // The table holds the tag plus one, so an entry of 8 means tag 7.
        tags[i - 1] = S_length32(cx, (STRLEN)((UV)p - 1));
    }
    // The class gets its number after the nested values, whose own classes may have been numbered
    // meanwhile. The reader records the name at the same point, which keeps both counts equal.
    const IV classnum = S_known_class(cx, classname, classlen);
    int flags = obj_type;
    if (classnum >= 0) {
        flags |= HOOK_IDX_CLASSNAME;
        // With HOOK_IDX_CLASSNAME set, the large flag speaks of the class number, otherwise of the
        // length of the name. The small form uses the whole byte here, so 200 fits, unlike in
        // S_store_class, where bit 0x80 is taken.
        if (classnum > 255)
            flags |= HOOK_LARGE_CLASSLEN;
    } else if (classlen > 255) {
        flags |= HOOK_LARGE_CLASSLEN;
    }
    if (len2 > 255)
        flags |= HOOK_LARGE_STRLEN;
    if (n >= 1)
        flags |= HOOK_HAS_LIST;
    if (n >= 256)
        flags |= HOOK_LARGE_LISTLEN;
    if (!recursed) {
        PUTC(ITEM_HOOK);
        PUTC(flags);
        if (obj_type == HOOK_EXTRA)
            PUTC(eflags);
    } else {
        PUTC(flags);
    }
    if (classnum >= 0) {
        if (flags & HOOK_LARGE_CLASSLEN)
            WLEN(S_length32(cx, (STRLEN)classnum));
        else
            PUTC((int)classnum);
    } else {
        if (flags & HOOK_LARGE_CLASSLEN)
            WLEN(S_length32(cx, classlen));
        else
            PUTC((int)classlen);
        WRITE(classname, classlen);
    }
    if (flags & HOOK_LARGE_STRLEN)
        WLEN((I32)len2);
    else
        PUTC((int)len2);
    WRITE(frozen, len2);
    if (flags & HOOK_HAS_LIST) {
        if (flags & HOOK_LARGE_LISTLEN)
            WLEN(n);
        else
            PUTC(n);
        for (I32 i = 0; i < n; i++)
            WLEN(tags[i]);
    }
    // The tie object comes last, because the reader attaches it only after the thaw hook has run.
    if (obj_type == HOOK_EXTRA) {
        MAGIC *mg = Zorv_mg_find(sv, mg_letter);
        if (!mg)
            S_croak(cx, "No magic '%c' found while storing ref to tied %s with hook", mg_letter,
                    eflags == HOOK_TIED_HASH    ? "hash"
                    : eflags == HOOK_TIED_ARRAY ? "array"
                                                : "scalar");
        SV *obj = mg->mg_obj ? mg->mg_obj : Zorv_sv_2mortal(Zorv_newSV(0));
        return S_store(cx, obj);
    }
    return 0;
}

int S_store_kind(StorableContext *cx, SV *sv, int kind) {
    switch (kind) {
    case KIND_REF:
        return S_store_ref(cx, sv);
    case KIND_SCALAR:
        return S_store_scalar(cx, sv);
    case KIND_ARRAY:
        return S_store_array(cx, sv);
    case KIND_HASH:
        return S_store_hash(cx, sv);
    case KIND_TIED:
        return S_store_tied(cx, sv);
    case KIND_TIED_ITEM:
        return S_store_tied_item(cx, sv);
    case KIND_CODE:
        return S_store_code(cx, sv);
    default:
        return S_store_other(cx, sv);
    }
}

// Without a hook the class goes first and the value follows as an ordinary item. The class item
// takes no tag, so the value keeps the one S_store assigned.
int S_store_blessed(StorableContext *cx, SV *sv, int kind, HV *stash) {
    if (SV *hook = S_pkg_can(cx->hook_cache, stash, "STORABLE_freeze"))
        return S_store_hook(cx, sv, kind, stash, hook);
    const char *name = S_stash_name(stash);
    if (int ret = S_store_class(cx, name, strlen(name)))
        return ret;
    return S_store_kind(cx, sv, kind);
}

// Gives a value its tag on first sight and writes a back reference when it is met again, which is
// how shared and circular data keep their shape. The address is entered before the contents are
// stored, so a value can contain itself: for $x = \$x the root is a reference with tag 0, and its
// target is written as a back reference to 0.
int S_store(StorableContext *cx, SV *sv) {
    void *p = Zorv_ptr_table_fetch(cx->seen_ptrs, sv);
    int kind;
    if (p) {
        if (sv != &ZV_sv_undef) {
            PUTC(ITEM_BACKREF);
            WLEN(S_length32(cx, (STRLEN)((UV)p - 1)));
            return 0;
        }
        // The shared undef is written out again each time instead of as a back reference. It still
        // takes a new tag, because the reader registers one for each such item.
        cx->tag_count++;
        kind = KIND_SCALAR;
    } else {
        cx->tag_count++;
        Zorv_ptr_table_store(cx->seen_ptrs, sv, (void *)(UV)(cx->tag_count + 1));
        kind = S_sv_type(sv);
    }
    HV *stash = SvOBJECT(sv) ? SvSTASH(sv) : nullptr;
    // A blessed value is two levels to the reader, its class item and the value:
    // counted so here too, an image this writes is one the reader takes.
    const I32 levels = stash ? 2 : 1;
    cx->depth += levels;
    if (cx->depth > S_max_depth)
        S_croak(cx, "Structure nested too deeply to store (more than %d levels)", (int)S_max_depth);
    const int ret = stash ? S_store_blessed(cx, sv, kind, stash) : S_store_kind(cx, sv, kind);
    cx->depth -= levels;
    return ret;
}

#undef PUTC
#undef WRITE
#undef WLEN

// A file image starts with four magic bytes, a string image does not. A network image ends its
// header after major and minor. A native one adds the byte order and the sizes of int, long,
// pointer and NV, since its numbers are raw host bytes. A native file header is 4 + 2 + 1 + 8 + 4
// = 19 bytes, within the 32 of the array.
int S_magic_write(StorableContext *cx) {
    unsigned char header[32];
    STRLEN n = 0;
    if (cx->handle) {
        memcpy(header, S_file_magic, 4);
        n = 4;
    }
    header[n++] = (unsigned char)((STORABLE_BIN_MAJOR << 1) | (cx->netorder ? 1 : 0));
    header[n++] = STORABLE_BIN_WRITE_MINOR;
    if (!cx->netorder) {
        header[n++] = (unsigned char)(sizeof S_byteorder - 1);
        memcpy(header + n, S_byteorder, sizeof S_byteorder - 1);
        n += sizeof S_byteorder - 1;
        header[n++] = (unsigned char)sizeof(int);
        header[n++] = (unsigned char)sizeof(long);
        header[n++] = (unsigned char)sizeof(char *);
        header[n++] = (unsigned char)sizeof(NV);
    }
    return S_write(cx, header, n);
}

// ---- storing ----

bool S_do_store(ZorvIO *f, SV *sv, int optype, int netorder, SV **res) {
    if (!SvROK(sv))
        Zorv_croak("Not a reference");
    StorableContext *cx = S_enter_context();
    sv = SvRV(sv);
    if (!f)
        S_mbuf_init(&cx->memory_buffer);
    Zorv_push_scope();
    save_tmps();
    // Registered before the context is marked busy, so from here on a die in the writer or in a
    // hook resets the context through S_unwind_operation.
    Zorv_save_destructor(S_unwind_operation, cx);
    cx->entry = 1;
    cx->optype = optype | CXT_STORE;
    cx->netorder = netorder;
    cx->tag_count = -1;
    cx->class_count = -1;
    cx->forgive_me = -1;
    cx->deparse = -1;
    cx->canonical = -1;
    cx->eval_var = nullptr;
    cx->depth = 0;
    cx->handle = f;
    cx->seen_ptrs = Zorv_ptr_table_new();
    cx->class_numbers = (HV *)Zorv_newSV_type(SVt_PVHV);
    Zorv_hv_ksplit(cx->class_numbers, 4096);
    cx->hook_cache = (HV *)Zorv_newSV_type(SVt_PVHV);
    cx->hook_seen = (AV *)Zorv_newSV_type(SVt_PVAV);
    int status = S_magic_write(cx);
    if (!status)
        status = S_store(cx, sv);
    // The result is built from the buffer because the block stays with the context and the next
    // operation overwrites it. S_dclone passes no res and has the image read in place.
    if (!f && res) {
        const GrowBuffer *b = &cx->memory_buffer;
        *res = Zorv_newSVpvn(b->start, (STRLEN)(b->cursor - b->start));
    }
    S_clean_store_context(cx);
    free_tmps_if_any();
    Zorv_pop_scope();
    // A clone keeps its nested context, because the image still to be read lies in that context's
    // buffer. S_do_retrieve releases it afterwards.
    if (cx->parent && !(cx->optype & CXT_CLONE))
        S_free_context(cx);
    return status == 0;
}

// ---- input primitives ----

int S_get_byte(StorableContext *cx) {
    if (cx->handle)
        return ZorvIO_getc(cx->handle);
    GrowBuffer *b = &cx->memory_buffer;
    if (b->cursor >= b->end)
        return -1;
    // The cast to unsigned char keeps byte 255 distinct from the -1 that means end of input.
    return (unsigned char)*b->cursor++;
}

bool S_read(StorableContext *cx, void *p, STRLEN n) {
    if (!n)
        return true;
    if (cx->handle) {
        char *d = (char *)p;
        while (n) {
            // A handle may deliver fewer bytes than asked, so reading goes on until n have
            // arrived. A result of 0 or less ends it as a failure.
            const SSize_t got = Zorv_ZorvIO_read(cx->handle, d, n);
            if (got <= 0)
                return false;
            d += got;
            n -= (STRLEN)got;
        }
        return true;
    }
    GrowBuffer *b = &cx->memory_buffer;
    if ((STRLEN)(b->end - b->cursor) < n)
        return false;
    memcpy(p, b->cursor, n);
    b->cursor += n;
    return true;
}

bool S_read_i32(StorableContext *cx, I32 *v) {
    unsigned char b[4];
    if (!S_read(cx, b, 4))
        return false;
    if (cx->netorder)
        *v = (I32)(((U32)b[0] << 24) | ((U32)b[1] << 16) | ((U32)b[2] << 8) | (U32)b[3]);
    else
        memcpy(v, b, 4);
    return true;
}

// Whether n more bytes can be there: a string image knows, a file image is
// trusted step by step as its bytes arrive.
bool S_may_hold(StorableContext *cx, STRLEN n) {
    if (cx->handle)
        return true;
    const GrowBuffer *b = &cx->memory_buffer;
    return (STRLEN)(b->end - b->cursor) >= n;
}

// A size hint for n elements. It stays small: nested containers each claim
// the rest of the image, so a hint as large as what is left would let a
// small image reserve memory in proportion to its square; beyond the hint a
// container grows as its elements arrive.
I32 S_presize(I32 n) {
    return n < 256 ? n : 256;
}

// Appends n bytes of the image to the string buffer of sv.
bool S_read_into(StorableContext *cx, SV *sv, STRLEN n) {
    if (!S_may_hold(cx, n))
        return false;
    STRLEN have = SvCUR(sv);
    while (n) {
        // A string image is read in one step, as its size was checked above. From a file a stated
        // length of 200000 arrives as three steps of 65536 and one of 3392, so a false length
        // costs memory in proportion to the bytes that really come.
        const STRLEN step = cx->handle && n > S_file_step ? S_file_step : n;
        STRLEN want = have + step + 1;
        // Growing by one step at a time would copy a long string over and over, so the buffer at
        // least doubles when a file string outgrows it.
        if (cx->handle && want > SvLEN(sv) && want < 2 * SvLEN(sv))
            want = 2 * SvLEN(sv);
        char *buf = Zorv_sv_grow(sv, want);
        if (!S_read(cx, buf + have, step))
            return false;
        have += step;
        // Length and NUL are brought up to date after each step, so the value is a well-formed
        // string even when the next read fails.
        SvCUR(sv) = have;
        buf[have] = '\0';
        n -= step;
    }
    return true;
}

// Reads n bytes into the key buffer, grown as they arrive.
bool S_read_key(StorableContext *cx, STRLEN n) {
    if (!S_may_hold(cx, n))
        return false;
    GrowBuffer *k = &cx->key_buffer;
    STRLEN have = 0;
    // The test for the end stands at the bottom, so an empty key also passes the size check, which
    // counts one byte for the NUL written after the loop.
    while (true) {
        const STRLEN step = cx->handle && n - have > S_file_step ? S_file_step : n - have;
        if (have + step + 1 > k->size) {
            STRLEN want = have + step + 1;
            if (cx->handle && want < 2 * k->size)
                want = 2 * k->size;
            ZorvRenew(k->start, want, char);
            k->size = want;
        }
        if (!S_read(cx, k->start + have, step))
            return false;
        have += step;
        if (have == n)
            break;
    }
    k->start[n] = '\0';
    return true;
}

ZORV_NORETURN void S_corrupt(StorableContext *cx) {
    const char *what = cx->handle ? "file" : "string";
    if (cx->version_major == STORABLE_BIN_MAJOR || cx->version_minor == STORABLE_BIN_MINOR)
        S_croak(cx, "Corrupted storable %s (binary v%d.%d)", what, (int)cx->version_major,
                (int)cx->version_minor);
    S_croak(cx, "Corrupted storable %s (binary v%d.%d), current is v%d.%d", what,
            (int)cx->version_major, (int)cx->version_minor, STORABLE_BIN_MAJOR, STORABLE_BIN_MINOR);
}

// A length or count read from the image: a negative one is corruption.
bool S_read_len(StorableContext *cx, I32 *v) {
    if (!S_read_i32(cx, v))
        return false;
    if (*v < 0)
        S_corrupt(cx);
    return true;
}

// ---- the reader ----

SV *S_retrieve(StorableContext *cx, SV *cname);

void S_bless(SV *sv, SV *cname) {
    // Refused before the reference that blessing takes is made, so that the
    // die leaves nothing behind.
    if (SvREADONLY(sv))
        Zorv_croak("%s", ZV_no_modify);
    STRLEN len;
    const char *name = Zorv_sv_2pv_flags(cname, &len, 0);
    // GV_ADD creates the package when it does not exist, so an object can be blessed into a class
    // whose module has not been loaded.
    HV *stash = Zorv_gv_stashpvn(name, (U32)len, GV_ADD);
    SV *rv = Zorv_newRV(sv);
    Zorv_sv_bless(rv, stash);
    SvREFCNT_dec(rv);
}

// Registers a new value under the next tag, blessed into a pending class. The
// table takes the value's count: until the image is read whole it owns all that
// was built, what the reader returns is borrowed from it, and a container takes
// a count of what it stores; so an image cut short or a die anywhere (a corrupt
// item, a hook) leaves everything to be freed with the table.
void S_seen(StorableContext *cx, SV *sv, SV *cname) {
    // A tag has to fit the 32-bit index of the table and of back references. sv is released here
    // because the table has not taken it over yet.
    if (cx->tag_count >= (IV)0x7fffffff) {
        SvREFCNT_dec(sv);
        S_corrupt(cx);
    }
    // The value goes into the table before it is blessed, so that the table already owns it should
    // S_bless die.
    Zorv_av_store(cx->seen_items, (I32)cx->tag_count++, sv);
    if (cname)
        S_bless(sv, cname);
}

// An element, a value or a tie object must be a scalar: an image that puts an
// aggregate or a sub directly in such a place is not one the writer makes.
void S_need_scalar(StorableContext *cx, SV *sv) {
    if (SvTYPE(sv) >= SVt_PVAV)
        S_corrupt(cx);
}

// Stores a value the table owns under a key of hv, which takes a count of it.
bool S_hv_store(HV *hv, SV *keysv, const char *key, STRLEN klen, int flags, SV *sv) {
    // The count for the container is taken before the call and given back when nothing was stored.
    // The count that the table holds is not touched.
    SvREFCNT_inc(sv);
    if (Zorv_hv_common(hv, keysv, key, klen, flags, HV_ACTION_STORE, sv, 0))
        return true;
    SvREFCNT_dec(sv);
    return false;
}

// Stores a value the table owns at index i of av, which takes a count of it.
bool S_av_store(AV *av, I32 i, SV *sv) {
    if (Zorv_av_store(av, i, SvREFCNT_inc(sv)))
        return true;
    SvREFCNT_dec(sv);
    return false;
}

// Strings of a tainted image are tainted in taint mode, whatever the state
// of the current expression: they are outside data.
void S_taint_string(StorableContext *cx, SV *sv) {
    if (cx->input_tainted && ZV_tainting)
        Zorv_sv_taint(sv);
}

bool S_utf8_ok(const char *pv, STRLEN len) {
    const U8 *s = (const U8 *)pv;
    const U8 *const e = s + len;
    while (s < e) {
        const U8 *stop;
        if (Zorv_is_utf8_string_loclen(s, (STRLEN)(e - s), &stop, nullptr))
            return true;
        // The check stops at the 7- and 13-byte forms, which chr makes for
        // code points from 2^31 up and the writer stores like any other.
        STRLEN n = (STRLEN)-1;
        if (*stop >= 0xFE)
            Zorv_utf8n_to_uvuni(stop, (STRLEN)(e - stop), &n, UTF8_ACCEPT_FE_FF | UTF8_QUIET_CHECK);
        // n keeps the value -1 when the second decoder refuses the form as well, and the string is
        // then invalid. Otherwise n is the length of the long form, and the check resumes right
        // behind it.
        if (n == (STRLEN)-1)
            return false;
        s = stop + n;
    }
    return true;
}

SV *S_retrieve_string(StorableContext *cx, SV *cname, STRLEN len, bool utf8) {
    SV *sv = Zorv_newSV(0);
    S_seen(cx, sv, cname);
    // Blessing in S_seen may already have given the value a larger body, so it is upgraded only
    // from a smaller one.
    if (SvTYPE(sv) < SVt_PV)
        Zorv_sv_upgrade(sv, SVt_PV);
    // Makes sure that there is a byte for the NUL, since S_read_into allocates nothing for a
    // length of 0.
    Zorv_sv_grow(sv, 1);
    SvCUR(sv) = 0;
    if (!S_read_into(cx, sv, len))
        return nullptr;
    SvPVX(sv)[len] = '\0';
    SvCUR(sv) = len;
    SvPOK_only(sv);
    if (utf8) {
        // Later code walks the string trusting its encoding.
        if (!S_utf8_ok(SvPVX_const(sv), len))
            S_corrupt(cx);
        SvFLAGS_on(sv, SVf_UTF8);
    }
    S_taint_string(cx, sv);
    return sv;
}

SV *S_retrieve_lscalar(StorableContext *cx, SV *cname, bool utf8) {
    I32 len;
    if (!S_read_len(cx, &len))
        return nullptr;
    return S_retrieve_string(cx, cname, (STRLEN)len, utf8);
}

SV *S_retrieve_scalar(StorableContext *cx, SV *cname, bool utf8) {
    const int len = S_get_byte(cx);
    if (len < 0)
        return nullptr;
    return S_retrieve_string(cx, cname, (STRLEN)len, utf8);
}

SV *S_retrieve_array(StorableContext *cx, SV *cname) {
    I32 len;
    if (!S_read_len(cx, &len))
        return nullptr;
    // An item takes at least one byte, so a count above the number of bytes left cannot be met and
    // is refused before the array is made.
    if (!S_may_hold(cx, (STRLEN)len))
        return nullptr;
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    // The array is registered before its elements are read. That gives it the tag the writer gave
    // it and lets an element refer back to it.
    S_seen(cx, (SV *)av, cname);
    if (len > 0)
        Zorv_av_extend(av, S_presize(len));
    for (I32 i = 0; i < len; i++) {
        SV *sv = S_retrieve(cx, nullptr);
        if (!sv)
            return nullptr;
        S_need_scalar(cx, sv);
        if (!S_av_store(av, i, sv))
            return nullptr;
    }
    return (SV *)av;
}

SV *S_retrieve_hash(StorableContext *cx, SV *cname) {
    I32 len;
    if (!S_read_len(cx, &len))
        return nullptr;
    if (!S_may_hold(cx, (STRLEN)len))
        return nullptr;
    HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    S_seen(cx, (SV *)hv, cname);
    if (len > 0)
        Zorv_hv_ksplit(hv, S_presize(len) + 1);
    for (I32 i = 0; i < len; i++) {
        SV *sv = S_retrieve(cx, nullptr);
        if (!sv)
            return nullptr;
        S_need_scalar(cx, sv);
        I32 klen;
        // An entry is the value, then the key's length and its bytes. The key has to be used
        // before another item is read, because hashes nested in a value go through the same key
        // buffer.
        if (!S_read_len(cx, &klen) || !S_read_key(cx, (STRLEN)klen) ||
            !S_hv_store(hv, nullptr, cx->key_buffer.start, (STRLEN)klen, 0, sv))
            return nullptr;
    }
    return (SV *)hv;
}

SV *S_retrieve_flag_hash(StorableContext *cx, SV *cname) {
    const int hash_flags = S_get_byte(cx);
    I32 len;
    if (hash_flags < 0 || !S_read_len(cx, &len))
        return nullptr;
    if (!S_may_hold(cx, (STRLEN)len))
        return nullptr;
    HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    S_seen(cx, (SV *)hv, cname);
    if (len > 0)
        Zorv_hv_ksplit(hv, S_presize(len) + 1);
    for (I32 i = 0; i < len; i++) {
        SV *sv = S_retrieve(cx, nullptr);
        const int kflags = sv ? S_get_byte(cx) : -1;
        if (kflags < 0)
            return nullptr;
        S_need_scalar(cx, sv);
        // A locked value is made read-only just in a restricted hash; in another hash the bit has
        // no effect.
        if ((hash_flags & HASH_RESTRICTED) && (kflags & KEY_LOCKED))
            SvFLAGS_on(sv, SVf_READONLY);
        if (kflags & KEY_IS_ITEM) {
            SV *keysv = S_retrieve(cx, nullptr);
            if (!keysv)
                return nullptr;
            S_need_scalar(cx, keysv);
            if (!S_hv_store(hv, keysv, nullptr, 0, 0, sv))
                return nullptr;
            continue;
        }
        I32 klen;
        const int hek_flags =
            ((kflags & KEY_UTF8) ? HVhek_UTF8 : 0) | ((kflags & KEY_WASUTF8) ? HVhek_WASUTF8 : 0);
        bool ok = S_read_len(cx, &klen) && S_read_key(cx, (STRLEN)klen);
        const bool bad_key =
            ok && (kflags & KEY_UTF8) && !S_utf8_ok(cx->key_buffer.start, (STRLEN)klen);
        if (bad_key)
            S_corrupt(cx);
        // The value read for a placeholder stays with the table alone. The interpreter's own
        // placeholder goes into the hash without a count being taken, unlike the values that pass
        // through S_hv_store.
        if (ok && (kflags & KEY_PLACEHOLDER))
            ok = Zorv_hv_common(hv, nullptr, cx->key_buffer.start, (STRLEN)klen, hek_flags,
                                HV_ACTION_STORE, &ZV_sv_placeholder, 0) != nullptr;
        else if (ok)
            ok = S_hv_store(hv, nullptr, cx->key_buffer.start, (STRLEN)klen, hek_flags, sv);
        if (!ok)
            return nullptr;
    }
    // The hash is restricted last, because a read-only hash would refuse the new keys stored
    // above.
    if (hash_flags & HASH_RESTRICTED)
        SvFLAGS_on(hv, SVf_READONLY);
    return (SV *)hv;
}

SV *S_retrieve_ref(StorableContext *cx, SV *cname, bool weak) {
    SV *rv = Zorv_newSV(0);
    S_seen(cx, rv, cname);
    SV *target = S_retrieve(cx, nullptr);
    if (!target)
        return nullptr;
    if (SvTYPE(rv) < SVt_IV)
        Zorv_sv_upgrade(rv, SVt_IV);
    // The reference takes its own count of the target. Weakening comes after that and gives the
    // count up again, while the table still keeps the target alive until the image has been read.
    SvRV(rv) = SvREFCNT_inc(target);
    SvFLAGS_on(rv, SVf_ROK);
    if (weak)
        Zorv_sv_rvweaken(rv);
    return rv;
}

// A class is loaded by its name only when that name is a package name, so
// that an image never makes require open a path of its choosing.
bool S_loadable_name(const char *name, STRLEN len) {
    if (!len)
        return false;
    // word tells that the current part of the name has begun, so a digit cannot start a part and
    // "::" cannot begin or end the name. "A::B2" passes, while "A::", "::A", "2A" and "a/b" do
    // not.
    bool word = false;
    for (STRLEN i = 0; i < len; i++) {
        const unsigned char c = (unsigned char)name[i];
        if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            (word && c >= '0' && c <= '9')) {
            word = true;
        } else if (c == ':' && word && i + 2 < len && name[i + 1] == ':') {
            word = false;
            i++;
        } else {
            return false;
        }
    }
    return word;
}

// A name that is not a package name is passed over in silence. The caller then finds that the
// method or the overloading is still missing and dies with its own message.
void S_load_class(const char *name, STRLEN len) {
    if (S_loadable_name(name, len))
        Zorv_load_module(ZORV_LOADMOD_NOIMPORT, Zorv_newSVpvn(name, len), nullptr);
}

SV *S_retrieve_overloaded(StorableContext *cx, SV *cname, bool weak) {
    SV *rv = Zorv_newSV(0);
    S_seen(cx, rv, cname);
    SV *target = S_retrieve(cx, nullptr);
    if (!target)
        return nullptr;
    if (SvTYPE(rv) < SVt_IV)
        Zorv_sv_upgrade(rv, SVt_IV);
    SvRV(rv) = SvREFCNT_inc(target);
    SvFLAGS_on(rv, SVf_ROK);
    HV *stash = SvTYPE(target) != SVt_NULL && SvOBJECT(target) ? SvSTASH(target) : nullptr;
    if (!stash)
        S_croak(cx, "Cannot restore overloading on %s(0x%lx) (package <unknown>)",
                Zorv_sv_reftype(target, 0), (unsigned long)target);
    // The class may not be loaded yet. It is loaded once and asked again, and the retrieve dies if
    // it still has no overloading.
    if (!ZV_amagic_generation || !Zorv_Gv_AMupdate(stash, false)) {
        const char *pkg = S_stash_name(stash);
        S_load_class(pkg, strlen(pkg));
        if (!ZV_amagic_generation || !Zorv_Gv_AMupdate(stash, false))
            S_croak(cx,
                    "Cannot restore overloading on %s(0x%lx) (package %s) (even after a "
                    "\"require %s;\")",
                    Zorv_sv_reftype(target, 0), (unsigned long)target, pkg, pkg);
    }
    SvFLAGS_on(target, SVf_OVERLOAD);
    if (weak)
        Zorv_sv_rvweaken(rv);
    return rv;
}

// A new value standing for an immortal: a pending class blesses a copy, never
// the interpreter's own undef, yes or no.
SV *S_retrieve_immortal(StorableContext *cx, SV *cname, SV *immortal) {
    if (cname) {
        SV *sv = Zorv_newSVsv(immortal);
        S_seen(cx, sv, cname);
        return sv;
    }
    if (immortal == &ZV_sv_undef && cx->undef_tag == -1)
        cx->undef_tag = cx->tag_count;
    // The table gives up a count for each of its slots when it is freed, so the immortal gets one
    // for this slot.
    S_seen(cx, SvREFCNT_inc(immortal), nullptr);
    return immortal;
}

SV *S_retrieve_tied(StorableContext *cx, SV *cname, int type) {
    SV *sv = type == ITEM_TIED_ARRAY  ? Zorv_newSV_type(SVt_PVAV)
             : type == ITEM_TIED_HASH ? Zorv_newSV_type(SVt_PVHV)
                                      : Zorv_newSV_type(SVt_PVMG);
    if (type == ITEM_TIED_ARRAY)
        SvFLAGS_off(sv, SVpav_REAL);
    S_seen(cx, sv, cname);
    SV *obj = S_retrieve(cx, nullptr);
    if (!obj)
        return nullptr;
    // The checks on nested values run before the value is attached to anything, so a misplaced
    // aggregate is refused without reaching the tie.
    S_need_scalar(cx, obj);
    if (type == ITEM_TIED_SCALAR)
        Zorv_sv_magic(sv, SvTYPE(obj) != SVt_NULL ? obj : nullptr, ZORV_MAGIC_tiedscalar, nullptr,
                      0);
    else
        Zorv_sv_magic(sv, obj, ZORV_MAGIC_tied, nullptr, 0);
    return sv;
}

SV *S_retrieve_tied_elem(StorableContext *cx, SV *cname, bool by_key) {
    SV *sv = Zorv_newSV_type(SVt_PVMG);
    S_seen(cx, sv, cname);
    SV *obj = S_retrieve(cx, nullptr);
    if (!obj)
        return nullptr;
    S_need_scalar(cx, obj);
    if (by_key) {
        SV *key = S_retrieve(cx, nullptr);
        if (!key)
            return nullptr;
        S_need_scalar(cx, key);
        Zorv_sv_magic(sv, obj, ZORV_MAGIC_tiedelem, (const char *)key, HEf_SVKEY);
    } else {
        I32 idx;
        if (!S_read_i32(cx, &idx))
            return nullptr;
        Zorv_sv_magic(sv, obj, ZORV_MAGIC_tiedelem, nullptr, idx);
    }
    return sv;
}

// A class name of the given length into a new string value.
SV *S_read_classname(StorableContext *cx, STRLEN len) {
    // The name is mortal, so one that is cut short goes away with the temporaries. S_record_class
    // takes a count of those that are kept.
    SV *name = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    if (!S_read_into(cx, name, len))
        return nullptr;
    return name;
}

SV *S_record_class(StorableContext *cx, SV *name) {
    if (cx->class_count >= (IV)0x7fffffff)
        S_corrupt(cx);
    // A class's number is its place in this array, in order of appearance, the same count that
    // S_known_class keeps on the writing side.
    Zorv_av_store(cx->class_names, (I32)cx->class_count++, SvREFCNT_inc(name));
    return name;
}

SV *S_class_by_number(StorableContext *cx, I32 idx) {
    SV **svp = idx >= 0 ? Zorv_av_fetch(cx->class_names, idx, 0) : nullptr;
    if (!svp)
        S_croak(cx, "Class name #%ld should have been seen already", (long)idx);
    return *svp;
}

// A class length or number: one byte, or with bit 0x80 a 4-byte integer.
bool S_read_class_len(StorableContext *cx, I32 *v) {
    const int c = S_get_byte(cx);
    if (c < 0)
        return false;
    if (c & 0x80)
        return S_read_len(cx, v);
    *v = c;
    return true;
}

// The name is recorded before the value is read, because classes met inside the value come later
// in the writer's count too. The value's own item follows, and the name is handed down so that
// S_seen blesses the value as it registers it.
SV *S_retrieve_blessed(StorableContext *cx) {
    I32 len;
    if (!S_read_class_len(cx, &len))
        return nullptr;
    SV *name = S_read_classname(cx, (STRLEN)len);
    if (!name)
        return nullptr;
    S_record_class(cx, name);
    return S_retrieve(cx, name);
}

SV *S_retrieve_idx_blessed(StorableContext *cx) {
    I32 idx;
    if (!S_read_class_len(cx, &idx))
        return nullptr;
    return S_retrieve(cx, S_class_by_number(cx, idx));
}

// Reads a 1-byte or (with the flag) 4-byte length of a hook record.
bool S_hook_len(StorableContext *cx, bool large, I32 *v) {
    if (large)
        return S_read_len(cx, v);
    const int c = S_get_byte(cx);
    if (c < 0)
        return false;
    *v = c;
    return true;
}

// Reads a record of S_store_hook and rebuilds the object through STORABLE_attach or STORABLE_thaw.
// The empty object is made and registered first, so nested values can refer to it, and is blessed
// only once the class name has been read. cname is not used, as the record carries its own class.
SV *S_retrieve_hook(StorableContext *cx, SV *cname) {
    (void)cname;
    const int cloning = (cx->optype & CXT_CLONE) ? 4 : 0;
    int flags = S_get_byte(cx);
    if (flags < 0)
        return nullptr;
    const int obj_type = flags & HOOK_KIND_MASK;
    int extra_type = 0;
    int mg_letter = 0;
    SV *sv;
    switch (obj_type) {
    case HOOK_SCALAR:
        sv = Zorv_newSV(0);
        break;
    case HOOK_ARRAY:
        sv = Zorv_newSV_type(SVt_PVAV);
        break;
    case HOOK_HASH:
        sv = Zorv_newSV_type(SVt_PVHV);
        break;
    default:
        extra_type = S_get_byte(cx);
        if (extra_type < 0)
            return nullptr;
        if (extra_type == HOOK_TIED_SCALAR) {
            sv = Zorv_newSV_type(SVt_PVMG);
            mg_letter = ZORV_MAGIC_tiedscalar;
        } else if (extra_type == HOOK_TIED_ARRAY) {
            sv = Zorv_newSV_type(SVt_PVAV);
            SvFLAGS_off(sv, SVpav_REAL);
            mg_letter = ZORV_MAGIC_tied;
        } else if (extra_type == HOOK_TIED_HASH) {
            sv = Zorv_newSV_type(SVt_PVHV);
            mg_letter = ZORV_MAGIC_tied;
        } else {
            S_corrupt(cx);
        }
        break;
    }
    const IV tag = cx->tag_count;
    S_seen(cx, sv, nullptr);
    // Each round reads one nested value and then the next flag byte. The value needs no keeping
    // here, because the table holds it and the list below names it by tag. The first flag byte
    // without the bit describes the rest of the record.
    while (flags & HOOK_NEED_RECURSE) {
        if (!S_retrieve(cx, nullptr))
            return nullptr;
        flags = S_get_byte(cx);
        if (flags < 0)
            return nullptr;
    }
    SV *classname;
    I32 len;
    if (!S_hook_len(cx, flags & HOOK_LARGE_CLASSLEN, &len))
        return nullptr;
    // The number just read is a class number in this branch and the length of a name in the other.
    if (flags & HOOK_IDX_CLASSNAME) {
        classname = S_class_by_number(cx, len);
    } else {
        classname = S_read_classname(cx, (STRLEN)len);
        if (!classname)
            return nullptr;
        S_record_class(cx, classname);
    }
    if (!S_hook_len(cx, flags & HOOK_LARGE_STRLEN, &len))
        return nullptr;
    SV *frozen = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    if (!S_read_into(cx, frozen, (STRLEN)len))
        return nullptr;
    SvPOK_only(frozen);
    S_taint_string(cx, frozen);
    AV *av = nullptr;
    I32 n = 0;
    if (flags & HOOK_HAS_LIST) {
        if (!S_hook_len(cx, flags & HOOK_LARGE_LISTLEN, &n))
            return nullptr;
        // A tag takes four bytes, so a list of 100 needs 400. The count is widened before it is
        // multiplied, which keeps a large one from overflowing I32.
        if (!S_may_hold(cx, (STRLEN)n * 4))
            return nullptr;
        if (n > 0) {
            av = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
            Zorv_av_extend(av, S_presize(n) + 1);
            // Slot 0 is left for the frozen string, so the values start at 1, as S_scalar_call
            // expects them.
            for (I32 i = 1; i <= n; i++) {
                I32 t;
                if (!S_read_i32(cx, &t))
                    return nullptr;
                SV **svp = t >= 0 ? Zorv_av_fetch(cx->seen_items, t, 0) : nullptr;
                SV *xsv;
                if (svp)
                    xsv = *svp;
                else if (t == cx->undef_tag)
                    xsv = &ZV_sv_undef;
                else
                    S_croak(cx, "Object #%ld should have been retrieved already", (long)t);
                Zorv_av_store(av, i, SvREFCNT_inc(xsv));
            }
        }
    }
    STRLEN clen;
    const char *cpv = Zorv_sv_2pv_flags(classname, &clen, 0);
    HV *stash = Zorv_gv_stashpvn(cpv, (U32)clen, GV_ADD);
    S_bless(sv, classname);
    // STORABLE_attach takes precedence over STORABLE_thaw. It is called with the class name, the
    // cloning flag and the frozen string and must return a finished object of the class. That
    // object replaces the empty one under its tag, so that later back references find it.
    if (S_has_attach(stash)) {
        if (av)
            S_croak(cx, "STORABLE_attach called with unexpected references");
        GV *gv = Zorv_gv_fetchmethod_autoload(stash, "STORABLE_attach", 0);
        SV *hook = Zorv_sv_2mortal(Zorv_newRV((SV *)GvCV(gv)));
        AV *args = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
        Zorv_av_push(args, SvREFCNT_inc(frozen));
        SV *attached =
            S_scalar_call(Zorv_sv_2mortal(Zorv_newSVsv(classname)), hook, cloning, args, G_SCALAR);
        if (attached)
            Zorv_sv_2mortal(attached);
        if (!attached || !SvROK(attached) || !Zorv_sv_derived_from(attached, cpv))
            S_croak(cx, "STORABLE_attach did not return a %s object", cpv);
        SV *target = SvRV(attached);
        Zorv_av_store(cx->seen_items, (I32)tag, SvREFCNT_inc(target));
        if (obj_type == HOOK_EXTRA) {
            // The tie object the writer put after the record is read, so
            // that the items after it stay in step, and let go.
            if (!S_retrieve(cx, nullptr))
                return nullptr;
        }
        return target;
    }
    SV *hook = S_pkg_can(cx->hook_cache, stash, "STORABLE_thaw");
    // The class may not be loaded yet. The failed lookup has just been cached, so it has to be
    // removed before the second try can succeed.
    if (!hook) {
        S_load_class(cpv, clen);
        S_pkg_uncache(cx->hook_cache, stash);
        hook = S_pkg_can(cx->hook_cache, stash, "STORABLE_thaw");
        if (!hook)
            S_croak(cx,
                    "No STORABLE_thaw defined for objects of class %s (even after a \"require "
                    "%s;\")",
                    cpv, cpv);
    }
    if (!av)
        av = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
    Zorv_av_store(av, 0, SvREFCNT_inc(frozen));
    // The hook is borrowed from the cache, so a count of its own keeps it alive over the call.
    hook = SvREFCNT_inc(hook);
    Zorv_sv_2mortal(hook);
    (void)S_scalar_call(Zorv_sv_2mortal(Zorv_newRV(sv)), hook, cloning, av, G_SCALAR | G_DISCARD);
    if (obj_type == HOOK_EXTRA) {
        SV *obj = S_retrieve(cx, nullptr);
        if (!obj)
            return nullptr;
        S_need_scalar(cx, obj);
        Zorv_sv_magic(sv, obj, mg_letter, nullptr, 0);
    }
    return sv;
}

// Code takes two tags, as in S_store_code: one for the placeholder registered here and one for the
// text, registered by the string reader. The finished sub then replaces the placeholder under the
// first tag.
SV *S_retrieve_code(StorableContext *cx, SV *cname) {
    const IV tag = cx->tag_count;
    SV *placeholder = Zorv_newSViv(0);
    S_seen(cx, placeholder, cname);
    const int type = S_get_byte(cx);
    SV *text;
    // The type byte is read here instead of through S_retrieve because nothing but a plain string
    // may follow.
    if (type == ITEM_SCALAR)
        text = S_retrieve_scalar(cx, cname, false);
    else if (type == ITEM_LSCALAR)
        text = S_retrieve_lscalar(cx, cname, false);
    else if (type < 0)
        return nullptr;
    else
        S_croak(cx, "Unexpected type %d in retrieve_code\n", type);
    if (!text)
        return nullptr;
    // The stored text starts after the keyword, so "sub " in front makes it an expression: "{ 1;
    // }" becomes "sub { 1; }".
    SV *source = Zorv_sv_2mortal(newSVpvs("sub "));
    Zorv_sv_catsv_flags(source, text, 0);
    if (!cx->eval_var)
        cx->eval_var = SvREFCNT_inc(Zorv_get_sv("Storable::Eval", GV_ADD));
    // Compiling the text requires $Storable::Eval. Without it, $Storable::forgive_me gives the
    // source back as a string in place of the sub, and with neither the retrieve dies.
    if (!SvTRUE(cx->eval_var)) {
        if (!S_setting(&cx->forgive_me, "Storable::forgive_me"))
            S_croak(cx, "Can't eval, please set $Storable::Eval to a true value");
        SV *sv = Zorv_newSVsv(source);
        Zorv_av_store(cx->seen_items, (I32)tag, sv);
        return sv;
    }
    Zorv_push_scope();
    save_tmps();
    SV *cv;
    SV *eval = cx->eval_var;
    // $Storable::Eval may be a sub that receives the source and returns the code reference, which
    // lets the program decide how the text is compiled. With another true value the text is
    // evaluated directly.
    if (SvROK(eval) && SvTYPE(SvRV(eval)) == SVt_PVCV) {
        // The error variable is emptied first, so that an old error is not taken for one raised by
        // the callback.
        Zorv_sv_setpvn(GvSVn(ZV_errgv), "", 0);
        SV **sp = extend_arg_stack(ZV_stack_sp, 1);
        push_mark(sp);
        *++sp = Zorv_sv_2mortal(Zorv_newSVsv(source));
        ZV_stack_sp = sp;
        const I32 count = Zorv_call_sv(eval, G_SCALAR);
        if (count != 1)
            S_croak(cx, "Unexpected return value from $Storable::Eval callback\n");
        cv = *ZV_stack_sp--;
        if (SvTRUE(GvSVn(ZV_errgv))) {
            STRLEN elen;
            S_croak(cx, "code %s caused an error: %s", SvPVX_const(source),
                    Zorv_sv_2pv_flags(GvSVn(ZV_errgv), &elen, 0));
        }
    } else {
        cv = Zorv_eval_pv(SvPVX_const(source), 1);
    }
    if (!cv || !SvROK(cv) || SvTYPE(SvRV(cv)) != SVt_PVCV)
        S_croak(cx, "code %s did not evaluate to a subroutine reference\n", SvPVX_const(source));
    SV *code = SvRV(cv);
    // The table must take its count of the sub before the temporaries are freed, because the
    // reference that holds it may be one of them.
    Zorv_av_store(cx->seen_items, (I32)tag, SvREFCNT_inc(code));
    free_tmps_if_any();
    Zorv_pop_scope();
    return code;
}

// Old images: an array of 'I' (empty) and 'i' (an item) slots.
SV *S_old_retrieve_array(StorableContext *cx) {
    I32 len;
    if (!S_read_len(cx, &len) || !S_may_hold(cx, (STRLEN)len))
        return nullptr;
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    S_seen(cx, (SV *)av, nullptr);
    if (len > 0)
        Zorv_av_extend(av, S_presize(len));
    for (I32 i = 0; i < len; i++) {
        const int c = S_get_byte(cx);
        if (c < 0)
            return nullptr;
        // An empty slot is a bare letter without an item, so it takes no tag and the array simply
        // has no element there.
        if (c == 'I')
            continue;
        if (c != 'i')
            S_corrupt(cx);
        SV *sv = S_retrieve(cx, nullptr);
        if (!sv)
            return nullptr;
        S_need_scalar(cx, sv);
        if (!S_av_store(av, i, sv))
            return nullptr;
    }
    return (SV *)av;
}

// Old images: entries of 'V' (undefined, one value shared within the hash) or
// 'v' and an item, then 'k' and the key.
SV *S_old_retrieve_hash(StorableContext *cx) {
    I32 len;
    if (!S_read_len(cx, &len) || !S_may_hold(cx, (STRLEN)len))
        return nullptr;
    HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    S_seen(cx, (SV *)hv, nullptr);
    if (len > 0)
        Zorv_hv_ksplit(hv, S_presize(len) + 1);
    SV *sv_h_undef = nullptr;
    for (I32 i = 0; i < len; i++) {
        const int c = S_get_byte(cx);
        SV *sv;
        if (c < 0) {
            sv = nullptr;
        } else if (c == 'V') {
            // This value is not registered, as a 'V' has no tag in the image and counting it would
            // shift the later ones. Being mortal, it goes away with the temporaries unless the
            // hash has taken a count.
            if (!sv_h_undef)
                sv_h_undef = Zorv_sv_2mortal(Zorv_newSV(0));
            sv = sv_h_undef;
        } else if (c == 'v') {
            sv = S_retrieve(cx, nullptr);
            if (sv)
                S_need_scalar(cx, sv);
        } else {
            S_corrupt(cx);
        }
        const int k = sv ? S_get_byte(cx) : -1;
        if (sv && k >= 0 && k != 'k')
            S_corrupt(cx);
        I32 klen;
        if (!sv || k < 0 || !S_read_len(cx, &klen) || !S_read_key(cx, (STRLEN)klen) ||
            !S_hv_store(hv, nullptr, cx->key_buffer.start, (STRLEN)klen, 0, sv))
            return nullptr;
    }
    return (SV *)hv;
}

SV *S_retrieve_other(StorableContext *cx) {
    S_corrupt(cx);
}

// Dispatches in two steps: the types of the first switch also occur in major 0 images, where
// arrays and hashes have a layout of their own, and the later types are refused for such images.
// Numbers are registered after their bytes are read, which does not disturb the tags because
// nothing nested lies in between.
SV *S_retrieve_item(StorableContext *cx, int type, SV *cname) {
    switch (type) {
    case ITEM_LSCALAR:
        return S_retrieve_lscalar(cx, cname, false);
    case ITEM_ARRAY:
        return cx->old_table ? S_old_retrieve_array(cx) : S_retrieve_array(cx, cname);
    case ITEM_HASH:
        return cx->old_table ? S_old_retrieve_hash(cx) : S_retrieve_hash(cx, cname);
    case ITEM_REF:
        return S_retrieve_ref(cx, cname, false);
    case ITEM_UNDEF: {
        SV *sv = Zorv_newSV(0);
        S_seen(cx, sv, cname);
        return sv;
    }
    case ITEM_INTEGER: {
        IV iv;
        if (!S_read(cx, &iv, sizeof iv))
            return nullptr;
        SV *sv = Zorv_newSViv(iv);
        S_seen(cx, sv, cname);
        return sv;
    }
    case ITEM_DOUBLE: {
        NV nv;
        if (!S_read(cx, &nv, sizeof nv))
            return nullptr;
        SV *sv = Zorv_newSVnv(nv);
        S_seen(cx, sv, cname);
        return sv;
    }
    case ITEM_BYTE: {
        const int c = S_get_byte(cx);
        if (c < 0)
            return nullptr;
        // Undoes the shift of S_store_integer: 133 becomes 5 again.
        SV *sv = Zorv_newSViv((IV)c - 128);
        S_seen(cx, sv, cname);
        return sv;
    }
    case ITEM_NETINT: {
        I32 v;
        if (!S_read_i32(cx, &v))
            return nullptr;
        SV *sv = Zorv_newSViv(v);
        S_seen(cx, sv, cname);
        return sv;
    }
    case ITEM_SCALAR:
        return S_retrieve_scalar(cx, cname, false);
    case ITEM_TIED_ARRAY:
    case ITEM_TIED_HASH:
    case ITEM_TIED_SCALAR:
        return S_retrieve_tied(cx, cname, type);
    }
    if (cx->old_table)
        return S_retrieve_other(cx);
    switch (type) {
    case ITEM_SV_UNDEF:
        return S_retrieve_immortal(cx, cname, &ZV_sv_undef);
    case ITEM_SV_YES:
        return S_retrieve_immortal(cx, cname, &ZV_sv_yes);
    case ITEM_SV_NO:
        return S_retrieve_immortal(cx, cname, &ZV_sv_no);
    case ITEM_BLESS:
        return S_retrieve_blessed(cx);
    case ITEM_IX_BLESS:
        return S_retrieve_idx_blessed(cx);
    case ITEM_HOOK:
        return S_retrieve_hook(cx, cname);
    case ITEM_OVERLOAD:
        return S_retrieve_overloaded(cx, cname, false);
    case ITEM_TIED_KEY:
        return S_retrieve_tied_elem(cx, cname, true);
    case ITEM_TIED_IDX:
        return S_retrieve_tied_elem(cx, cname, false);
    case ITEM_UTF8STR:
        return S_retrieve_scalar(cx, cname, true);
    case ITEM_LUTF8STR:
        return S_retrieve_lscalar(cx, cname, true);
    case ITEM_FLAG_HASH:
        return S_retrieve_flag_hash(cx, cname);
    case ITEM_CODE:
        return S_retrieve_code(cx, cname);
    case ITEM_WEAKREF:
        return S_retrieve_ref(cx, cname, true);
    case ITEM_WEAKOVERLOAD:
        return S_retrieve_overloaded(cx, cname, true);
    default:
        return S_retrieve_other(cx);
    }
}

// The class trailer of major 0 and 1 images: 'b' or 'B' names, then 'X'.
bool S_class_trailer(StorableContext *cx, SV *sv) {
    while (true) {
        // Names with 'b' have a one-byte length and those with 'B' a four-byte one. When several
        // are given the value is blessed anew for each, so the last one holds. The end of input,
        // like an unknown letter, makes the retrieve fail.
        const int c = S_get_byte(cx);
        if (c == 'X')
            return true;
        I32 len;
        if (c == 'b') {
            const int l = S_get_byte(cx);
            if (l < 0)
                return false;
            len = l;
        } else if (c == 'B') {
            if (!S_read_len(cx, &len))
                return false;
        } else {
            return false;
        }
        SV *name = S_read_classname(cx, (STRLEN)len);
        if (!name)
            return false;
        S_bless(sv, name);
    }
}

// Reads one item and returns it borrowed from seen_items, or null when the image ends early. cname
// is the class a preceding item announced for this value. A back reference returns before the
// rest: it registers no tag, adds no depth and has no class trailer in older images.
SV *S_retrieve(StorableContext *cx, SV *cname) {
    unsigned char old_tag[8];
    STRLEN old_tag_len = 0;
    if (cx->old_table) {
        // In a major 0 image an item begins with the tag its writer used, four bytes in a network
        // image and eight in a native one.
        old_tag_len = cx->netorder ? 4 : 8;
        if (!S_read(cx, old_tag, old_tag_len))
            return nullptr;
    }
    const int type = S_get_byte(cx);
    if (type < 0)
        return nullptr;
    if (type == ITEM_BACKREF) {
        I32 tag;
        if (cx->old_table) {
            SV **svp = (SV **)Zorv_hv_common(cx->old_tags, nullptr, (const char *)old_tag,
                                             old_tag_len, 0, HV_ACTION_SLOT, nullptr, 0);
            if (!svp) {
                UV t = 0;
                // The number serves the message alone. It is put together from the high byte down,
                // so a native tag, stored low byte first, is read from its end.
                for (STRLEN i = 0; i < old_tag_len; i++)
                    t = (t << 8) | old_tag[cx->netorder ? i : old_tag_len - 1 - i];
                S_croak(cx, "Old tag 0x%lx should have been mapped already", (unsigned long)t);
            }
            tag = (I32)SvIVX(*svp);
        } else if (!S_read_i32(cx, &tag)) {
            return nullptr;
        }
        SV **svp = tag >= 0 ? Zorv_av_fetch(cx->seen_items, tag, 0) : nullptr;
        if (!svp)
            S_croak(cx, "Object #%ld should have been retrieved already", (long)tag);
        return *svp;
    }
    // The mapping is made before the item is read, with the tag that the item is about to receive,
    // so that a value inside it can refer back to it.
    if (cx->old_table)
        Zorv_hv_common(cx->old_tags, nullptr, (const char *)old_tag, old_tag_len, 0,
                       HV_ACTION_STORE, Zorv_newSViv(cx->tag_count), 0);
    // An image with a later minor gets past the header only when accept_future_minor is set, and
    // an unknown type in it is then reported as a matter of versions. In other images such a type
    // reaches S_retrieve_other and counts as corruption.
    if (type >= ITEM_ERROR && cx->version_minor > STORABLE_BIN_MINOR &&
        S_setting(&cx->accept_future_minor, "Storable::accept_future_minor"))
        S_croak(cx,
                "Storable binary image v%d.%d contains data of type %d. This Storable is v%d.%d "
                "and can only handle data types up to %d",
                (int)cx->version_major, (int)cx->version_minor, type, STORABLE_BIN_MAJOR,
                STORABLE_BIN_MINOR, ITEM_ERROR - 1);
    // The level is given back when the item returns. After a die the cleanup sets depth to 0, so
    // no balance is needed on that path.
    if (++cx->depth > S_max_depth)
        S_croak(cx, "Storable image nested too deeply (more than %d levels)", (int)S_max_depth);
    SV *sv = S_retrieve_item(cx, type, cname);
    cx->depth--;
    if (sv && cx->version_major < 2 && !S_class_trailer(cx, sv))
        return nullptr;
    return sv;
}

// ---- the header ----

// Reads and checks the header; false when it cannot be read whole.
bool S_magic_check(StorableContext *cx) {
    unsigned char buf[32];
    int version;
    bool oldest = false;
    if (cx->handle) {
        // Five bytes cover the short magic and the version byte. The older magic has ten bytes, so
        // six more are read to get it and the byte behind it: 5 + 6 = 11.
        if (!S_read(cx, buf, 5))
            return false;
        if (memcmp(buf, S_file_magic, 4) == 0) {
            version = buf[4];
        } else {
            if (!S_read(cx, buf + 5, 6))
                return false;
            if (memcmp(buf, S_old_magic, 10) != 0)
                S_croak(cx, "File is not a zorv storable");
            version = buf[10];
            // In the oldest layout the byte after the magic is the length of the byte order string
            // and not a version. A value above 1, for example 8, is read that way and means major
            // 0.
            oldest = version > 1;
        }
    } else {
        version = S_get_byte(cx);
        if (version < 0)
            return false;
    }
    // The low bit is the network order flag and the rest the major: 5 gives major 2 in network
    // order, 4 gives major 2 in native order.
    int major = oldest ? 0 : version >> 1;
    int minor = 0;
    if (major >= 2) {
        minor = S_get_byte(cx);
        if (minor < 0)
            return false;
    }
    cx->version_major = major;
    cx->version_minor = minor;
    cx->old_table = major == 0;
    if (major > STORABLE_BIN_MAJOR ||
        (major == STORABLE_BIN_MAJOR && minor > STORABLE_BIN_MINOR &&
         !S_setting(&cx->accept_future_minor, "Storable::accept_future_minor")))
        S_croak(cx, "Storable binary image v%d.%d more recent than I am (v%d.%d)", major, minor,
                STORABLE_BIN_MAJOR, STORABLE_BIN_MINOR);
    cx->netorder = version & 1;
    if (cx->netorder)
        return true;
    int len;
    if (oldest) {
        len = version;
    } else {
        len = S_get_byte(cx);
        if (len < 0)
            return false;
    }
    // The size of NV is part of the header from v2.2 on. For earlier versions the byte must not be
    // read, as it would belong to the first item.
    const int extra = (major >= 2 && minor >= 2) ? 1 : 0;
    // The length of the byte order string comes from the image and can reach 255, more than buf
    // holds, so a mortal buffer takes it together with up to four size bytes.
    unsigned char *hdr =
        (unsigned char *)Zorv_sv_grow(Zorv_sv_2mortal(Zorv_newSV(0)), (STRLEN)len + 4);
    if (!S_read(cx, hdr, (STRLEN)len + 3 + extra))
        return false;
    if (len != (int)(sizeof S_byteorder - 1) || memcmp(hdr, S_byteorder, (STRLEN)len) != 0)
        S_croak(cx, "Byte order is not compatible");
    if (hdr[len] != sizeof(int))
        S_croak(cx, "Integer size is not compatible");
    if (hdr[len + 1] != sizeof(long))
        S_croak(cx, "Long integer size is not compatible");
    if (hdr[len + 2] != sizeof(char *))
        S_croak(cx, "Pointer size is not compatible");
    if (extra && hdr[len + 3] != sizeof(NV))
        S_croak(cx, "Double size is not compatible");
    return true;
}

// ---- retrieving ----

SV *S_do_retrieve(ZorvIO *f, SV *in, int optype) {
    StorableContext *cx = S_enter_context();
    if (!cx->key_buffer.start) {
        cx->key_buffer.start = ZorvNew(128, char);
        cx->key_buffer.size = 128;
    }
    Zorv_push_scope();
    save_tmps();
    Zorv_save_destructor(S_unwind_operation, cx);
    cx->entry = 1;
    cx->optype = optype;
    if (in) {
        // The image is read from the context's own copy: a hook may change
        // or free the caller's string while the reader is still in it.
        if (!SvPOKp(in))
            S_croak(cx, "Not a scalar string");
        STRLEN len = SvCUR(in);
        const char *pv = SvPVX_const(in);
        char *converted = nullptr;
        if (SvUTF8(in)) {
            bool is_utf8 = true;
            converted = (char *)Zorv_bytes_from_utf8((const U8 *)pv, &len, &is_utf8);
            // The flag stays true when a character does not fit in one byte. An image consists of
            // bytes, so such a string cannot be one.
            if (is_utf8)
                S_croak(cx, "Frozen string corrupt - contains characters outside 0-255");
            pv = converted;
        }
        GrowBuffer *b = &cx->memory_buffer;
        // The order matters: S_mbuf_init restores the full extent of the block, the reserve may
        // move it, and only then is end set to the end of the image, which is the limit the input
        // functions check.
        S_mbuf_init(b);
        S_mbuf_reserve(b, len);
        memcpy(b->start, pv, len);
        b->end = b->start + len;
        if (converted != SvPVX_const(in))
            Safefree(converted);
    }
    cx->handle = f;
    cx->optype = optype | CXT_RETRIEVE;
    cx->entry = 1;
    // Set before the header is read and replaced by S_magic_check once the image's own numbers are
    // known.
    cx->version_major = STORABLE_BIN_MAJOR;
    cx->version_minor = STORABLE_BIN_MINOR;
    cx->accept_future_minor = -1;
    cx->hook_cache = (HV *)Zorv_newSV_type(SVt_PVHV);
    cx->seen_items = (AV *)Zorv_newSV_type(SVt_PVAV);
    cx->class_names = (AV *)Zorv_newSV_type(SVt_PVAV);
    if (!S_magic_check(cx))
        S_croak(cx, "Magic number checking on storable %s failed", f ? "file" : "string");
    if (cx->old_table)
        cx->old_tags = (HV *)Zorv_newSV_type(SVt_PVHV);
    // Data from a file counts as tainted, and a string passes on its own state. A clone has
    // neither and keeps the value that S_dclone has set.
    if (f)
        cx->input_tainted = 1;
    else if (in)
        cx->input_tainted = SvMAGICAL(in) && Zorv_sv_tainted(in);
    cx->undef_tag = -1;
    cx->tag_count = 0;
    cx->class_count = 0;
    cx->depth = 0;
    // The count is taken before S_clean_retrieve_context drops the table that owns the root.
    // Without it the finished structure would be freed there.
    SV *root = SvREFCNT_inc(S_retrieve(cx, nullptr));
    const bool old = cx->version_major == 0;
    S_clean_retrieve_context(cx);
    free_tmps_if_any();
    Zorv_pop_scope();
    if (cx->parent)
        S_free_context(cx);
    if (!root)
        return &ZV_sv_undef;
    // The root of a major 0 image may itself be the reference to the object. It is then returned
    // as it is, without a second reference around it.
    if (old && SvROK(root) && SvOBJECT(SvRV(root)))
        return root;
    if (SvOBJECT(root)) {
        HV *stash = SvSTASH(root);
        SV *rv = Zorv_newRV_noinc(root);
        // The writer starts with the target of the caller's reference, so that outermost
        // reference, and whether it was overloaded, is not in the image. The flag is therefore set
        // here for the root.
        if (stash && ZV_amagic_generation && Zorv_Gv_AMupdate(stash, false))
            SvFLAGS_on(root, SVf_OVERLOAD);
        return rv;
    }
    return Zorv_newRV_noinc(root);
}

SV *S_dclone(SV *sv) {
    StorableContext *cx = Context_ptr;
    if (cx->dirty)
        S_clean_context(cx);
    // An element of a tied aggregate has to be fetched first, because S_do_store tests at once
    // whether its argument is a reference.
    if (SvTYPE(sv) == SVt_PVLV && SvRMAGICAL(sv) && Zorv_mg_find(sv, ZORV_MAGIC_tiedelem))
        Zorv_mg_get(sv);
    if (!S_do_store(nullptr, sv, CXT_CLONE, 0, nullptr))
        return &ZV_sv_undef;
    // The store may have run in a nested context that it left current, so the pointer is fetched
    // again.
    cx = Context_ptr;
    GrowBuffer *b = &cx->memory_buffer;
    const STRLEN n = (STRLEN)(b->cursor - b->start);
    // Rewinding puts the cursor back to the start and end to the full size of the block, so the
    // length of the image is measured before and applied after.
    S_mbuf_init(b);
    b->end = b->start + (n ? n : b->size);
    // The retrieve reads the buffer the store left; no caller string.
    if (!cx->key_buffer.start) {
        cx->key_buffer.start = ZorvNew(128, char);
        cx->key_buffer.size = 128;
    }
    cx->input_tainted = SvMAGICAL(sv) && Zorv_sv_tainted(sv) ? 1 : 0;
    return S_do_retrieve(nullptr, nullptr, CXT_CLONE);
}

// ---- the native-sub convention ----

SV *S_mortal_result(SV *sv) {
    // The shared undef comes back without a count of its own, so making it mortal would take away
    // a count that nobody added.
    return sv == &ZV_sv_undef ? sv : Zorv_sv_2mortal(sv);
}

// Returns 1 on success and 0 when there is no output handle or a write failed. Other errors, such
// as a value that cannot be stored, die instead.
void S_pstore(CV *cv, int netorder) {
    const Args a = xs_args(cv, 2, 2, "f, obj");
    IO *io = Zorv_sv_2io(a.arg(0));
    ZorvIO *f = io ? IoOFP(io) : nullptr;
    bool ok = f && S_do_store(f, a.arg(1), 0, netorder, nullptr);
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(ok ? 1 : 0)));
}

void S_mstore(CV *cv, int netorder) {
    const Args a = xs_args(cv, 1, 1, "obj");
    SV *out = nullptr;
    // A store that failed may still have put a partial image into out, so that is released and
    // undef returned.
    if (!S_do_store(nullptr, a.arg(0), 0, netorder, &out)) {
        SvREFCNT_dec(out);
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    xs_return1(a, Zorv_sv_2mortal(out));
}

} // namespace

extern "C" {

void XS_Storable__Cxt_DESTROY(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "self");
    SV *self = a.arg(0);
    // Removing the address as part of the test means that a second DESTROY on the same value
    // passes the buffers by.
    if (SvROK(self) && SvPOK(SvRV(self)) && SvCUR(SvRV(self)) == sizeof(StorableContext) &&
        S_live_contexts.remove(SvPVX(SvRV(self))) >= 0) {
        StorableContext *cx = (StorableContext *)SvPVX(SvRV(self));
        S_free_buffer(&cx->key_buffer);
        S_free_buffer(&cx->memory_buffer);
    }
    xs_return0(a);
}

void XS_Storable_init_perinterp(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    S_init_perinterp();
    xs_return0(a);
}

void XS_Storable_pstore(CV *cv) {
    S_pstore(cv, 0);
}

void XS_Storable_net_pstore(CV *cv) {
    S_pstore(cv, 1);
}

void XS_Storable_mstore(CV *cv) {
    S_mstore(cv, 0);
}

void XS_Storable_net_mstore(CV *cv) {
    S_mstore(cv, 1);
}

void XS_Storable_pretrieve(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "f");
    IO *io = Zorv_sv_2io(a.arg(0));
    ZorvIO *f = io ? IoIFP(io) : nullptr;
    SV *res = f ? S_do_retrieve(f, nullptr, 0) : &ZV_sv_undef;
    xs_return1(a, S_mortal_result(res));
}

// Thaws a string image: the entry a fuzzing harness can drive through the
// call-in interface with one byte-string argument.
void XS_Storable_mretrieve(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sv");
    SV *res = S_do_retrieve(nullptr, a.arg(0), 0);
    xs_return1(a, S_mortal_result(res));
}

void XS_Storable_dclone(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sv");
    SV *res = S_dclone(a.arg(0));
    xs_return1(a, S_mortal_result(res));
}

void XS_Storable_last_op_in_netorder(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    // The cleanup functions leave netorder alone, so between operations it still tells the byte
    // order of the last one run in this context.
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(Context_ptr->netorder)));
}

void XS_Storable_is_storing(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    const StorableContext *cx = Context_ptr;
    // Inside a hook entry is set and the phase bit is that of the running operation. During a
    // dclone the answer therefore changes when writing gives way to reading.
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(cx->entry && (cx->optype & CXT_STORE) ? 1 : 0)));
}

void XS_Storable_is_retrieving(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    const StorableContext *cx = Context_ptr;
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(cx->entry && (cx->optype & CXT_RETRIEVE) ? 1 : 0)));
}

void boot_Storable(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("2.22");
    const char *file = "Storable";
    Zorv_newXS("Storable::Cxt::DESTROY", XS_Storable__Cxt_DESTROY, file);
    // The string after the file name is the prototype. Its length agrees with the number of
    // arguments that the function asks xs_args for.
    Zorv_newXS_flags("Storable::init_perinterp", XS_Storable_init_perinterp, file, "", 0);
    Zorv_newXS_flags("Storable::pstore", XS_Storable_pstore, file, "$$", 0);
    Zorv_newXS_flags("Storable::net_pstore", XS_Storable_net_pstore, file, "$$", 0);
    Zorv_newXS_flags("Storable::mstore", XS_Storable_mstore, file, "$", 0);
    Zorv_newXS_flags("Storable::net_mstore", XS_Storable_net_mstore, file, "$", 0);
    Zorv_newXS_flags("Storable::pretrieve", XS_Storable_pretrieve, file, "$", 0);
    Zorv_newXS_flags("Storable::mretrieve", XS_Storable_mretrieve, file, "$", 0);
    Zorv_newXS_flags("Storable::dclone", XS_Storable_dclone, file, "$", 0);
    Zorv_newXS_flags("Storable::last_op_in_netorder", XS_Storable_last_op_in_netorder, file, "", 0);
    Zorv_newXS_flags("Storable::is_storing", XS_Storable_is_storing, file, "", 0);
    Zorv_newXS_flags("Storable::is_retrieving", XS_Storable_is_retrieving, file, "", 0);
    HV *stash = Zorv_gv_stashpv("Storable", GV_ADD);
    Zorv_newCONSTSUB(stash, "BIN_MAJOR", Zorv_newSViv(STORABLE_BIN_MAJOR));
    Zorv_newCONSTSUB(stash, "BIN_MINOR", Zorv_newSViv(STORABLE_BIN_MINOR));
    Zorv_newCONSTSUB(stash, "BIN_WRITE_MINOR", Zorv_newSViv(STORABLE_BIN_WRITE_MINOR));
    // Context_ptr is null until this call, and the functions registered above use it without
    // testing it.
    S_init_perinterp();
    Zorv_get_sv("Storable::drop_utf8", GV_ADD);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
