// Arrays: growth, indexes, ownership, front slots, read-only refusals and ties.
#include "harness.h"

#include <string>
#include <vector>

namespace {

AV *new_av() {
    return (AV *)Zorv_newSV_type(SVt_PVAV);
}

// An array of n integers 0 .. n-1.
AV *ints(int n) {
    AV *av = new_av();
    for (int i = 0; i < n; i++)
        Zorv_av_push(av, Zorv_newSViv(i));
    return av;
}

// Fetches without lval, so a hole or an index past the end comes back as a null slot and is
// reported as -999, a value that no test stores. Looking at a missing element this way does not
// create it.
IV iv_at(AV *av, I32 key) {
    SV **svp = Zorv_av_fetch(av, key, 0);
    return svp ? SvIVX(*svp) : -999;
}

// Every slot above FILL of an owning array holds ZV_sv_undef.
bool tail_is_undef(AV *av) {
    // MAX is the last usable index and not a count, hence the <=. When FILL equals MAX the loop
    // does not run and the answer is true.
    for (SSize_t i = AvFILLp(av) + 1; i <= AvMAX(av); i++)
        if (AvARRAY(av)[i] != &ZV_sv_undef)
            return false;
    return true;
}

// Objects whose destruction is recorded, with a look at the array at that moment.
struct Watch {
    AV *av;
    // The three vectors grow in step, with one entry in each for every destroyed element, so equal
    // positions describe the same release.
    std::vector<IV> order;
    std::vector<SSize_t> fill_seen;
    std::vector<bool> slot_empty;
};
// The hook is a plain function pointer that receives just the SV, so it has to reach its record
// through a global.
Watch *watch;

// Relies on each element's integer being the index it was pushed at, so the value also names the
// slot to inspect. This holds as long as nothing has been shifted or unshifted.
bool record_destroy(SV *sv) {
    watch->order.push_back(SvIVX(sv));
    watch->fill_seen.push_back(AvFILLp(watch->av));
    const SSize_t i = SvIVX(sv);
    // The MAX test comes first so that a slot beyond the block is not read; such a slot counts as
    // empty.
    watch->slot_empty.push_back(i > AvMAX(watch->av) || AvARRAY(watch->av)[i] == &ZV_sv_undef);
    return false;
}

// Fills an array with n objects and keeps the destroy hook installed for its own lifetime. The
// global watch points at the member w, so an instance must not be copied or moved while it is in
// use.
struct WatchedArray {
    Watch w;
    HV *stash;
    // These initialisers run before the constructor body, so they catch both globals before it
    // overwrites them.
    HV *saved_defstash = ZV_defstash;
    bool (*saved_hook)(SV *) = ZV_destroyhook;

    explicit WatchedArray(int n) {
        stash = (HV *)Zorv_newSV_type(SVt_PVHV);
        w.av = new_av();
        for (int i = 0; i < n; i++) {
            SV *sv = Zorv_newSViv(i);
            Zorv_sv_upgrade(sv, SVt_PVMG);
            // Each object takes its own reference to the stash; the one from its creation stays
            // with this struct and is dropped in the destructor.
            SvSTASH(sv) = (HV *)SvREFCNT_inc((SV *)stash);
            SvFLAGS(sv) |= SVs_OBJECT;
            Zorv_av_push(w.av, sv);
        }
        // watch must be set before the hook that dereferences it, and both wait until the array is
        // complete.
        watch = &w;
        ZV_defstash = stash;
        ZV_destroyhook = record_destroy;
    }
    ~WatchedArray() {
        // The globals go back before the array is released, so elements still in it are not
        // recorded. After a fill to 1, for instance, the release of elements 1 and 0 leaves no
        // entry.
        ZV_defstash = saved_defstash;
        ZV_destroyhook = saved_hook;
        SvREFCNT_dec((SV *)w.av);
        SvREFCNT_dec((SV *)stash);
    }
};

// Hand-made magic records, detached before the array is freed.
MAGIC *attach(SV *sv, char type, MGVTBL *vtbl, U32 summary) {
    if (SvTYPE(sv) < SVt_PVMG)
        Zorv_sv_upgrade(sv, SVt_PVMG);
    // The record starts zeroed, so fields not set below stay null. It is linked in at the head of
    // the list, which puts the latest record first.
    MAGIC *mg = (MAGIC *)Zorv_safesyscalloc(1, sizeof(MAGIC));
    mg->mg_type = type;
    mg->mg_virtual = vtbl;
    mg->mg_moremagic = SvMAGIC(sv);
    SvMAGIC(sv) = mg;
    SvFLAGS(sv) |= summary;
    return mg;
}

void detach_all(SV *sv) {
    while (MAGIC *mg = SvMAGIC(sv)) {
        // The next pointer has to be read before the record is freed. Once the list is empty the
        // summary flags are cleared too, so they no longer announce records that are gone.
        SvMAGIC(sv) = mg->mg_moremagic;
        Zorv_safesysfree(mg);
    }
    SvFLAGS(sv) &= ~SVs_MAGICAL;
}

} // namespace

TEST_F(ZorvTest, ArrayGrowthFollowsTheBlockRule) {
    AV *av = new_av();
    std::vector<SSize_t> maxes;
    for (int i = 0; i < 127; i++) {
        Zorv_av_push(av, Zorv_newSViv(i));
        // Notes MAX only when it changes, which turns 127 pushes into the list of growth steps.
        if (maxes.empty() || maxes.back() != AvMAX(av))
            maxes.push_back(AvMAX(av));
    }
    // From the second step on, the slot count is a power of two less two: 6, 14, 30, 62, 126, 254.
    // The last push needs index 126, one past MAX 125, and so triggers the step to 253.
    EXPECT_EQ(maxes, (std::vector<SSize_t>{3, 5, 13, 29, 61, 125, 253}));
    EXPECT_EQ(AvARRAY(av), AvALLOC(av));
    EXPECT_TRUE(tail_is_undef(av));
    for (int i = 0; i < 127; i++)
        ASSERT_EQ(iv_at(av, i), i);
    SvREFCNT_dec((SV *)av);

    AV *sparse = new_av();
    // A store far past the end grows the empty array to exactly the key, and the ten skipped slots
    // become holes that a plain fetch reports as null.
    Zorv_av_store(sparse, 10, Zorv_newSViv(10));
    EXPECT_EQ(AvMAX(sparse), 10);
    EXPECT_EQ(AvFILLp(sparse), 10);
    EXPECT_EQ(AvARRAY(sparse)[0], &ZV_sv_undef);
    EXPECT_EQ(Zorv_av_fetch(sparse, 3, 0), nullptr);
    SvREFCNT_dec((SV *)sparse);
}

TEST_F(ZorvTest, NegativeIndexesCountFromTheEnd) {
    AV *empty = new_av();
    // A negative key has FILL + 1 added. Here -1 + 0 is still negative, so the fetch is refused
    // even with lval set, which otherwise creates elements.
    EXPECT_EQ(Zorv_av_fetch(empty, -1, 0), nullptr);
    EXPECT_EQ(Zorv_av_fetch(empty, -1, 1), nullptr);
    EXPECT_EQ(Zorv_av_len(empty), -1);
    SvREFCNT_dec((SV *)empty);

    AV *av = ints(3);
    // With FILL 2, key -1 becomes 2 and key -3 becomes 0, while -4 becomes -1 and is refused.
    EXPECT_EQ(iv_at(av, -1), 2);
    EXPECT_EQ(iv_at(av, -3), 0);
    EXPECT_EQ(Zorv_av_fetch(av, -4, 1), nullptr);

    SV *old = *Zorv_av_fetch(av, 2, 0);
    // The extra reference keeps the old element alive through the store, so that its count can be
    // read afterwards: 2 before, 1 once the array has dropped its share.
    SvREFCNT_inc(old);
    SV *val = Zorv_newSViv(20);
    EXPECT_EQ(*Zorv_av_store(av, -1, val), val);
    EXPECT_EQ(SvREFCNT(old), 1u); // the array let go of the replaced element
    SvREFCNT_dec(old);

    // A refused store does not take the value over. Its count is still 1 and the caller must
    // release it.
    SV *refused = Zorv_newSViv(7);
    EXPECT_EQ(Zorv_av_store(av, -4, refused), nullptr);
    EXPECT_EQ(AvFILLp(av), 2);
    EXPECT_EQ(SvREFCNT(refused), 1u);
    SvREFCNT_dec(refused);

    EXPECT_FALSE(Zorv_av_exists(av, -4));
    EXPECT_TRUE(Zorv_av_exists(av, -3));
    EXPECT_EQ(Zorv_av_delete(av, -4, 0), nullptr);
    SvREFCNT_dec((SV *)av);
}

TEST_F(ZorvTest, LvalueFetchCreatesMissingElements) {
    AV *av = new_av();
    // Creating element 2 in an empty array leaves 0 and 1 as holes. The new element must be a
    // fresh SV, because ZV_sv_undef itself marks a hole.
    SV **svp = Zorv_av_fetch(av, 2, 1);
    ASSERT_NE(svp, nullptr);
    EXPECT_NE(*svp, &ZV_sv_undef);
    EXPECT_EQ(AvFILLp(av), 2);
    EXPECT_EQ(Zorv_av_fetch(av, 1, 0), nullptr); // the hole stays a hole
    EXPECT_FALSE(Zorv_av_exists(av, 1));
    SV **hole = Zorv_av_fetch(av, 1, 1);
    ASSERT_NE(hole, nullptr);
    // The element was created in place: a plain fetch now finds it at the same slot address.
    EXPECT_EQ(Zorv_av_fetch(av, 1, 0), hole);
    SvREFCNT_dec((SV *)av);
}

TEST_F(ZorvTest, DeleteRemovesTrailingHoles) {
    AV *av = ints(5);
    // With G_DISCARD the element is released inside the call and null is returned, so null here
    // does not mean that nothing was deleted.
    EXPECT_EQ(Zorv_av_delete(av, 2, G_DISCARD), nullptr);
    EXPECT_EQ(AvFILLp(av), 4); // a middle delete leaves FILL alone
    EXPECT_FALSE(Zorv_av_exists(av, 2));
    EXPECT_EQ(Zorv_av_fetch(av, 2, 0), nullptr);
    Zorv_av_delete(av, 3, G_DISCARD);

    // Slots 2 and 3 are already holes, so removing the last element takes FILL from 4 past both of
    // them down to 1.
    SV *last = Zorv_av_delete(av, 4, 0);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(SvTEMP(last)); // the array's reference now belongs to the tmps stack
    EXPECT_EQ(SvIVX(last), 4);
    EXPECT_EQ(AvFILLp(av), 1);
    EXPECT_TRUE(tail_is_undef(av));

    // Deleting 0 leaves a hole below the last element; deleting 1 then finds only that hole
    // beneath it, and FILL drops to -1.
    Zorv_av_delete(av, 0, G_DISCARD);
    Zorv_av_delete(av, 1, G_DISCARD);
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(Zorv_av_delete(av, 0, 0), nullptr);
    SvREFCNT_dec((SV *)av);
}

TEST_F(ZorvTest, PopAndShiftHandOverTheElement) {
    AV *empty = new_av();
    // An empty array gives the shared undef here and not null, unlike delete and fetch.
    EXPECT_EQ(Zorv_av_pop(empty), &ZV_sv_undef);
    EXPECT_EQ(Zorv_av_shift(empty), &ZV_sv_undef);
    SvREFCNT_dec((SV *)empty);

    AV *av = ints(4);
    SV *top = Zorv_av_pop(av);
    EXPECT_EQ(SvIVX(top), 3);
    // The array's one reference passes to the caller, who has to release it, and the vacated slot
    // is reset at once.
    EXPECT_EQ(SvREFCNT(top), 1u);
    EXPECT_EQ(AvARRAY(av)[3], &ZV_sv_undef);
    SvREFCNT_dec(top);

    SV *first = Zorv_av_shift(av);
    EXPECT_EQ(SvIVX(first), 0);
    SvREFCNT_dec(first);
    // Shift moves no elements: ARRAY steps one slot into the block, so MAX falls from 3 to 2 with
    // FILL, and the slot left in front is cleared.
    EXPECT_EQ(AvARRAY(av) - AvALLOC(av), 1);
    EXPECT_EQ(AvFILLp(av), 1);
    EXPECT_EQ(AvMAX(av), 2);
    EXPECT_EQ(AvALLOC(av)[0], &ZV_sv_undef);
    EXPECT_EQ(iv_at(av, 0), 1);
    SvREFCNT_dec((SV *)av);
}

TEST_F(ZorvTest, GrowthReusesFrontSlotsAndClearsWhatMoved) {
    AV *av = ints(30); // MAX 29
    // Twenty shifts leave ten elements with FILL and MAX at 9, and twenty spare slots in front of
    // them.
    for (int i = 0; i < 20; i++)
        SvREFCNT_dec(Zorv_av_shift(av));
    SV **block = AvALLOC(av);
    // Index 12 is beyond MAX 9, but 9 plus the 20 front slots gives 29, so moving the elements
    // down to the start of the block is enough.
    Zorv_av_extend(av, 12); // the front slots are enough: no new block
    EXPECT_EQ(AvALLOC(av), block);
    EXPECT_EQ(AvARRAY(av), block);
    EXPECT_EQ(AvMAX(av), 29);
    EXPECT_TRUE(tail_is_undef(av));
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(iv_at(av, i), i + 20);
    SvREFCNT_dec((SV *)av);

    // Elements that move down past a short array's end leave no copies behind.
    AV *short_av = ints(14); // MAX 13
    // After two shifts and six pops the values 2 to 7 sit in block slots 2 to 7, with FILL 5 and
    // MAX 11.
    for (int i = 0; i < 2; i++)
        SvREFCNT_dec(Zorv_av_shift(short_av));
    for (int i = 0; i < 6; i++)
        SvREFCNT_dec(Zorv_av_pop(short_av));
    // The move goes down by only two slots, to 0 to 5. Block slots 6 and 7 would keep a second
    // pointer to the last two elements if they were not reset.
    Zorv_av_extend(short_av, 12);
    EXPECT_EQ(AvFILLp(short_av), 5);
    EXPECT_TRUE(tail_is_undef(short_av));
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(iv_at(short_av, i), i + 2);
    Zorv_av_fill(short_av, 12); // would expose stale slots as elements
    for (int i = 6; i <= 12; i++)
        EXPECT_EQ(Zorv_av_fetch(short_av, i, 0), nullptr);
    SvREFCNT_dec((SV *)short_av);
}

TEST_F(ZorvTest, UnshiftKeepsFrontSlotsForLater) {
    AV *av = ints(3);
    // Besides the three holes asked for, two spare slots stay in front, as many as FILL was before
    // the call.
    Zorv_av_unshift(av, 3);
    EXPECT_EQ(AvFILLp(av), 5);
    EXPECT_EQ(AvARRAY(av) - AvALLOC(av), 2);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Zorv_av_fetch(av, i, 0), nullptr);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(iv_at(av, i + 3), i);

    SV *kept = AvARRAY(av)[3];
    SV **where = &AvARRAY(av)[3];
    // The two spare slots cover this request in full, so ARRAY just steps back to ALLOC. The
    // element at index 3 becomes index 5 at the same address.
    Zorv_av_unshift(av, 2);
    EXPECT_EQ(AvARRAY(av), AvALLOC(av));
    EXPECT_EQ(&AvARRAY(av)[5], where); // nothing moved
    EXPECT_EQ(AvARRAY(av)[5], kept);
    EXPECT_EQ(AvFILLp(av), 7);
    EXPECT_TRUE(tail_is_undef(av));

    Zorv_av_unshift(av, 0);
    EXPECT_EQ(AvFILLp(av), 7);
    SvREFCNT_dec((SV *)av);

    // An empty array has no elements to mirror: no spare front slots.
    AV *none = new_av();
    Zorv_av_unshift(none, 2);
    EXPECT_EQ(AvFILLp(none), 1);
    EXPECT_EQ(AvARRAY(none), AvALLOC(none));
    EXPECT_EQ(Zorv_av_fetch(none, 0, 0), nullptr);
    SvREFCNT_dec((SV *)none);

    AV *empty = nullptr;
    // The null pointer makes the call create the array first; it returns the address of the slot
    // that now holds the value.
    SV **slot = Zorv_av_create_and_unshift_one(&empty, Zorv_newSViv(5));
    EXPECT_EQ(SvIVX(*slot), 5);
    EXPECT_EQ(AvFILLp(empty), 0);
    SvREFCNT_dec((SV *)empty);
}

TEST_F(ZorvTest, CreateAndPushMakesTheArray) {
    AV *av = nullptr;
    // The first call finds a null pointer and creates the array, the second appends to that same
    // array, so 2 lands at index 1.
    Zorv_av_create_and_push(&av, Zorv_newSViv(1));
    Zorv_av_create_and_push(&av, Zorv_newSViv(2));
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(iv_at(av, 1), 2);
    SvREFCNT_dec((SV *)av);
}

TEST_F(ZorvTest, ReleasesEmptyTheSlotFirstFromTheTop) {
    {
        WatchedArray a(5);
        // Drops elements 4, 3 and 2. FILL is lowered and the slot reset before each release, so a
        // destructor that looks at the array does not meet the dying element: releasing 4 already
        // sees FILL 3.
        Zorv_av_fill(a.w.av, 1);
        EXPECT_EQ(a.w.order, (std::vector<IV>{4, 3, 2}));
        EXPECT_EQ(a.w.fill_seen, (std::vector<SSize_t>{3, 2, 1}));
        EXPECT_EQ(a.w.slot_empty, (std::vector<bool>{true, true, true}));
        EXPECT_EQ(AvFILLp(a.w.av), 1);
        EXPECT_TRUE(tail_is_undef(a.w.av));
    }
    {
        WatchedArray a(3);
        Zorv_av_clear(a.w.av);
        EXPECT_EQ(a.w.order, (std::vector<IV>{2, 1, 0}));
        EXPECT_EQ(a.w.slot_empty, (std::vector<bool>{true, true, true}));
        EXPECT_EQ(AvFILLp(a.w.av), -1);
        EXPECT_NE(AvALLOC(a.w.av), nullptr); // the block stays
    }
    {
        WatchedArray a(3);
        // Releases in the same order as a clear, but gives up the block as well, which puts MAX
        // back to -1.
        Zorv_av_undef(a.w.av);
        EXPECT_EQ(a.w.order, (std::vector<IV>{2, 1, 0}));
        EXPECT_EQ(AvALLOC(a.w.av), nullptr);
        EXPECT_EQ(AvMAX(a.w.av), -1);
    }
}

TEST_F(ZorvTest, FillGrowsWithHolesAndBorrowingArraysOnlyMoveFill) {
    AV *av = ints(2);
    Zorv_av_fill(av, 9);
    EXPECT_EQ(AvFILLp(av), 9);
    EXPECT_EQ(Zorv_av_fetch(av, 9, 0), nullptr);
    // Anything below -1 is treated as -1, the FILL of an empty array.
    Zorv_av_fill(av, -5);
    EXPECT_EQ(AvFILLp(av), -1);
    SvREFCNT_dec((SV *)av);

    SV *a = Zorv_newSViv(1), *b = Zorv_newSViv(2);
    AV *borrow = new_av();
    // Without SVpav_REAL the array does not own what it holds, so the flag has to go before the
    // first push.
    SvFLAGS(borrow) &= ~SVpav_REAL;
    Zorv_av_push(borrow, a);
    Zorv_av_push(borrow, b);
    // The array lets go of b without touching its count, since it never had a reference to give
    // back.
    Zorv_av_fill(borrow, 0);
    EXPECT_EQ(AvFILLp(borrow), 0);
    EXPECT_EQ(SvREFCNT(b), 1u);
    // Slot 1 held b before, so this checks that raising FILL again brings up a hole and not the
    // old pointer.
    Zorv_av_fill(borrow, 2);
    EXPECT_EQ(AvARRAY(borrow)[1], &ZV_sv_undef);
    EXPECT_EQ(AvARRAY(borrow)[2], &ZV_sv_undef);
    SvREFCNT_dec((SV *)borrow);
    EXPECT_EQ(SvREFCNT(a), 1u);
    SvREFCNT_dec(a);
    SvREFCNT_dec(b);
}

TEST_F(ZorvTest, ReifyTakesOverTheElementsOnFirstChange) {
    SV *a = Zorv_newSViv(1), *b = Zorv_newSViv(2);
    AV *args = new_av();
    // With SVpav_REIFY in place of SVpav_REAL the array borrows its elements until the first
    // change that needs ownership.
    SvFLAGS(args) = (SvFLAGS(args) & ~SVpav_REAL) | SVpav_REIFY;
    Zorv_av_extend(args, 2);
    AvARRAY(args)[0] = a;
    AvARRAY(args)[1] = nullptr; // a slot that holds nothing
    AvARRAY(args)[2] = b;
    AvFILLp(args) = 2;
    // The shift leaves the pointer to a in the spare front slot, which a borrowing array does not
    // clear. The store below has to cope with that leftover.
    EXPECT_EQ(Zorv_av_shift(args), a); // borrowed: no reference changes hands
    ASSERT_FALSE(AvREAL(args));
    ASSERT_EQ(AvALLOC(args)[0], a);

    // The store first turns the array into an owner: the null slot becomes ZV_sv_undef, b gains a
    // reference, and the front slot is cleared without counting a, which is no longer an element.
    Zorv_av_store(args, 2, Zorv_newSViv(3));
    EXPECT_TRUE(AvREAL(args));
    EXPECT_FALSE(AvREIFY(args));
    EXPECT_EQ(AvARRAY(args)[0], &ZV_sv_undef);
    EXPECT_EQ(SvREFCNT(b), 2u);
    EXPECT_EQ(AvALLOC(args)[0], &ZV_sv_undef); // the spare front slot
    EXPECT_EQ(SvREFCNT(a), 1u);
    SvREFCNT_dec((SV *)args);
    EXPECT_EQ(SvREFCNT(b), 1u);
    SvREFCNT_dec(a);
    SvREFCNT_dec(b);
}

TEST_F(ZorvTest, MakeCopiesTheValues) {
    // The null source stands for a missing value and becomes an undefined element. The other two
    // are copied, so the test still owns and releases its originals.
    SV *src[3] = {Zorv_newSViv(4), Zorv_newSVpvn("x", 1), nullptr};
    AV *av = Zorv_av_make(3, src);
    EXPECT_EQ(AvFILLp(av), 2);
    EXPECT_EQ(AvMAX(av), 2);
    EXPECT_NE(AvARRAY(av)[0], src[0]);
    EXPECT_EQ(SvIVX(AvARRAY(av)[0]), 4);
    EXPECT_STREQ(SvPVX(AvARRAY(av)[1]), "x");
    EXPECT_FALSE(SvOK(AvARRAY(av)[2]));
    SvREFCNT_dec(src[0]);
    SvREFCNT_dec(src[1]);
    SvREFCNT_dec((SV *)av);

    AV *none = Zorv_av_make(0, nullptr);
    EXPECT_EQ(AvALLOC(none), nullptr);
    SvREFCNT_dec((SV *)none);
}

TEST_F(ZorvTest, StoringIntoTheArgumentStackMovesItsTop) {
    SV *sv = Zorv_sv_2mortal(Zorv_newSViv(1));
    // This array is the argument stack, so raising its FILL must also raise ZV_stack_sp, and the
    // skipped slots read as undef. The one reference to sv stays with the tmps stack, though two
    // slots end up holding it.
    Zorv_av_store(ZV_curstack, 5, sv);
    EXPECT_EQ(ZV_stack_sp, ZV_stack_base + 5);
    EXPECT_EQ(ZV_stack_base[3], &ZV_sv_undef);
    EXPECT_EQ(ZV_stack_base[5], sv);
    // A store below the top replaces a slot and leaves the stack pointer where it is.
    Zorv_av_store(ZV_curstack, 2, sv);
    EXPECT_EQ(ZV_stack_sp, ZV_stack_base + 5);
    // The stack pointer and FILL describe the same top, so both are put back together.
    ZV_stack_sp = ZV_stack_base;
    AvFILLp(ZV_curstack) = 0;
}

TEST_F(ZorvTest, ReadOnlyArraysRefuseChanges) {
    AV *av = ints(3);
    SvFLAGS(av) |= SVf_READONLY;
    // A read-only array refuses a store from FILL upwards: with FILL 2, keys 0 and 1 may still be
    // replaced, while keys 2 and 3 are in the refused list.
    EXPECT_NE(Zorv_av_store(av, 0, Zorv_newSViv(9)), nullptr);
    EXPECT_NE(Zorv_av_store(av, 1, Zorv_newSViv(9)), nullptr);
    // Lambdas without captures can convert to plain function pointers, and they can use a static
    // but not a local variable.
    static AV *shared;
    shared = av;
    const std::vector<void (*)(void *)> refused = {
        [](void *) { Zorv_av_store(shared, 2, Zorv_newSViv(9)); },
        [](void *) { Zorv_av_store(shared, 3, Zorv_newSViv(9)); },
        [](void *) { Zorv_av_push(shared, Zorv_newSViv(9)); },
        [](void *) { Zorv_av_pop(shared); },
        [](void *) { Zorv_av_shift(shared); },
        [](void *) { Zorv_av_unshift(shared, 1); },
        [](void *) { Zorv_av_delete(shared, 0, 0); },
        [](void *) { Zorv_av_clear(shared); },
    };
    for (size_t i = 0; i < refused.size(); i++) {
        // A refusal ends the process with status 255, so each one needs a child of its own.
        ChildResult r = run_in_child(refused[i], nullptr);
        EXPECT_EQ(r.err, "Modification of a read-only value attempted.\n") << i;
        EXPECT_EQ(r.status, 255);
    }
    EXPECT_EQ(iv_at(av, 0), 9);
    SvFLAGS(av) &= ~SVf_READONLY;
    SvREFCNT_dec((SV *)av);
}

TEST_F(ZorvTest, IndexesNearTheLimitRunOutOfMemory) {
    const std::vector<void (*)(void *)> cases = {
        [](void *) { Zorv_av_extend(new_av(), I32_MAX); },
        [](void *) { Zorv_av_store(ints(100), I32_MAX - 10, Zorv_newSViv(1)); },
    };
    for (auto f : cases) {
        ChildResult r = run_in_child(f, nullptr);
        EXPECT_EQ(r.err, "Out of memory during array extend.\n");
        EXPECT_EQ(r.status, 255);
    }
}

TEST_F(ZorvTest, ClearingIsaDuringAListAssignmentIsDeferred) {
    static MGVTBL isa_vtbl;
    static int clears;
    // The counter is static so that the captureless lambda can reach it, and is reset here in case
    // the test runs more than once in a process.
    clears = 0;
    isa_vtbl.svt_clear = [](SV *, MAGIC *) {
        clears++;
        return 0;
    };
    AV *isa = ints(2);
    attach((SV *)isa, ZORV_MAGIC_isa, &isa_vtbl, SVs_RMG);
    // A nonzero ZV_delaymagic marks an assignment in progress. The clear then empties the array
    // but only adds bit 4, giving 0x104, instead of calling svt_clear.
    ZV_delaymagic = 0x100;
    Zorv_av_clear(isa);
    EXPECT_EQ(ZV_delaymagic, 0x104);
    EXPECT_EQ(AvFILLp(isa), -1);
    EXPECT_EQ(clears, 0);
    ZV_delaymagic = 0;
    // With the delay over, the callback runs at once, even though the array is already empty.
    Zorv_av_clear(isa);
    EXPECT_EQ(clears, 1);
    detach_all((SV *)isa);
    SvREFCNT_dec((SV *)isa);
}

TEST_F(ZorvTest, TiedArraysCallTheirMethods) {
    struct Case {
        void (*op)(AV *);
        const char *method;
    };
    static const Case cases[] = {
        {[](AV *av) { Zorv_av_extend(av, 4); }, "EXTEND"},
        {[](AV *av) { Zorv_av_fill(av, 2); }, "STORESIZE"},
        {[](AV *av) { Zorv_av_undef(av); }, "STORESIZE"},
        {[](AV *av) { Zorv_av_push(av, Zorv_newSViv(1)); }, "PUSH"},
        {[](AV *av) { Zorv_av_pop(av); }, "POP"},
        {[](AV *av) { Zorv_av_shift(av); }, "SHIFT"},
        {[](AV *av) { Zorv_av_unshift(av, 2); }, "UNSHIFT"},
    };
    for (const Case &c : cases) {
        // The call ends the process, so each case runs in a child, and its error message names the
        // method that was looked up. The case travels through the void pointer because the lambda
        // cannot capture it.
        ChildResult r = run_in_child(
            [](void *arg) {
                AV *av = new_av();
                attach((SV *)av, ZORV_MAGIC_tied, nullptr, SVs_RMG);
                ((const Case *)arg)->op(av);
            },
            (void *)&c);
        // The tie object is the unblessed array itself: the method call refuses it.
        EXPECT_EQ(r.err, std::string("Can't call method \"") + c.method +
                             "\" on unblessed reference.\n");
    }
}
