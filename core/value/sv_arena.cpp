// Value heads and bodies: the arenas, the body table, upgrade and the sweeps of
// global destruction.
#include "value/sv_inline.h"

#include "zorv/gv.h"
#include "zorv/hv.h"

namespace {

// Supplies value heads and bodies and releases their memory at global destruction. Free heads link
// through SvANY, free bodies through their first word, and ZV_bodies_by_type tells upgrade how
// large a body is, where its stored part begins and how much of it carries over to a higher type.
// The sweeps walk the same head blocks that S_sv_add_arena chains up: Zorv_sv_clean_objs lets go
// of objects, then Zorv_sv_clean_all takes counts from whatever still lives. Zorv_sv_free_arenas
// frees the blocks without looking at the values in them, so it has to come last.
constexpr U8 bits_of(svtype t, U8 b) { return (U8)((t << 4) | b); }

// Bytes of a body that are really stored when its first front bytes are left out.
constexpr U8 S_size_after(size_t full, size_t front) { return (U8)(full - front); }

// S_size_after narrows to U8, so a stored part of 256 bytes or more would wrap to a small size
// without any other complaint.
static_assert(sizeof(XPVCV) - 8 < 256 && sizeof(XPVIO) - 8 < 256 && sizeof(regexp) - 8 < 256,
              "body sizes fit the table");

// The row used while an SVt_IV that holds a reference is upgraded: nothing to copy.
constexpr body_details fake_rv = {0, 0, 0, bits_of(SVt_IV, ZORV_BODY_NONV), 0};

} // namespace

// Indexed by svtype, so the rows must stay in enum order. The columns are stored size, bytes to
// copy on upgrade, offset of the stored part, flag bits and arena size. The SVt_PV row, 16, 16, 8,
// means that 16 bytes are allocated and stand for bytes 8 to 23 of the body.
extern "C" const struct body_details ZV_bodies_by_type[SVt_LAST] = {
    // Slot 0 serves the hash-entry free list.
    {sizeof(HE), 0, 0, bits_of(SVt_NULL, ZORV_BODY_NONV), 4080},
    // Binds have no body; their slot's free list holds the glob records (gv.cpp).
    {0, 0, 0, bits_of(SVt_BIND, ZORV_BODY_NOUPGRADE | ZORV_BODY_NONV), 0},
    // No body; size and arena serve the pointer-table entries.
    {3 * sizeof(void *), sizeof(IV), ZORV_BODY_OFF_IVX, bits_of(SVt_IV, ZORV_BODY_NONV), 4080},
    {sizeof(NV), sizeof(NV), 0, bits_of(SVt_NV, ZORV_BODY_ARENA), 4080},
    {16, 16, 8, bits_of(SVt_PV, ZORV_BODY_ARENA | ZORV_BODY_NONV), 3880},
    {24, 24, 8, bits_of(SVt_PVIV, ZORV_BODY_ARENA | ZORV_BODY_NONV), 3880},
    {32, 32, 0, bits_of(SVt_PVNV, ZORV_BODY_ARENA), 4064},
    {sizeof(XPVMG), sizeof(XPVMG), 0, bits_of(SVt_PVMG, ZORV_BODY_ARENA), 4080},
    {S_size_after(sizeof(regexp), 8), S_size_after(sizeof(XPVMG), 8), 8,
     bits_of(SVt_REGEXP, ZORV_BODY_ARENA | ZORV_BODY_NONV), 2872},
    {sizeof(XPVGV), sizeof(XPVGV), 0, bits_of(SVt_PVGV, ZORV_BODY_ARENA | ZORV_BODY_NOUPGRADE),
     4080},
    {sizeof(XPVLV), sizeof(XPVLV), 0, bits_of(SVt_PVLV, ZORV_BODY_ARENA | ZORV_BODY_NOUPGRADE),
     4080},
    {S_size_after(sizeof(XPVAV), 8), S_size_after(sizeof(XPVAV), 8), 8,
     bits_of(SVt_PVAV, ZORV_BODY_ARENA | ZORV_BODY_NOUPGRADE | ZORV_BODY_NONV), 3688},
    {S_size_after(sizeof(XPVHV), 8), S_size_after(sizeof(XPVHV), 8), 8,
     bits_of(SVt_PVHV, ZORV_BODY_ARENA | ZORV_BODY_NOUPGRADE | ZORV_BODY_NONV), 3688},
    {S_size_after(sizeof(XPVCV), 8), S_size_after(sizeof(XPVCV), 8), 8,
     bits_of(SVt_PVCV, ZORV_BODY_ARENA | ZORV_BODY_NOUPGRADE | ZORV_BODY_NONV), 3128},
    // Formats: one zeroed heap block each, sized to include the front.
    {S_size_after(sizeof(XPVFM), 8), S_size_after(sizeof(XPVFM), 8), 8,
     bits_of(SVt_PVFM, ZORV_BODY_NOUPGRADE | ZORV_BODY_NONV), 0},
    {S_size_after(sizeof(XPVIO), 8), S_size_after(sizeof(XPVIO), 8), 8,
     bits_of(SVt_PVIO, ZORV_BODY_ARENA | ZORV_BODY_NOUPGRADE | ZORV_BODY_NONV), 3640},
};

namespace {

// Slot 0 of the block becomes its header: SvANY links to the next block and SvREFCNT holds the
// slot count. With four slots, 1 links to 2, 2 to 3, and 3 ends the list. ZV_sv_root is
// overwritten, so the free list must be empty beforehand, and the block needs room for at least
// two heads.
void S_sv_add_arena(char *block, U32 size, U32 flags) {
    SV *sva = (SV *)block;
    U32 n = size / sizeof(SV);
    SvANY(sva) = ZV_sv_arenaroot;
    SvREFCNT(sva) = n;
    SvFLAGS(sva) = flags;
    ZV_sv_arenaroot = sva;
    ZV_sv_root = sva + 1;
    SV *sv = sva + 1;
    for (SV *end = sva + n - 1; sv < end; sv++) {
        SvANY(sv) = sv + 1;
        // S_visit relies on this zero count to pass over free heads.
        SvREFCNT(sv) = 0;
        SvFLAGS(sv) = SV_FREED_FLAGS;
    }
    SvANY(sv) = nullptr;
    SvREFCNT(sv) = 0;
    SvFLAGS(sv) = SV_FREED_FLAGS;
}

// Calls f for every live head whose flags masked with mask equal flags.
I32 S_visit(void (*f)(SV *), U32 flags, U32 mask) {
    I32 visited = 0;
    // New blocks go to the front of the chain, so heads from a block added while f runs are not
    // reached by this sweep.
    for (SV *sva = ZV_sv_arenaroot; sva; sva = (SV *)SvANY(sva)) {
        SV *end = sva + SvREFCNT(sva);
        for (SV *sv = sva + 1; sv < end; ++sv) {
            // Flags and count are read when the head is reached, because an earlier call of f may
            // already have freed it.
            if (SvTYPE(sv) != SVTYPEMASK && (SvFLAGS(sv) & mask) == flags && SvREFCNT(sv)) {
                f(sv);
                ++visited;
            }
        }
    }
    return visited;
}

// Cuts one reference to an object, so that the object can die while other values still exist.
// References to unblessed targets stay as they are.
void do_clean_objs(SV *ref) {
    SV *target = SvRV(ref);
    if (!target || !SvOBJECT(target))
        return;
    // A weak reference owns no count on its target, so it is only taken off the target's
    // back-reference list and nothing is decremented.
    if (SvWEAKREF(ref)) {
        Zorv_sv_del_backref(target, ref);
        SvFLAGS(ref) &= ~(SVf_WEAKREF | SVf_ROK);
        SvRV(ref) = nullptr;
    } else {
        // The reference is undone before the count drops, so code that runs as the target dies
        // does not find ref still pointing to it.
        SvFLAGS(ref) &= ~SVf_ROK;
        SvRV(ref) = nullptr;
        SvREFCNT_dec(target);
    }
}

// Handles objects held directly in a glob's slots, which do_clean_objs can't reach because no
// reference leads to them from there.
void do_clean_named_objs(SV *sv) {
    GP *gp = GvGP((GV *)sv);
    if (!gp)
        return;
    if ((gp->gp_sv && SvOBJECT(gp->gp_sv)) || (gp->gp_av && SvOBJECT(gp->gp_av)) ||
        (gp->gp_hv && SvOBJECT(gp->gp_hv)) ||
        (SvTYPE(sv) == SVt_PVGV && gp->gp_io && SvOBJECT(gp->gp_io)) ||
        (gp->gp_cv && SvOBJECT(gp->gp_cv))) {
        // The count taken here belongs to some other holder that still points to the glob; the
        // flag marks the head for that before the decrement can free it.
        SvFLAGS(sv) |= SVf_BREAK;
        SvREFCNT_dec(sv);
    }
}

void do_clean_all(SV *sv) {
    // These two are left alive, yet S_visit still counts them, so the total from Zorv_sv_clean_all
    // can stay above zero.
    if (sv == (SV *)ZV_fdpid || sv == (SV *)ZV_strtab)
        return;
    SvFLAGS(sv) |= SVf_BREAK;
    SvREFCNT_dec(sv);
}

// The stash new I/O values are blessed into; none before the symbol tables exist.
HV *S_io_file_stash() {
    if (!ZV_defstash)
        return nullptr;
    GV *gv = Zorv_gv_fetchpvn_flags("IO::File::", 10, GV_ADD, SVt_PVHV);
    return gv ? GvHV(gv) : nullptr;
}

} // namespace

extern "C" {

// Runs when the free list is empty, since S_sv_add_arena replaces the list. The head returned
// still carries its free-list link and free flags, so the caller has to initialise it.
SV *Zorv_more_sv_(void) {
    // One slot goes to the header, so a chunk with room for fewer than two heads would yield none.
    if (ZV_nice_chunk && ZV_nice_chunk_size >= 2 * sizeof(SV)) {
        char *chunk = (char *)ZV_nice_chunk;
        U32 size = ZV_nice_chunk_size;
        // The chunk now belongs to the head arenas; leaving it here as well would make
        // Zorv_sv_free_arenas free it twice.
        ZV_nice_chunk = nullptr;
        ZV_nice_chunk_size = 0;
        S_sv_add_arena(chunk, size, 0);
    } else {
        S_sv_add_arena((char *)Zorv_safesysmalloc(ZORV_HEAD_ARENA_SIZE), ZORV_HEAD_ARENA_SIZE, 0);
    }
    SV *sv = ZV_sv_root;
    ZV_sv_root = (SV *)SvANY(sv);
    return sv;
}

// Records each block in a set, which is how Zorv_sv_free_arenas finds it later; callers must not
// free it themselves.
void *Zorv_get_arena(size_t arena_size, U32 misc) {
    struct arena_set *aroot = ZV_body_arenas;
    // A full set is kept and a new one is pushed in front of it, so only the first set has to be
    // checked for space.
    if (!aroot || aroot->curr >= aroot->set_size) {
        struct arena_set *newroot = (struct arena_set *)Zorv_safesyscalloc(1, sizeof(struct arena_set));
        newroot->set_size = ZORV_ARENA_SET_CAPACITY;
        newroot->next = aroot;
        ZV_body_arenas = aroot = newroot;
    }
    struct arena_desc *adesc = &aroot->set[aroot->curr++];
    adesc->arena = (char *)Zorv_safesysmalloc(arena_size);
    adesc->size = arena_size;
    adesc->type = misc;
    return adesc->arena;
}

// Threads a new arena into the type's free list and returns its first body, which is still on the
// list and must be popped by the caller. For SVt_PVIV, 3880 / 24 gives 161 bodies, the last at
// byte 3840, with 16 bytes left over. A row with a zero body or arena size must not come here.
void *Zorv_more_bodies_(svtype type) {
    const body_details &bd = ZV_bodies_by_type[type];
    size_t size = bd.body_size;
    char *start = (char *)Zorv_get_arena(bd.arena_size, type);
    // Only whole bodies: the arena size need not be a multiple of the body size.
    char *last = start + (bd.arena_size / size - 1) * size;
    ZV_body_roots[type] = start;
    for (char *p = start; p < last; p += size)
        *(void **)p = p + size;
    *(void **)last = nullptr;
    return start;
}

// A zero len gives a bare head with no body; otherwise the buffer gets one extra byte for the
// trailing NUL.
SV *Zorv_newSV(STRLEN len) {
    SV *sv = zorv_new_head();
    if (len) {
        Zorv_sv_upgrade(sv, SVt_PV);
        Zorv_sv_grow(sv, len + 1);
    }
    return sv;
}

// Swaps the body under a head that stays at its address, so pointers to the value remain good
// while pointers into its old body do not. The type reached may be higher than the one asked for,
// when the smaller one could not hold what the value already has.
void Zorv_sv_upgrade(SV *sv, svtype new_type) {
    const svtype old_type = SvTYPE(sv);
    if (old_type == new_type)
        return;
    // The string is made an ordinary one before old_body is read below.
    if (new_type != SVt_PV && old_type >= SVt_PV && old_type <= SVt_PVMG && SvIsSHAREDKEY(sv))
        Zorv_sv_force_normal_flags(sv, 0);

    const body_details *old_details = &ZV_bodies_by_type[old_type];
    void *old_body = SvANY(sv);
    SV *referent = nullptr;

    // A new string and a string that gains a number, the common upgrades, with the
    // sizes known.
    if (old_type == SVt_NULL && new_type == SVt_PV) {
        const body_details &nd = ZV_bodies_by_type[SVt_PV];
        char *xpv = (char *)zorv_new_body_raw(SVt_PV);
        memset(xpv, 0, nd.body_size);
        // SvANY points 8 bytes before the allocation so that field offsets match the larger
        // bodies; those 8 bytes are not ours to touch.
        SvANY(sv) = xpv - nd.offset;
        SvFLAGS(sv) = (SvFLAGS(sv) & ~SVTYPEMASK) | SVt_PV;
        sv->sv_u.svu_rv = nullptr;
        return;
    }
    if (old_type == SVt_PV && new_type == SVt_PVNV) {
        const body_details &od = ZV_bodies_by_type[SVt_PV];
        const body_details &nd = ZV_bodies_by_type[SVt_PVNV];
        char *xpv = (char *)zorv_new_body_raw(SVt_PVNV);
        memset(xpv, 0, nd.body_size);
        char *body = xpv - nd.offset;
        // Bytes 8 to 23 land at the same offsets in the 32-byte body, and its first 8 bytes stay
        // zero.
        memcpy(body + od.offset, (char *)old_body + od.offset, od.copy);
        SvANY(sv) = body;
        SvFLAGS(sv) = (SvFLAGS(sv) & ~SVTYPEMASK) | SVt_PVNV;
        zorv_del_body_raw(SVt_PV, (char *)old_body + od.offset);
        return;
    }

    switch (old_type) {
    case SVt_NULL:
        break;
    case SVt_IV:
        // The head holds a pointer here and no integer, so fake_rv makes the copy below empty and
        // the pointer is put back afterwards.
        if (SvROK(sv)) {
            referent = SvRV(sv);
            old_details = &fake_rv;
            if (new_type == SVt_NV)
                new_type = SVt_PVNV;
        } else if (new_type < SVt_PVIV) {
            // The integer must survive: a request for SVt_NV becomes SVt_PVNV, one for SVt_PV
            // becomes SVt_PVIV.
            new_type = (new_type == SVt_NV) ? SVt_PVNV : SVt_PVIV;
        }
        break;
    case SVt_NV:
        if (new_type < SVt_PVNV)
            new_type = SVt_PVNV;
        break;
    case SVt_PV:
    case SVt_PVIV:
    case SVt_PVNV:
    case SVt_PVMG:
        break;
    default:
        // Of the types that get here, only SVt_REGEXP lacks this bit and may go on to a higher
        // type.
        if (old_details->bits & ZORV_BODY_NOUPGRADE)
            Zorv_croak("Can't upgrade %s (%lu) to %lu", Zorv_sv_reftype(sv, 0),
                       (unsigned long)old_type, (unsigned long)new_type);
    }

    // Tested after the adjustments above: SVt_NV asked for SVt_IV has by now become SVt_PVNV and
    // passes, while SVt_PVMG asked for SVt_PV croaks.
    if (old_type > new_type)
        Zorv_croak("sv_upgrade from type %d down to type %d", (int)old_type, (int)new_type);

    const body_details &nd = ZV_bodies_by_type[new_type];
    SvFLAGS(sv) = (SvFLAGS(sv) & ~SVTYPEMASK) | new_type;

    switch (new_type) {
    case SVt_IV:
        // No body is allocated; the pointer is worked out from the head, where the integer itself
        // is kept.
        SvANY(sv) = zorv_iv_body_of(sv);
        sv->sv_u.svu_iv = 0;
        return;
    // Only an empty head arrives here, because an SVt_IV was raised to SVt_PVNV, so there is
    // nothing to copy or give back.
    case SVt_NV: {
        char *xpv = (char *)zorv_new_body_raw(SVt_NV);
        *(NV *)xpv = 0.0;
        SvANY(sv) = xpv;
        return;
    }
    case SVt_PVAV:
    case SVt_PVHV: {
        // A string buffer cannot become the element or bucket array.
        if (old_type >= SVt_PV && SvPVX(sv) && ((XPVMG *)old_body)->xpv_len) {
            // With an offset in force SvPVX is not the start of the allocation, and freeing it
            // would hand over a wrong address.
            if (SvOOK(sv))
                Zorv_sv_backoff(sv);
            Zorv_safesysfree(SvPVX(sv));
        }
        sv->sv_u.svu_array = nullptr;
        SvFLAGS(sv) &= ~SVf_OOK;
        char *xpv = (char *)zorv_new_body_raw(new_type);
        memset(xpv, 0, nd.body_size);
        SvANY(sv) = xpv - nd.offset;
        if (new_type == SVt_PVAV) {
            // Both are highest indexes, so -1 means no elements and no slots.
            AvFILLp((AV *)sv) = -1;
            AvMAX((AV *)sv) = -1;
            SvFLAGS(sv) = (SvFLAGS(sv) | SVpav_REAL) & ~SVpav_REIFY;
        } else {
            SvOK_off(sv);
            SvFLAGS(sv) |= SVphv_SHAREKEYS;
            // The highest bucket index, hence eight buckets, although the bucket array itself is
            // still null.
            HvMAX((HV *)sv) = 7;
        }
        // Lower types have no magic or stash fields to read; from here up both move over, so a
        // blessed value stays blessed.
        if (old_type >= SVt_PVMG) {
            SvMAGIC(sv) = ((XPVMG *)old_body)->xmg_magic;
            SvSTASH(sv) = ((XPVMG *)old_body)->xmg_stash;
        }
        break;
    }
    case SVt_REGEXP:
        SvFLAGS(sv) |= SVf_FAKE;
        [[fallthrough]];
    case SVt_PV:
    case SVt_PVIV:
    case SVt_PVNV:
    case SVt_PVMG:
    case SVt_PVGV:
    case SVt_PVLV:
    case SVt_PVCV:
    case SVt_PVFM:
    case SVt_PVIO: {
        char *body;
        if (new_type == SVt_PVFM) {
            body = (char *)Zorv_safesyscalloc(1, sizeof(XPVFM));
        } else {
            char *xpv = (char *)zorv_new_body_raw(new_type);
            memset(xpv, 0, nd.body_size);
            body = xpv - nd.offset;
        }
        // Every field both bodies have keeps its value.
        size_t from = old_details->offset > nd.offset ? old_details->offset : nd.offset;
        // SVt_PVIV to SVt_PVNV: from is 8 and both ends are 32, so 24 bytes are copied. An empty
        // value or a reference has a zero end, and the test of to against from then keeps the
        // subtraction from wrapping.
        size_t old_end = (size_t)old_details->offset + old_details->copy;
        size_t new_end = (size_t)nd.offset + nd.body_size;
        size_t to = old_end < new_end ? old_end : new_end;
        if (old_body && to > from)
            memcpy(body + from, (char *)old_body + from, to - from);
        SvANY(sv) = body;
        if (new_type == SVt_PVIO) {
            IoPAGE_LEN((IO *)sv) = 60;
            if (HV *stash = S_io_file_stash()) {
                SvFLAGS(sv) |= SVs_OBJECT;
                // The object owns a count on its stash.
                SvSTASH(sv) = (HV *)SvREFCNT_inc((SV *)stash);
                if (ZV_stashcache)
                    Zorv_hv_clear(ZV_stashcache);
            }
        }
        // Must follow the copy: an SVt_IV keeps its integer in this same head field, and setting
        // the field earlier would destroy it. It ends up as the saved reference or as a null
        // buffer pointer.
        if (old_type < SVt_PV)
            sv->sv_u.svu_rv = referent;
        break;
    }
    default:
        Zorv_croak("panic: sv_upgrade to unknown type %lu", (unsigned long)new_type);
    }

    // SVt_IV has no body to give back. The offset is added because the free list needs the true
    // start of the allocation.
    if (old_type >= SVt_NV && old_type <= SVt_REGEXP)
        zorv_del_body_raw(old_type, (char *)old_body + old_details->offset);
}

// Undoes a chopped front. The byte before the string holds the distance if it is 1 to 255; zero
// there means a full STRLEN sits just in front of it. With 5 there, SvLEN grows by 5, SvPVX moves
// back by 5 and the text slides down with its NUL.
int Zorv_sv_backoff(SV *sv) {
    const char *s = SvPVX_const(sv);
    STRLEN delta = (U8)s[-1];
    if (!delta)
        memcpy(&delta, s - 1 - sizeof(STRLEN), sizeof(STRLEN));
    SvLEN(sv) += delta;
    SvPVX(sv) -= delta;
    memmove(SvPVX(sv), s, SvCUR(sv) + 1);
    SvFLAGS(sv) &= ~SVf_OOK;
    return 0;
}

// Takes ownership of chunk and keeps the larger of it and the one already waiting, until
// Zorv_more_sv_ turns that into heads.
void Zorv_offer_nice_chunk(void *chunk, U32 chunk_size) {
    if (ZV_nice_chunk_size >= chunk_size) {
        Zorv_safesysfree(chunk);
    } else {
        Zorv_safesysfree(ZV_nice_chunk);
        ZV_nice_chunk = chunk;
        ZV_nice_chunk_size = chunk_size;
    }
}

void Zorv_sv_clean_objs(void) {
    ZV_in_clean_objs = true;
    S_visit(do_clean_objs, SVf_ROK, SVf_ROK);
    // SVp_POK is in the mask but not among the wanted flags, so a head of this type that has the
    // bit set is passed over.
    S_visit(do_clean_named_objs, SVt_PVGV | SVp_SCREAM, SVTYPEMASK | SVp_POK | SVp_SCREAM);
    ZV_in_clean_objs = false;
}

// Each sweep takes one count from a head it visits, so a value with a count of 3 may need three.
// The result is the number of heads visited, not the number freed.
I32 Zorv_sv_clean_all(void) {
    ZV_in_clean_all = true;
    I32 cleaned = S_visit(do_clean_all, 0, 0);
    ZV_in_clean_all = false;
    return cleaned;
}

void Zorv_sv_free_arenas(void) {
    SV *sva = ZV_sv_arenaroot;
    while (sva) {
        // The link lives inside the block, so it is read before the block is freed.
        SV *next = (SV *)SvANY(sva);
        while (next && (SvFLAGS(next) & SVf_FAKE))
            next = (SV *)SvANY(next);
        if (!(SvFLAGS(sva) & SVf_FAKE))
            Zorv_safesysfree(sva);
        sva = next;
    }
    struct arena_set *aroot = ZV_body_arenas;
    while (aroot) {
        struct arena_set *next = aroot->next;
        for (I32 i = (I32)aroot->curr - 1; i >= 0; i--)
            Zorv_safesysfree(aroot->set[i].arena);
        Zorv_safesysfree(aroot);
        aroot = next;
    }
    ZV_body_arenas = nullptr;
    // These lists pointed into the arenas just released.
    for (void *&root : ZV_body_roots)
        root = nullptr;
    for (int i = 0; i < ZORV_AV_BLOCK_SLOTS; i++) {
        while (void *block = ZV_av_blocks[i]) {
            ZV_av_blocks[i] = *(void **)block;
            Zorv_safesysfree(block);
        }
        ZV_av_blocks_n[i] = 0;
    }
    for (int i = 0; i < ZORV_PV_BLOCK_MAX / 8; i++) {
        while (void *block = ZV_pv_blocks[i]) {
            ZV_pv_blocks[i] = *(void **)block;
            // Slot i holds blocks of (i + 1) * 8 bytes, so slot 3 means 32. The whole block is
            // made accessible again before it goes back to the allocator.
            ASAN_UNPOISON_MEMORY_REGION(block, (size_t)(i + 1) * 8);
            Zorv_safesysfree(block);
        }
        ZV_pv_blocks_n[i] = 0;
    }
    Zorv_safesysfree(ZV_nice_chunk);
    ZV_nice_chunk = nullptr;
    ZV_nice_chunk_size = 0;
    ZV_sv_arenaroot = nullptr;
    ZV_sv_root = nullptr;
}

void Zorv_sv_report_used(void) {}

} // extern "C"
