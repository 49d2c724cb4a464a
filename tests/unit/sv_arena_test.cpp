// Value heads, bodies, arenas, upgrade and the global-destruction sweeps.
#include <vector>

#include "harness.h"

#include <vector>

#include "value/sv_inline.h"

namespace {

// Exercises the storage beneath the values: how a value changes type, how heads and bodies are
// carved from arenas and used again, and what the final sweep releases. Type changes are driven by
// tables, and those that must fail run in a child process because they end it. The arena tests
// read the allocator's global lists directly, so the order of allocations and releases inside them
// matters. Each test gives back what it made, except where the sweep or a child's exit takes over.
struct UpgradeCase {
    svtype from_setup; // how the value starts
    svtype request;
    // Can differ from the request, because the new body must also hold what the value already had.
    svtype result;
};

// The three simple types get real contents, so an upgrade has something to carry over. Other types
// start empty.
SV *make_of_type(svtype t) {
    switch (t) {
    case SVt_IV:
        return Zorv_newSViv(42);
    case SVt_NV:
        return Zorv_newSVnv(2.5);
    case SVt_PV:
        return Zorv_newSVpvn("abc", 3);
    default:
        return Zorv_newSV_type(t);
    }
}

} // namespace

TEST_F(ZorvTest, NewValueIsUndefinedNull) {
    SV *sv = Zorv_newSV(0);
    EXPECT_EQ(SvTYPE(sv), SVt_NULL);
    EXPECT_EQ(SvREFCNT(sv), 1u);
    EXPECT_EQ(SvFLAGS(sv), 0u);
    EXPECT_EQ(SvANY(sv), nullptr);
    SvREFCNT_dec(sv);

    SV *pv = Zorv_newSV(10);
    EXPECT_EQ(SvTYPE(pv), SVt_PV);
    // Ten characters and the closing NUL need 11 bytes. As the size is also a multiple of 8, the
    // buffer has at least 16.
    EXPECT_GE(SvLEN(pv), 11u);
    EXPECT_EQ(SvLEN(pv) % 8, 0u);
    SvREFCNT_dec(pv);
}

TEST_F(ZorvTest, UpgradeFollowsTheTypeOrder) {
    // An integer asked to become a double ends as `SVt_PVNV`, the type with room for both. An
    // undefined value has nothing to keep, so it gets exactly the type asked for.
    const UpgradeCase cases[] = {
        {SVt_IV, SVt_NV, SVt_PVNV},   {SVt_IV, SVt_PV, SVt_PVIV},
        {SVt_NV, SVt_PV, SVt_PVNV},   {SVt_NULL, SVt_NV, SVt_NV},
        {SVt_PV, SVt_PVMG, SVt_PVMG}, {SVt_NULL, SVt_PVIO, SVt_PVIO},
        {SVt_PV, SVt_PVLV, SVt_PVLV}, {SVt_IV, SVt_PVCV, SVt_PVCV},
        {SVt_NV, SVt_PVFM, SVt_PVFM}, {SVt_PV, SVt_REGEXP, SVt_REGEXP},
    };
    for (const UpgradeCase &c : cases) {
        SV *sv = make_of_type(c.from_setup);
        Zorv_sv_upgrade(sv, c.request);
        EXPECT_EQ(SvTYPE(sv), c.result) << c.from_setup << " -> " << c.request;
        SvREFCNT_dec(sv);
    }
}

TEST_F(ZorvTest, UpgradeKeepsTheFieldsBothBodiesHave) {
    SV *iv = Zorv_newSViv(-7);
    Zorv_sv_upgrade(iv, SVt_NV);
    EXPECT_EQ(SvTYPE(iv), SVt_PVNV);
    EXPECT_EQ(SvIVX(iv), -7);
    EXPECT_TRUE(SvIOK(iv));

    SV *nv = Zorv_newSVnv(1.25);
    Zorv_sv_upgrade(nv, SVt_PVMG);
    EXPECT_EQ(SvNVX(nv), 1.25);

    SV *pv = Zorv_newSVpvn("hello", 5);
    Zorv_sv_upgrade(pv, SVt_PVMG);
    EXPECT_STREQ(SvPVX(pv), "hello");
    EXPECT_EQ(SvCUR(pv), 5u);
    // The second upgrade must carry the string over and also set the handle's own start value, a
    // page length of 60.
    Zorv_sv_upgrade(pv, SVt_PVIO);
    EXPECT_STREQ(SvPVX(pv), "hello");
    EXPECT_EQ(IoPAGE_LEN((IO *)pv), 60);

    SV *target = Zorv_newSViv(1);
    // Takes over the only count of `target`, while `rv2` below adds one.
    SV *rv = Zorv_newRV_noinc(target);
    Zorv_sv_upgrade(rv, SVt_PVMG);
    EXPECT_TRUE(SvROK(rv));
    EXPECT_EQ(SvRV(rv), target);
    SV *rv2 = Zorv_newRV(target);
    Zorv_sv_upgrade(rv2, SVt_NV);
    EXPECT_EQ(SvTYPE(rv2), SVt_PVNV);
    EXPECT_EQ(SvRV(rv2), target);
    // Upgrading moves the pointer without touching the count, so it is still one for each
    // reference.
    EXPECT_EQ(SvREFCNT(target), 2u);

    // `target` is not in the list: releasing the two references drops its two counts.
    for (SV *sv : {iv, nv, pv, rv, rv2})
        SvREFCNT_dec(sv);
}

TEST_F(ZorvTest, NewAggregatesHaveTheirStartState) {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    // The fill is the highest index in use, so -1 means an empty array. A maximum of -1 means that
    // no room is allocated either.
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(AvMAX(av), -1);
    EXPECT_TRUE(AvREAL(av));
    EXPECT_FALSE(AvREIFY(av));
    EXPECT_EQ(AvARRAY(av), nullptr);
    HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    // The highest bucket index, so eight buckets. The array for them does not exist yet.
    EXPECT_EQ(HvMAX(hv), 7u);
    EXPECT_TRUE(HvSHAREKEYS(hv));
    EXPECT_EQ(HvARRAY(hv), nullptr);
    // Making a handle must leave the global object count as it was.
    const IV objects = ZV_sv_objcount;
    SV *io = Zorv_newSV_type(SVt_PVIO);
    EXPECT_EQ(IoPAGE_LEN((IO *)io), 60);
    EXPECT_EQ(ZV_sv_objcount, objects);
    for (SV *sv : {(SV *)av, (SV *)hv, io})
        SvREFCNT_dec(sv);
}

namespace {

// The unused parameter gives these functions the signature that `run_in_child` calls.
void upgrade_array_to_hash(void *) {
    Zorv_sv_upgrade(Zorv_newSV_type(SVt_PVAV), SVt_PVHV);
}
void upgrade_code_to_format(void *) {
    Zorv_sv_upgrade(Zorv_newSV_type(SVt_PVCV), SVt_PVFM);
}
void upgrade_down(void *) {
    Zorv_sv_upgrade(Zorv_newSVpvn("x", 1), SVt_IV);
}
void upgrade_to_bind(void *) {
    Zorv_sv_upgrade(Zorv_newSV(0), SVt_BIND);
}

} // namespace

TEST_F(ZorvTest, UpgradeErrorsDieWithTheirMessages) {
    const struct {
        void (*f)(void *);
        const char *message;
    } cases[] = {
        {upgrade_array_to_hash, "Can't upgrade ARRAY (11) to 12.\n"},
        {upgrade_code_to_format, "Can't upgrade CODE (13) to 14.\n"},
        {upgrade_down, "sv_upgrade from type 4 down to type 2.\n"},
        {upgrade_to_bind, "panic: sv_upgrade to unknown type 1.\n"},
    };
    for (const auto &c : cases) {
        // A refused upgrade ends the process with status 255, so each case needs a child of its
        // own, and the message is read from its error output.
        ChildResult r = run_in_child(c.f, nullptr);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.status, 255);
    }
}

TEST_F(ZorvTest, FreedHeadsAndBodiesAreReused) {
    SV *a = Zorv_newSVpvn("abc", 3);
    void *body = SvANY(a);
    const IV count = ZV_sv_count;
    SvREFCNT_dec(a);
    EXPECT_EQ(ZV_sv_count, count - 1);
    // The head can still be read after the release because it stays part of its arena. Its flags
    // now mark it as free.
    EXPECT_EQ(SvFLAGS(a), SV_FREED_FLAGS);
    SV *b = Zorv_newSVpvn("xyz", 3);
    // The head freed last is the first to be handed out. The body returns as well because both
    // values have the same type, so no other allocation may come between.
    EXPECT_EQ(b, a);
    EXPECT_EQ(SvANY(b), body);
    SvREFCNT_dec(b);
}

// Every body handed out lies wholly inside its arena, also where the arena size
// is not a multiple of the body size.
TEST_F(ZorvTest, BodiesFillTheirArenaAndNoMore) {
    for (svtype type : {SVt_PV, SVt_PVIV, SVt_PVMG, SVt_PVLV}) {
        const body_details &bd = ZV_bodies_by_type[type];
        std::vector<SV *> svs;
        // This is more than two arenas can hold, and all values stay alive, so the loop has to
        // pass the end of one arena and go on in another.
        for (size_t i = 0; i < 2 * bd.arena_size / bd.body_size + 1; i++) {
            SV *sv = Zorv_newSV_type(type);
            // `SvANY` may point before the memory that was really allocated, where a type leaves
            // out leading fields. Adding `bd.offset` gives the true start of the body.
            memset((char *)SvANY(sv) + bd.offset, 0, bd.body_size); // ASan sees a stray byte
            svs.push_back(sv);
        }
        for (SV *sv : svs)
            SvREFCNT_dec(sv);
    }
}

TEST_F(ZorvTest, HeadArenaFromASpareBlock) {
    // Drain the free list so that the next head needs a new arena.
    std::vector<SV *> held;
    // The heads are kept in `held`; releasing them here would only refill the list.
    while (ZV_sv_root)
        held.push_back(Zorv_newSV(0));
    void *spare = Zorv_safesysmalloc(1000);
    Zorv_offer_nice_chunk(spare, 1000);
    SV *sv = Zorv_newSV(0);
    EXPECT_EQ((void *)ZV_sv_arenaroot, spare);
    // The first slot of a head arena describes the arena itself, and its reference count holds the
    // number of slots. With 24-byte heads, 1000 bytes make 41 slots.
    EXPECT_EQ(SvREFCNT(ZV_sv_arenaroot), 1000u / sizeof(SV));
    // Slot 0 is taken by that description, so the first usable head is slot 1.
    EXPECT_EQ(sv, ZV_sv_arenaroot + 1);
    EXPECT_EQ(ZV_nice_chunk, nullptr);
    // Offering a smaller block keeps the larger spare; a larger one replaces it.
    void *big = Zorv_safesysmalloc(2000);
    Zorv_offer_nice_chunk(big, 2000);
    // The test keeps no pointer to this block, so it belongs to the callee whether it is used or
    // not.
    Zorv_offer_nice_chunk(Zorv_safesysmalloc(100), 100);
    EXPECT_EQ(ZV_nice_chunk, big);
    for (SV *h : held)
        SvREFCNT_dec(h);
    SvREFCNT_dec(sv);
}

TEST_F(ZorvTest, BackoffUndoesAFrontChop) {
    // The sizes lie on both sides of the point where the offset no longer fits in one byte: 255 is
    // the last short form, 256 the first long one.
    for (STRLEN chop : {1u, 255u, 256u, 300u}) {
        SV *sv = Zorv_newSV(0);
        // `chop` filler characters and then "tail!", so the text left after the chop is the same
        // for each size.
        std::string text(chop + 5, 'a');
        text.replace(chop, 5, "tail!");
        Zorv_sv_setpvn(sv, text.data(), text.size());
        char *start = SvPVX(sv);
        const STRLEN len = SvLEN(sv);
        // Chop by hand as the string code does: offset stored in front of PVX.
        SvPVX(sv) += chop;
        SvCUR(sv) -= chop;
        SvLEN(sv) -= chop;
        if (chop < 256) {
            SvPVX(sv)[-1] = (char)chop;
        } else {
            SvPVX(sv)[-1] = 0;
            // In the long form a zero byte sits before the text and the full offset before that
            // zero. For a chop of 300 the offset fills bytes 291 to 298 of the buffer and the zero
            // is byte 299. The place need not be aligned, hence `memcpy`.
            memcpy(SvPVX(sv) - 1 - sizeof(STRLEN), &chop, sizeof chop);
        }
        SvFLAGS(sv) |= SVf_OOK;
        EXPECT_EQ(Zorv_sv_backoff(sv), 0);
        // Backing off moves the text to the front of the buffer, so the start and the full length
        // return while the content is still the tail.
        EXPECT_EQ(SvPVX(sv), start);
        EXPECT_EQ(SvLEN(sv), len);
        EXPECT_STREQ(SvPVX(sv), "tail!");
        EXPECT_FALSE(SvOOK(sv));
        SvREFCNT_dec(sv);
    }
}

TEST_F(ZorvTest, CleanAllSweepsEveryLiveValueButTheKeptOnes) {
    // The tables go first, so that the sweep does not have to deal with the values they hold.
    zorv_test_free_symbol_tables();
    SV *a = Zorv_newSVpvn("a", 1);
    SV *b = Zorv_newSViv(5);
    SvREFCNT_inc(b); // would leak without the sweep
    AV *fdpid = (AV *)Zorv_newSV_type(SVt_PVAV);
    // Hooking the array into this global is what makes the sweep pass it over.
    ZV_fdpid = fdpid;
    const IV before = ZV_sv_count;
    I32 visited = Zorv_sv_clean_all();
    EXPECT_GE(visited, 2);
    // A swept head has all type bits set, which is how it is told from a live one.
    EXPECT_EQ(SvTYPE(a), SVTYPEMASK);
    EXPECT_EQ(SvTYPE(b), SVt_IV); // had two counts: one dropped
    EXPECT_EQ(SvTYPE(fdpid), SVt_PVAV);
    EXPECT_LT(ZV_sv_count, before);
    // Swept heads are never reused.
    SV *fresh = Zorv_newSV(0);
    EXPECT_NE(fresh, a);
    SvREFCNT_dec(fresh);
    // The global is cleared before the array's last count goes, so it never points to freed
    // memory.
    ZV_fdpid = nullptr;
    SvREFCNT_dec((SV *)fdpid);
}

// An arena holds only whole bodies, also when its size is no multiple of theirs.
TEST_F(ZorvTest, BodyArenasHandOutOnlyWholeBodies) {
    for (svtype type : {SVt_PV, SVt_PVAV, SVt_PVHV, SVt_PVCV, SVt_PVIO}) {
        const body_details &bd = ZV_bodies_by_type[type];
        // Integer division drops the rest at the end of an arena, where no whole body fits.
        const size_t per_arena = bd.arena_size / bd.body_size;
        std::vector<SV *> values;
        for (size_t i = 0; i < 2 * per_arena + 1; i++)
            values.push_back(Zorv_newSV_type(type));
        for (SV *sv : values) {
            const char *body = (const char *)SvANY(sv) + bd.offset;
            bool inside = false;
            // Walks the arena records, of which the first `curr` in each set are in use. A body
            // passes if one arena of its own type contains it from first to last byte. It may end
            // exactly at the arena's end, so the upper test allows equality.
            for (arena_set *set = ZV_body_arenas; set && !inside; set = set->next)
                for (U32 i = 0; i < set->curr && !inside; i++)
                    inside = set->set[i].type == (U32)type && body >= set->set[i].arena &&
                             body + bd.body_size <= set->set[i].arena + set->set[i].size;
            EXPECT_TRUE(inside) << "type " << type;
        }
        for (SV *sv : values)
            SvREFCNT_dec(sv);
    }
}
