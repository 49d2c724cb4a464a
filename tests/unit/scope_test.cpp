// The save stack: entry layouts, restores, localisation and unwinding.
#include "harness.h"
#include "stderr_capture.h"

#include <stdlib.h>

#include <string>
#include <vector>

// Tests the save stack, a last-in first-out array of slots on which each entry ends with its type
// code, so unwinding can read the code first and then the payload beneath it. The tests share one
// pattern: note ZV_savestack_ix as a base, push entries, change the saved state, then leave the
// scope down to the base and compare values and reference counts. Helpers build globs and arrays,
// write raw slots and catch jumps. A table of entry kinds near the end is replayed through a plain
// scope exit, a jump to a catch frame and a croak. Paths that panic run in a child so the test
// process survives them.
extern "C" GP *Zorv_gp_body_(void);

namespace {

// A glob with an empty record, taken apart by hand before it is freed.
GV *new_glob() {
    GV *gv = (GV *)Zorv_newSV_type(SVt_PVGV);
    GP *gp = Zorv_gp_body_();
    gp->gp_refcnt = 1;
    gp->gp_egv = gv;
    GvGP(gv) = gp;
    // The flag goes on only once the record is in place, and free_glob takes it off again after
    // the record has been released.
    SvFLAGS(gv) |= SVp_SCREAM;
    return gv;
}

// Drops the scalar, array and hash first and nulls their slots, so the record that Zorv_gp_free
// receives holds nothing that could be released a second time.
void free_glob(GV *gv) {
    GP *gp = GvGP(gv);
    SvREFCNT_dec(gp->gp_sv);
    SvREFCNT_dec((SV *)gp->gp_av);
    SvREFCNT_dec((SV *)gp->gp_hv);
    gp->gp_sv = nullptr;
    gp->gp_av = nullptr;
    gp->gp_hv = nullptr;
    Zorv_gp_free(gv);
    SvFLAGS(gv) &= ~SVp_SCREAM;
    SvREFCNT_dec((SV *)gv);
}

// Builds an array holding 0 to n-1, so ints(3) has a fill index of 2. The array owns its elements,
// and the caller owns the array's single reference.
AV *ints(int n) {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    for (int i = 0; i < n; i++)
        Zorv_av_push(av, Zorv_newSViv(i));
    return av;
}

// Reads the type code of the newest entry. At least one entry must be on the stack, since an index
// of 0 would read slot -1.
I32 code_at_top() {
    return ZV_savestack[ZV_savestack_ix - 1].any_i32;
}

// These two live outside the test because a lambda passed as a plain function pointer cannot
// capture locals.
std::vector<int> calls;
std::vector<U8> taint_seen;

// Raw slots, as the subsystems that push entries inline write them.
void raw_i32(I32 v) {
    if (ZV_savestack_ix + 1 > ZV_savestack_max)
        Zorv_savestack_grow();
    ZV_savestack[ZV_savestack_ix++].any_i32 = v;
}

} // namespace

TEST_F(ZorvTest, VariableSaversRestoreTheirValues) {
    int i = 1;
    // The values are chosen to expose a restore of the wrong width or sign: -300 does not fit in 8
    // bits, 70000 does not fit in 16, and 1L << 40 needs more than 32.
    I8 i8 = -5;
    I16 i16 = -300;
    I32 i32 = 70000;
    bool flag = true;
    long l = 1L << 40;
    IV iv = IV_MIN;
    SV *sv_slot = &ZV_sv_yes;
    AV *av_slot = nullptr;
    HV *hv_slot = nullptr;
    char text[] = "x";
    char *pv_slot = text;
    void *vp_slot = &i;

    const I32 base = ZV_savestack_ix;
    Zorv_save_int(&i);
    Zorv_save_I8(&i8);
    Zorv_save_I16(&i16);
    Zorv_save_I32(&i32);
    Zorv_save_bool(&flag);
    Zorv_save_long(&l);
    Zorv_save_iv(&iv);
    Zorv_save_sptr(&sv_slot);
    Zorv_save_aptr(&av_slot);
    Zorv_save_hptr(&hv_slot);
    Zorv_save_pptr(&pv_slot);
    Zorv_save_vptr(&vp_slot);
    // Every one of the twelve savers uses three slots, the type code being one of them, which
    // makes 36 slots in all.
    EXPECT_EQ(ZV_savestack_ix, base + 12 * 3);
    EXPECT_EQ(code_at_top(), SAVEt_VPTR);

    i = i8 = i16 = i32 = 0;
    flag = false;
    l = iv = 0;
    sv_slot = nullptr;
    // The array and hash slots started out null, so they are set to something non-null here;
    // otherwise a missing restore would go unnoticed.
    av_slot = (AV *)&ZV_sv_no;
    hv_slot = (HV *)&ZV_sv_no;
    pv_slot = nullptr;
    vp_slot = nullptr;
    Zorv_leave_scope(base);
    EXPECT_EQ(ZV_savestack_ix, base);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(i8, -5);
    EXPECT_EQ(i16, -300);
    EXPECT_EQ(i32, 70000);
    EXPECT_TRUE(flag);
    EXPECT_EQ(l, 1L << 40);
    EXPECT_EQ(iv, IV_MIN);
    EXPECT_EQ(sv_slot, &ZV_sv_yes);
    EXPECT_EQ(av_slot, nullptr);
    EXPECT_EQ(hv_slot, nullptr);
    EXPECT_EQ(pv_slot, text);
    EXPECT_EQ(vp_slot, &i);
}

TEST_F(ZorvTest, UnwindingRunsNewestFirstWithTaintCleared) {
    static int ids[] = {1, 2, 3};
    calls.clear();
    taint_seen.clear();
    // Each restore sees the taint flag cleared, even after the previous one set it.
    auto record = [](void *p) {
        calls.push_back(*(int *)p);
        taint_seen.push_back(ZV_tainted);
        // Leaves the flag dirty on purpose, so a following callback reads 0 only if unwinding
        // clears it before each restore rather than once at the start.
        ZV_tainted = 1;
    };
    const I32 base = ZV_savestack_ix;
    Zorv_save_destructor(record, &ids[0]);
    Zorv_save_destructor_x(record, &ids[1]);
    Zorv_save_destructor(record, &ids[2]);
    ZV_tainted = 1;
    Zorv_leave_scope(ZV_savestack_ix); // nothing above the base: nothing changes
    EXPECT_TRUE(calls.empty());
    // The caller's value must differ from the 1 the callbacks leave behind, or the later check
    // could not tell a restored flag from a leftover one.
    ZV_tainted = 0;
    Zorv_leave_scope(base);
    EXPECT_EQ(calls, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(taint_seen, (std::vector<U8>{0, 0, 0}));
    EXPECT_EQ(ZV_tainted, 0); // the caller's value comes back

    Zorv_save_destructor(record, &ids[0]);
    Zorv_save_destructor(record, &ids[1]);
    Zorv_leave_scope(-1); // the whole stack
    EXPECT_EQ(ZV_savestack_ix, 0);
    // The three calls from the first unwind plus the two pushed afterwards.
    EXPECT_EQ(calls.size(), 5u);
}

TEST_F(ZorvTest, ScheduledReleasesHappenAtExit) {
    SV *freed = Zorv_newSViv(1);
    SV *mortal = Zorv_newSViv(2);
    SV *flagged = Zorv_newSV(0);
    SvFLAGS(flagged) |= SVs_PADMY;
    // Pairs with Zorv_pop_scope below, which unwinds to the height recorded here, so this test
    // needs no base of its own.
    Zorv_push_scope();
    Zorv_save_freesv(freed);
    Zorv_save_freepv((char *)Zorv_safesysmalloc(8));
    Zorv_save_mortalizesv(mortal);
    // The second argument is the mask of bits to clear and the third the bits to set. Starting
    // with SVs_PADMY on, the exit clears it and sets SVs_PADSTALE, so only SVs_PADSTALE is left of
    // the pair.
    Zorv_save_set_svflags(flagged, SVs_PADMY, SVs_PADSTALE);
    // A null op is a valid payload, and unwinding has to pass over it to reach the older entries.
    Zorv_save_freeop(nullptr);
    OP op{};
    ZV_op = &op;
    Zorv_save_op();
    ZV_op = nullptr;
    Zorv_pop_scope();
    EXPECT_EQ(ZV_op, &op);
    // op is a local of this test, so the global must stop pointing at it before the function
    // returns.
    ZV_op = nullptr;
    EXPECT_EQ(SvFLAGS(freed), SV_FREED_FLAGS);
    // The mortal's only reference now belongs to the tmps stack, which is why this test does not
    // release it the way it releases flagged.
    EXPECT_TRUE(SvTEMP(mortal));
    EXPECT_EQ(SvFLAGS(flagged) & (SVs_PADMY | SVs_PADSTALE), SVs_PADSTALE);
    SvREFCNT_dec(flagged);
}

TEST_F(ZorvTest, StringRefsFreeOnlyAReplacedString) {
    char *var = Zorv_savepvn("old", 3);
    char *const old = var;
    const I32 base = ZV_savestack_ix;
    Zorv_save_generic_pvref(&var);
    // For this kind the old string lies lowest and the variable's address above it. The shared
    // kind below stores the two in the opposite order, so their restores cannot share one way of
    // reading the slots.
    EXPECT_EQ(ZV_savestack[base].any_ptr, old);
    EXPECT_EQ(ZV_savestack[base + 1].any_ptr, &var);
    Zorv_leave_scope(base); // still the saved string: nothing is freed
    EXPECT_EQ(var, old);

    Zorv_save_generic_pvref(&var);
    var = Zorv_savepvn("new", 3);
    Zorv_leave_scope(base); // the sanitizer catches a leak of "new"
    EXPECT_EQ(var, old);

    Zorv_save_shared_pvref(&var);
    EXPECT_EQ(ZV_savestack[base].any_ptr, &var);
    EXPECT_EQ(ZV_savestack[base + 1].any_ptr, old);
    // The replacement is a plain malloc block here, where the generic case used Zorv_savepvn. The
    // restore has to dispose of it, since the test keeps no pointer to it.
    var = (char *)malloc(4);
    Zorv_leave_scope(base);
    EXPECT_EQ(var, old);
    // No restore freed the original string, so the test still owns it and frees it exactly once.
    Zorv_safesysfree(var);
}

TEST_F(ZorvTest, GenericSvrefGivesBackTheSavedValue) {
    SV *orig = Zorv_newSViv(1);
    SV *slot = orig;
    const I32 base = ZV_savestack_ix;
    Zorv_save_generic_svref(&slot);
    // One reference belongs to the slot and one to the entry.
    EXPECT_EQ(SvREFCNT(orig), 2u);
    SV *repl = Zorv_newSViv(2); // the slot's reference moves to the saved entry meanwhile
    slot = repl;
    // Takes repl to 2, one reference for the slot and one for the test. The restore drops the
    // slot's share, so repl is still alive at 1 and its count can be read. In the same step orig
    // goes from 2 to 1.
    SvREFCNT_inc(repl);
    Zorv_leave_scope(base);
    EXPECT_EQ(slot, orig);
    EXPECT_EQ(SvREFCNT(orig), 1u);
    EXPECT_EQ(SvREFCNT(repl), 1u);
    SvREFCNT_dec(repl);
    SvREFCNT_dec(orig);
}

TEST_F(ZorvTest, LocalisedScalarsComeBack) {
    GV *gv = new_glob();
    SV *orig = Zorv_newSViv(7);
    GvSV_(gv) = orig;
    const I32 base = ZV_savestack_ix;
    SV *local = Zorv_save_scalar(gv);
    EXPECT_EQ(ZV_savestack_ix, base + 3);
    EXPECT_EQ(code_at_top(), SAVEt_SV);
    EXPECT_EQ(GvSV_(gv), local);
    EXPECT_FALSE(SvOK(local));
    EXPECT_EQ(SvREFCNT(orig), 2u);
    // The entry holds a reference to the glob itself, so the glob cannot disappear while a restore
    // into it is pending.
    EXPECT_EQ(SvREFCNT(gv), 2u);
    Zorv_sv_setiv(local, 8);
    // Without this extra reference the restore would free the local value, and its count could not
    // be checked afterwards.
    SvREFCNT_inc(local);
    Zorv_leave_scope(base);
    EXPECT_EQ(GvSV_(gv), orig);
    EXPECT_EQ(SvREFCNT(orig), 1u);
    EXPECT_EQ(SvREFCNT(gv), 1u);
    EXPECT_EQ(SvREFCNT(local), 1u);
    SvREFCNT_dec(local);

    // A glob without a scalar gets one first.
    GV *bare = new_glob();
    Zorv_save_scalar(bare);
    // The slot just under the type code holds the value put aside, here the scalar that the save
    // had to create.
    SV *made = (SV *)ZV_savestack[ZV_savestack_ix - 2].any_ptr;
    Zorv_leave_scope(base);
    EXPECT_EQ(GvSV_(bare), made);
    EXPECT_EQ(SvREFCNT(made), 1u);
    free_glob(bare);

    SV *var = orig;
    SvREFCNT_inc(orig);
    // Takes the address of a variable instead of a glob. The count of orig runs from 2, for the
    // glob and var, to 3 with the entry, and back to 2 after the restore.
    SV *inner = Zorv_save_svref(&var);
    EXPECT_EQ(var, inner);
    EXPECT_EQ(SvREFCNT(orig), 3u);
    Zorv_leave_scope(base);
    EXPECT_EQ(var, orig);
    EXPECT_EQ(SvREFCNT(orig), 2u);
    SvREFCNT_dec(orig);
    free_glob(gv);
}

TEST_F(ZorvTest, LocalisedArraysAndHashesComeBack) {
    GV *gv = new_glob();
    SV *a = Zorv_newSViv(1);
    AV *args = (AV *)Zorv_newSV_type(SVt_PVAV);
    // Turns the array into one that only borrows its elements, the state of an argument array: not
    // owning yet, but marked to take ownership when needed.
    SvFLAGS(args) = (SvFLAGS(args) & ~SVpav_REAL) | SVpav_REIFY;
    Zorv_av_extend(args, 0);
    AvARRAY(args)[0] = a;
    // The element was written straight into the storage, so the fill index has to be set by hand
    // for the array to count it.
    AvFILLp(args) = 0;
    GvAV(gv) = args;
    const I32 base = ZV_savestack_ix;
    AV *local = Zorv_save_ary(gv);
    EXPECT_TRUE(AvREAL(args)); // a borrowing @_ owns its elements before it is put aside
    EXPECT_EQ(SvREFCNT(a), 2u);
    EXPECT_EQ(GvAV(gv), local);
    EXPECT_NE(local, args);
    EXPECT_EQ(AvFILLp(local), -1);
    Zorv_av_push(local, Zorv_newSViv(5));
    HV *hv = Zorv_save_hash(gv); // a glob without a hash gets one to put aside
    EXPECT_EQ(GvHV(gv), hv);
    HV *first = (HV *)ZV_savestack[ZV_savestack_ix - 2].any_ptr;
    EXPECT_NE(first, hv);
    Zorv_leave_scope(base);
    EXPECT_EQ(GvAV(gv), args);
    EXPECT_EQ(GvHV(gv), first);
    EXPECT_EQ(SvREFCNT(args), 1u);
    free_glob(gv);
    // Freeing the glob freed args, which by then owned its element and gave up that reference,
    // taking a from 2 to 1. Had the array still been borrowing, the count would have stayed at 2.
    EXPECT_EQ(SvREFCNT(a), 1u);
    SvREFCNT_dec(a);
}

TEST_F(ZorvTest, LocalisedElementsAreRestoredEvenAfterADelete) {
    AV *av = ints(3);
    SV *old = AvARRAY(av)[1];
    const I32 base = ZV_savestack_ix;
    // The slot is fetched for writing, and the save swaps in a fresh undefined element. The entry
    // takes four slots: three of payload, because an index is needed besides the array and the old
    // value, and the code.
    Zorv_save_aelem_flags(av, 1, Zorv_av_fetch(av, 1, 1), SAVEf_SETMAGIC);
    EXPECT_EQ(ZV_savestack_ix, base + 4);
    EXPECT_EQ(SvREFCNT(av), 2u);
    EXPECT_NE(AvARRAY(av)[1], old);
    EXPECT_FALSE(SvOK(AvARRAY(av)[1]));
    // Empties the slot inside the scope, so the restore cannot count on finding an element there
    // and has to work from the array and index.
    Zorv_av_delete(av, 1, G_DISCARD);
    Zorv_leave_scope(base);
    EXPECT_EQ(AvARRAY(av)[1], old);
    EXPECT_EQ(SvREFCNT(old), 1u);
    EXPECT_EQ(SvREFCNT(av), 1u);

    // A delete of a localised element keeps the old value for the scope's end.
    SV *first = AvARRAY(av)[0];
    // With this flag the old element stays in place instead of being replaced. Its count runs 1,
    // then 2 with the entry, 1 after the delete, 2 after the increment below, and 1 once the scope
    // ends and only the array holds it.
    Zorv_save_aelem_flags(av, 0, Zorv_av_fetch(av, 0, 1), SAVEf_KEEPOLDELEM);
    EXPECT_EQ(AvARRAY(av)[0], first);
    Zorv_av_delete(av, 0, G_DISCARD);
    SvREFCNT_inc(first); // the deleting op keeps the value it hands out
    EXPECT_EQ(SvREFCNT(first), 2u);
    Zorv_leave_scope(base);
    EXPECT_EQ(AvARRAY(av)[0], first);
    EXPECT_EQ(SvREFCNT(first), 1u);

    Zorv_save_adelete(av, 2);
    EXPECT_EQ(code_at_top(), SAVEt_ADELETE);
    EXPECT_EQ(SvREFCNT(av), 2u);
    Zorv_leave_scope(base);
    EXPECT_FALSE(Zorv_av_exists(av, 2));
    // Index 2 was the last element, so deleting it also lowers the fill index from 2 to 1.
    EXPECT_EQ(AvFILLp(av), 1);
    EXPECT_EQ(SvREFCNT(av), 1u);
    SvREFCNT_dec((SV *)av);
}

TEST_F(ZorvTest, DeletedHashKeysAreCopiedWithTheirEncoding) {
    HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    SV *key = Zorv_newSVpvn("k\xc3\xa9", 3);
    SvFLAGS(key) |= SVf_UTF8;
    const I32 base = ZV_savestack_ix;
    Zorv_save_hdelete(hv, key);
    EXPECT_EQ(code_at_top(), SAVEt_DELETE);
    EXPECT_EQ(ZV_savestack[base + 2].any_ptr, hv);
    // The sign carries the encoding: a negative length marks a UTF-8 key. The size counts bytes,
    // so k and one two-byte character give -3, not -2.
    EXPECT_EQ(ZV_savestack[base + 1].any_i32, -3);
    char *copy = (char *)ZV_savestack[base].any_ptr;
    // The entry has to own its copy, since the key scalar may change or be freed before the scope
    // ends.
    EXPECT_NE(copy, SvPVX(key));
    EXPECT_EQ(std::string(copy), "k\xc3\xa9");
    EXPECT_EQ(SvREFCNT(hv), 2u);
    // The key, stored after the entry was pushed, goes at the scope's end; so does a
    // byte key handed over by the caller.
    Zorv_hv_common_key_len(hv, "k\xc3\xa9", -3, HV_ACTION_STORE, Zorv_newSViv(1), 0);
    Zorv_hv_common_key_len(hv, "other", 5, HV_ACTION_STORE, Zorv_newSViv(2), 0);
    // Ownership of the copied key passes to the entry, so the test does not free it.
    Zorv_save_delete(hv, Zorv_savepvn("other", 5), 5);
    Zorv_leave_scope(base);
    EXPECT_EQ(HvTOTALKEYS(hv), 0);
    EXPECT_EQ(SvREFCNT(hv), 1u);
    SvREFCNT_dec((SV *)hv);
    SvREFCNT_dec(key);
}

TEST_F(ZorvTest, SavedItemsAndHashElementsComeBack) {
    SV *item = Zorv_newSVpvn("before", 6);
    // Zorv_save_list counts from 1, so element 0 is only a placeholder and a count of 2 covers
    // list[1] and list[2].
    SV *list[] = {nullptr, Zorv_newSViv(1), Zorv_newSVnv(2.5)};
    const I32 base = ZV_savestack_ix;
    Zorv_save_item(item);
    Zorv_save_list(list, 2);
    Zorv_sv_setpvn(item, "after", 5);
    Zorv_sv_setiv(list[1], 10);
    Zorv_sv_setpvn(list[2], "x", 1);
    // Taken just before unwinding, while the three copies, one for item and two for the list,
    // still occupy heads.
    const IV heads = ZV_sv_count;
    Zorv_leave_scope(base);
    EXPECT_STREQ(SvPVX(item), "before");
    EXPECT_EQ(SvIVX(list[1]), 1);
    // The number had been overwritten by a string, so the restore must bring back the type flags
    // as well as the value: numeric on, string off.
    EXPECT_EQ(SvFLAGS(list[2]) & (SVf_NOK | SVf_POK), (U32)SVf_NOK);
    EXPECT_EQ(SvNVX(list[2]), 2.5);
    EXPECT_EQ(ZV_sv_count, heads - 3) << "the copies' heads are gone";

    // A localised hash element survives a delete of its key inside the scope.
    HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    SV *old = Zorv_newSViv(7);
    // The hash takes over the reference to old, leaving it at 1 until the save below adds another.
    Zorv_hv_common_key_len(hv, "k", 1, HV_ACTION_STORE, old, 0);
    SV *key = Zorv_newSVpvn("k", 1);
    SV **slot = (SV **)Zorv_hv_common(hv, key, nullptr, 0, 0, HV_ACTION_SLOT, nullptr, 0);
    Zorv_save_helem_flags(hv, key, slot, SAVEf_SETMAGIC);
    EXPECT_EQ(SvREFCNT(hv), 2u);
    EXPECT_EQ(SvREFCNT(old), 2u);
    EXPECT_NE(*slot, old);
    EXPECT_FALSE(SvOK(*slot));
    Zorv_hv_common(hv, key, nullptr, 0, 0, HV_ACTION_DELETE | G_DISCARD, nullptr, 0);
    Zorv_leave_scope(base);
    // The slot is looked up again because the delete removed the hash entry that the earlier
    // pointer led into.
    SV **back = (SV **)Zorv_hv_common(hv, key, nullptr, 0, 0, HV_ACTION_SLOT, nullptr, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, old);
    EXPECT_EQ(SvREFCNT(old), 1u);
    EXPECT_EQ(SvREFCNT(hv), 1u);
    for (SV *sv : {item, list[1], list[2], key, (SV *)hv})
        SvREFCNT_dec(sv);
}

TEST_F(ZorvTest, PadEntriesAreClearedOrReplaced) {
    // Slot 0 is filled first, so the four values pushed below land at indexes 1 to 4.
    PAD *pad = ints(1);
    SV *plain = Zorv_newSVpvn("abc", 3);
    SvFLAGS(plain) |= SVs_PADMY | SVf_UTF8;
    SV *shared = Zorv_newSVpvn("kept", 4);
    SvFLAGS(shared) |= SVs_PADMY;
    SV *constant = Zorv_newSViv(3);
    SvFLAGS(constant) |= SVs_PADMY | SVf_READONLY;
    AV *list = ints(2);
    SvFLAGS(list) |= SVs_PADMY;
    for (SV *sv : {plain, shared, constant, (SV *)list})
        Zorv_av_push(pad, sv);
    SvREFCNT_inc(shared); // a closure still holds it
    ZV_comppad = pad;
    // Read only after the last push, since growing the array may move its storage and leave an
    // older pointer dangling.
    ZV_curpad = AvARRAY(pad);
    SvFLAGS(plain) |= SVs_PADSTALE;

    const I32 base = ZV_savestack_ix;
    for (int i = 1; i <= 4; i++)
        Zorv_save_clearsv(&ZV_curpad[i]);
    // Saving an entry marks it as in use by clearing the stale flag. Leaving the scope sets the
    // flag again, as checked below.
    EXPECT_FALSE(SvFLAGS(plain) & SVs_PADSTALE);
    Zorv_leave_scope(base);

    EXPECT_EQ(ZV_curpad[1], plain);
    EXPECT_FALSE(SvOK(plain));
    EXPECT_FALSE(SvUTF8(plain));
    EXPECT_TRUE(SvFLAGS(plain) & SVs_PADSTALE);
    // A value with a second holder cannot be wiped in place, so the pad gets a new one with the
    // same pad flags, and the pad's reference to the old one is dropped, taking it from 2 to 1.
    EXPECT_NE(ZV_curpad[2], shared);
    EXPECT_STREQ(SvPVX(shared), "kept");
    EXPECT_EQ(SvREFCNT(shared), 1u);
    EXPECT_EQ(SvFLAGS(ZV_curpad[2]) & (SVs_PADMY | SVs_PADSTALE), SVs_PADMY | SVs_PADSTALE);
    // The other entries have a single holder and are reused: the read-only flag comes off before
    // the value is cleared, and an array is emptied rather than replaced.
    EXPECT_EQ(ZV_curpad[3], constant);
    EXPECT_FALSE(SvREADONLY(constant));
    EXPECT_FALSE(SvOK(constant));
    EXPECT_EQ(ZV_curpad[4], (SV *)list);
    EXPECT_EQ(AvFILLp(list), -1);
    SvREFCNT_dec(shared);

    // A pad entry taken over for the scope goes to the tmps stack at its end.
    SV *saved = ZV_curpad[1];
    Zorv_save_padsv_and_mortalize(1);
    EXPECT_EQ(SvREFCNT(saved), 2u);
    // Gives up the pad's own reference, because the slot is about to be overwritten. The entry's
    // reference becomes the pad's at the restore, so the count ends at 1.
    SvREFCNT_dec(saved);
    SV *during = Zorv_newSViv(9);
    ZV_curpad[1] = during;
    Zorv_leave_scope(base);
    EXPECT_EQ(ZV_curpad[1], saved);
    EXPECT_EQ(SvREFCNT(saved), 1u);
    EXPECT_TRUE(SvTEMP(during));

    static PAD *code_pad;
    // Handed over through a static because the child's body is a captureless lambda.
    code_pad = pad;
    ChildResult r = run_in_child(
        [](void *) {
            // Puts a code value into slot 1, a type that clearing a pad entry refuses with a
            // panic.
            Zorv_av_store(code_pad, 1, Zorv_newSV_type(SVt_PVCV));
            ZV_curpad = AvARRAY(code_pad);
            Zorv_save_clearsv(&ZV_curpad[1]);
            Zorv_leave_scope(0);
        },
        nullptr);
    EXPECT_EQ(r.err, "panic: leave_scope pad code.\n");

    Zorv_save_pushptr(nullptr, SAVEt_COMPPAD);
    // Restoring a pad also sets ZV_curpad from it: null for a null pad, and the pad's element
    // storage otherwise.
    Zorv_leave_scope(base);
    EXPECT_EQ(ZV_comppad, nullptr);
    EXPECT_EQ(ZV_curpad, nullptr);
    Zorv_save_pushptr(pad, SAVEt_COMPPAD);
    Zorv_leave_scope(base);
    EXPECT_EQ(ZV_curpad, AvARRAY(pad));
    ZV_comppad = nullptr;
    ZV_curpad = nullptr;
    SvREFCNT_dec((SV *)pad);
}

TEST_F(ZorvTest, HintsComeBackWithTheirChain) {
    refcounted_he *chain = (refcounted_he *)calloc(1, sizeof(refcounted_he));
    chain->refcounted_he_refcnt = 1;
    ZV_compiling.cop_hints_hash = chain;
    ZV_hints = 0x100;
    const I32 base = ZV_savestack_ix;
    Zorv_save_hints();
    EXPECT_EQ(ZV_savestack_ix, base + 3);
    EXPECT_EQ(chain->refcounted_he_refcnt, 2u);
    ZV_hints = 0x300;
    ZV_compiling.cop_hints_hash = nullptr;
    Zorv_leave_scope(base);
    EXPECT_EQ(ZV_hints, 0x100u);
    EXPECT_EQ(ZV_compiling.cop_hints_hash, chain);
    EXPECT_EQ(chain->refcounted_he_refcnt, 2u); // the saved reference now belongs to the statement
    ZV_compiling.cop_hints_hash = nullptr;
    ZV_hints = 0;
    // The test allocated the chain with calloc and frees it directly, so the count of 2 left on it
    // does not matter.
    free(chain);
}

TEST_F(ZorvTest, HintsHashAndArrayBaseComeBack) {
    GV *hintgv = new_glob();
    ZV_hintgv = hintgv;
    const I32 base = ZV_savestack_ix;

    // Without a localised %^H, a restore leaves one behind, empty and magical.
    ZV_hints = 0x100;
    Zorv_save_hints();
    Zorv_leave_scope(base);
    HV *made = GvHV(hintgv);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(Zorv_mg_find((SV *)made, ZORV_MAGIC_hints), nullptr);
    EXPECT_EQ(HvTOTALKEYS(made), 0);
    // Takes the magic off so this hash can serve as the saved outer hash in the next step.
    Zorv_sv_unmagic((SV *)made, ZORV_MAGIC_hints);

    // A localised %^H: the scope's copy goes and the saved hash comes back.
    HV *outer = made;
    HV *inner = (HV *)Zorv_newSV_type(SVt_PVHV);
    // The glob holds one reference and the test the other, so inner outlives its removal and can
    // be checked at 1.
    SvREFCNT_inc((SV *)inner);
    GvHV(hintgv) = inner;
    ZV_hints = HINT_LOCALIZE_HH;
    if (ZV_savestack_ix + 4 > ZV_savestack_max)
        Zorv_savestack_grow();
    // The saved hash lies at the bottom of the entry, beneath the hints, the chain and the code.
    ZV_savestack[ZV_savestack_ix++].any_ptr = outer;
    // The localise bit in the saved hints tells the restore that a hash slot lies underneath.
    // Without it the entry is one slot shorter, and a mismatch would put every older entry out of
    // step.
    raw_i32(HINT_LOCALIZE_HH | 0x100);
    ZV_savestack[ZV_savestack_ix++].any_ptr = nullptr;
    raw_i32(SAVEt_HINTS);
    Zorv_leave_scope(base);
    EXPECT_EQ(GvHV(hintgv), outer);
    EXPECT_EQ(ZV_hints, (U32)(HINT_LOCALIZE_HH | 0x100));
    EXPECT_EQ(SvREFCNT(inner), 1u);
    SvREFCNT_dec((SV *)inner);

    // $[ restored while compiling goes into %^H; a zero base never set does nothing.
    ZV_hints = 0;
    Zorv_save_pushi32ptr(1, &ZV_compiling, SAVEt_COP_ARYBASE);
    COP other{};
    // Pushed last, so it is restored first. With a base of 0 on a statement that never had one
    // set, its hints have to stay 0.
    Zorv_save_pushi32ptr(0, &other, SAVEt_COP_ARYBASE);
    Zorv_leave_scope(base);
    EXPECT_EQ(other.cop_hints, 0u);
    EXPECT_TRUE(ZV_hints & HINT_ARYBASE);
    EXPECT_TRUE(ZV_compiling.cop_hints & HINT_ARYBASE);
    SV **svp = (SV **)Zorv_hv_common_key_len(outer, "$[", 2, HV_ACTION_SLOT, nullptr, 0);
    ASSERT_NE(svp, nullptr);
    EXPECT_EQ(SvIVX(*svp), 1);

    ZV_compiling.cop_hints = 0;
    ZV_hints = 0;
    ZV_hintgv = nullptr;
    free_glob(hintgv);
}

TEST_F(ZorvTest, EntriesPushedByOtherSubsystemsUnwind) {
    const I32 base = ZV_savestack_ix;

    // Argument-stack position and a frame's old stack offset.
    raw_i32(2);
    raw_i32(SAVEt_STACK_POS);
    ZV_curstackinfo->si_cxstack[0].cx_oldsp = 7;
    // The old offset comes first, then the index of the frame it belongs to, then the code; frame
    // 0 goes from 7 back to 3.
    raw_i32(3);
    raw_i32(0);
    raw_i32(SAVEt_STACK_CXPOS);
    ZV_stack_sp = ZV_stack_base + 9;
    // Raw capture slots and a reserved block are dropped unread.
    const I32 alloc_base = Zorv_save_alloc(10, 0);
    // Ten bytes round up to two 8-byte slots, and a count and the code follow, so the block starts
    // four slots below the top. The offset returned is in bytes, hence the factor of 8.
    EXPECT_EQ(alloc_base, (I32)(8 * (ZV_savestack_ix - 4)));
    EXPECT_EQ(code_at_top(), SAVEt_ALLOC);
    EXPECT_EQ(ZV_savestack[ZV_savestack_ix - 2].any_i32, 2);
    // This slot even looks like a type code, so unwinding would go wrong if it did not use the
    // count of 2 to skip both slots.
    raw_i32(SAVEt_INT); // garbage that must not be read
    raw_i32(-1);
    raw_i32(2);
    raw_i32(SAVEt_REGCONTEXT);
    Zorv_leave_scope(base);
    EXPECT_EQ(ZV_stack_sp, ZV_stack_base + 2);
    EXPECT_EQ(ZV_curstackinfo->si_cxstack[0].cx_oldsp, 3);
    ZV_stack_sp = ZV_stack_base;

    // Splitting straight into an array switches the argument stack for the scope.
    AV *from = ZV_curstack;
    AV *to = (AV *)Zorv_newSV_type(SVt_PVAV);
    // The array must not own its elements, as with an argument stack, so freeing it later releases
    // none of them.
    SvFLAGS(to) &= ~SVpav_REAL;
    Zorv_av_extend(to, 3);
    AvFILLp(to) = 0;
    Zorv_save_pushptrptr(from, to, SAVEt_SAVESWITCHSTACK);
    switch_arg_stack(from, to);
    // The current stack-info record names the stack too, so it has to follow the switch, and the
    // restore must put both back.
    ZV_curstackinfo->si_stack = to;
    Zorv_leave_scope(base);
    EXPECT_EQ(ZV_curstack, from);
    EXPECT_EQ(ZV_curstackinfo->si_stack, from);
    EXPECT_EQ(ZV_stack_base, AvARRAY(from));
    SvREFCNT_dec((SV *)to);

    // Compile-time warnings: a block of the scope is freed, a marker is not.
    ZV_compiling.cop_warnings = WARNINGS_ALL;
    Zorv_save_pushptr(WARNINGS_STD, SAVEt_COMPILE_WARNINGS);
    ZV_compiling.cop_warnings = Zorv_new_warnings_bitfield(nullptr, "\x55", 1);
    // Unwinding first replaces the WARNINGS_NONE marker with this block, freeing nothing. The
    // older entry then replaces the block with WARNINGS_STD, and that is where the block is freed.
    Zorv_save_pushptr(ZV_compiling.cop_warnings, SAVEt_COMPILE_WARNINGS);
    ZV_compiling.cop_warnings = WARNINGS_NONE;
    Zorv_leave_scope(base);
    EXPECT_EQ(ZV_compiling.cop_warnings, WARNINGS_STD);
}

TEST_F(ZorvTest, MatchStateComesBackAndScopeBuffersGo) {
    char **start_tmp = (char **)Zorv_safesysmalloc(16);
    char *poscache = (char *)Zorv_safesysmalloc(8);
    memset(&ZV_reg_state, 0, sizeof ZV_reg_state);
    ZV_reg_state.start_tmp = start_tmp;
    ZV_reg_state.poscache = poscache;
    ZV_reg_state.paren_size = 3;
    const I32 base = ZV_savestack_ix;
    // In the first pass the scope has buffers of its own, which the restore must free. In the
    // second the pointers still equal the saved ones, so freeing them would destroy buffers that
    // are still in use.
    for (bool cleared : {true, false}) {
        // What the pattern engine pushes before running code inside a match.
        if (ZV_savestack_ix + 20 > ZV_savestack_max)
            Zorv_savestack_grow_cnt(20);
        memcpy(&ZV_savestack[ZV_savestack_ix], &ZV_reg_state, sizeof ZV_reg_state);
        // Advances past the whole copied structure in slot units, so the code lands directly above
        // it, where unwinding looks first.
        ZV_savestack_ix += SAVEt_RE_STATE_SLOTS;
        ZV_savestack[ZV_savestack_ix++].any_i32 = SAVEt_RE_STATE;
        if (cleared) {
            ZV_reg_state.start_tmp = (char **)Zorv_safesysmalloc(32);
            ZV_reg_state.poscache = (char *)Zorv_safesysmalloc(4);
        }
        ZV_reg_state.paren_size = 9;
        Zorv_leave_scope(base);
        EXPECT_EQ(ZV_reg_state.start_tmp, start_tmp);
        EXPECT_EQ(ZV_reg_state.poscache, poscache);
        EXPECT_EQ(ZV_reg_state.paren_size, 3);
    }
    // Both buffers survived two restores and are still owned by the test.
    Zorv_safesysfree(start_tmp);
    Zorv_safesysfree(poscache);
    memset(&ZV_reg_state, 0, sizeof ZV_reg_state);
}

TEST_F(ZorvTest, SaveStackGrowsByHalfPlusFour) {
    const I32 base = ZV_savestack_ix;
    // Each of these entries takes two slots, so the loop stops when fewer than two are free and
    // the next push has to grow the stack.
    while (ZV_savestack_ix + 2 <= ZV_savestack_max)
        Zorv_save_pushptr(nullptr, SAVEt_FREESV);
    const I32 max = ZV_savestack_max;
    Zorv_save_pushptr(nullptr, SAVEt_FREESV);
    // Integer arithmetic: a capacity of 100, for instance, would become 154.
    EXPECT_EQ(ZV_savestack_max, max * 3 / 2 + 4);
    while (ZV_savestack_ix + 2 <= ZV_savestack_max)
        Zorv_save_pushptr(nullptr, SAVEt_FREESV);
    const I32 ix = ZV_savestack_ix;
    // Ten bytes need two slots, plus the count and the code. With at most one slot free this has
    // to grow the stack, and by the exact need instead of by half.
    Zorv_save_alloc(10, 0);
    EXPECT_EQ(ZV_savestack_max, ix + 4); // exactly what the reservation needs
    Zorv_leave_scope(base);
    EXPECT_EQ(ZV_savestack_ix, base);
}

TEST_F(ZorvTest, CorruptSaveStacksPanic) {
    const std::vector<std::pair<void (*)(void *), std::string>> cases = {
        {[](void *) { Zorv_leave_scope(-2); }, "panic: corrupt saved stack index.\n"},
        {[](void *) {
             // An unknown code leaves no way to tell how many slots the entry has, so unwinding
             // cannot carry on past it.
             raw_i32(99);
             Zorv_leave_scope(-1);
         },
         "panic: leave_scope inconsistency.\n"},
    };
    for (const auto &c : cases) {
        ChildResult r = run_in_child(c.first, nullptr);
        EXPECT_EQ(r.err, c.second);
        EXPECT_EQ(r.status, 255);
    }
}

namespace {

// Runs body inside a catch frame; the frame's code comes back (0: body returned).
int S_catching(void (*body)()) {
    dJMPENV;
    int ret;
    JMPENV_PUSH(ret);
    if (ret == 0)
        body();
    JMPENV_POP;
    return ret;
}

// What a die inside an eval will do once it has found the eval's frame.
[[noreturn]] void S_die_to_frame() {
    JMPENV_JUMP(3);
    // Reached only if the jump returns, which would break the noreturn promise.
    abort();
}

// Everything the entries below change, kept outside any frame that is jumped over.
struct Scene {
    int i;
    I32 i32;
    IV iv;
    bool b;
    I8 i8;
    I16 i16;
    char *pv;
    // Keeps the original pointer while pv is changed, both for the comparison and for the free in
    // teardown. gsv, gav, aold and hold likewise remember the original objects, so the checks can
    // compare identity and not just value.
    char *owned;
    SV *sptr;
    SV *svref;
    SV *freed;
    SV *mortal;
    SV *flagged;
    SV *item;
    GV *gv;
    SV *gsv;
    AV *gav;
    AV *av;
    SV *aold;
    HV *hv;
    SV *hkey;
    SV *hold;
    PAD *pad;
    int destructed;
    U32 hints;
};
Scene sc;

// Builds a fresh scene for each way of leaving. The five integers are 1 to 5, so the check can
// compare a single sum, 15, after the scope has zeroed them all.
void S_scene_setup() {
    sc = Scene{};
    sc.i = 1;
    sc.i32 = 2;
    sc.iv = 3;
    sc.b = true;
    sc.i8 = 4;
    sc.i16 = 5;
    sc.owned = Zorv_savepvn("kept", 4);
    sc.pv = sc.owned;
    sc.sptr = &ZV_sv_yes;
    sc.svref = Zorv_newSViv(6);
    sc.freed = Zorv_newSViv(7);
    // The scheduled release uses up one reference, and this second one keeps the value alive for
    // the check and for teardown.
    SvREFCNT_inc(sc.freed);
    sc.mortal = Zorv_newSViv(8);
    sc.flagged = Zorv_newSV(0);
    sc.item = Zorv_newSVpvn("item", 4);
    sc.gv = new_glob();
    sc.gsv = GvSV_(sc.gv) = Zorv_newSViv(9);
    sc.gav = GvAV(sc.gv) = ints(1);
    sc.av = ints(3);
    sc.aold = AvARRAY(sc.av)[1];
    sc.hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    sc.hkey = Zorv_newSVpvn("h", 1);
    sc.hold = Zorv_newSViv(10);
    Zorv_hv_common(sc.hv, sc.hkey, nullptr, 0, 0, HV_ACTION_STORE, sc.hold, 0);
    sc.pad = ints(2);
    SvFLAGS(AvARRAY(sc.pad)[1]) |= SVs_PADMY;
    ZV_comppad = sc.pad;
    ZV_curpad = AvARRAY(sc.pad);
    sc.hints = ZV_hints = 0x40;
}

void S_scene_teardown() {
    // The pad globals are cleared before the pad is released, so they never point at freed
    // storage.
    ZV_comppad = nullptr;
    ZV_curpad = nullptr;
    ZV_hints = 0;
    ZV_op = nullptr;
    Zorv_safesysfree(sc.owned);
    // mortal is left out because its reference went to the tmps stack, which is emptied at the
    // end. The remembered originals are left out too, since their containers own them.
    for (SV *sv :
         {sc.svref, sc.freed, sc.flagged, sc.item, sc.hkey, (SV *)sc.av, (SV *)sc.hv, (SV *)sc.pad})
        SvREFCNT_dec(sv);
    free_glob(sc.gv);
    Zorv_free_tmps();
}

OP S_scene_op;

// One entry of each kind whose restore can be seen, and what the scope changes.
const struct {
    const char *kind;
    void (*push)();
    void (*check)();
} S_kinds[] = {
    {"variables",
     [] {
         Zorv_save_int(&sc.i);
         Zorv_save_I32(&sc.i32);
         Zorv_save_iv(&sc.iv);
         Zorv_save_bool(&sc.b);
         Zorv_save_I8(&sc.i8);
         Zorv_save_I16(&sc.i16);
         Zorv_save_sptr(&sc.sptr);
         sc.i = sc.i32 = sc.iv = sc.i8 = sc.i16 = 0;
         sc.b = false;
         sc.sptr = nullptr;
     },
     [] {
         EXPECT_EQ(sc.i + sc.i32 + sc.iv + sc.i8 + sc.i16, 15);
         EXPECT_TRUE(sc.b);
         EXPECT_EQ(sc.sptr, &ZV_sv_yes);
     }},
    {"string reference",
     [] {
         Zorv_save_generic_pvref(&sc.pv);
         sc.pv = Zorv_savepvn("scope", 5);
     },
     [] { EXPECT_EQ(sc.pv, sc.owned); }},
    {"value reference",
     [] {
         Zorv_save_generic_svref(&sc.svref);
         // Overwrites the slot without releasing the old value, since the restore settles both
         // references: the new value goes, and the old one drops from 2 to 1.
         sc.svref = Zorv_newSViv(60);
     },
     [] {
         EXPECT_EQ(SvIVX(sc.svref), 6);
         EXPECT_EQ(SvREFCNT(sc.svref), 1u);
     }},
    {"release", [] { Zorv_save_freesv(sc.freed); }, [] { EXPECT_EQ(SvREFCNT(sc.freed), 1u); }},
    {"buffer release", [] { Zorv_save_freepv(Zorv_savepvn("gone", 4)); }, [] {}},
    {"mortal", [] { Zorv_save_mortalizesv(sc.mortal); }, [] { EXPECT_TRUE(SvTEMP(sc.mortal)); }},
    {"flags", [] { Zorv_save_set_svflags(sc.flagged, SVs_PADSTALE, SVs_PADSTALE); },
     [] { EXPECT_TRUE(SvFLAGS(sc.flagged) & SVs_PADSTALE); }},
    {"destructor",
     [] {
         Zorv_save_destructor([](void *) { sc.destructed++; }, nullptr);
         Zorv_save_destructor_x([](void *) { sc.destructed++; }, nullptr);
     },
     [] { EXPECT_EQ(sc.destructed, 2); }},
    {"item",
     [] {
         Zorv_save_item(sc.item);
         Zorv_sv_setpvn(sc.item, "changed", 7);
     },
     [] { EXPECT_STREQ(SvPVX(sc.item), "item"); }},
    {"glob slots",
     [] {
         Zorv_sv_setiv(Zorv_save_scalar(sc.gv), 90);
         Zorv_av_push(Zorv_save_ary(sc.gv), Zorv_newSViv(0));
     },
     [] {
         EXPECT_EQ(GvSV_(sc.gv), sc.gsv);
         EXPECT_EQ(GvAV(sc.gv), sc.gav);
         EXPECT_EQ(SvREFCNT(sc.gsv), 1u);
         EXPECT_EQ(SvREFCNT(sc.gv), 1u);
     }},
    {"scalar slot", [] { Zorv_sv_setiv(Zorv_save_svref(&GvSV_(sc.gv)), 91); },
     [] { EXPECT_EQ(GvSV_(sc.gv), sc.gsv); }},
    {"elements",
     [] {
         Zorv_save_aelem_flags(sc.av, 1, Zorv_av_fetch(sc.av, 1, 1), SAVEf_SETMAGIC);
         SV **slot =
             (SV **)Zorv_hv_common(sc.hv, sc.hkey, nullptr, 0, 0, HV_ACTION_SLOT, nullptr, 0);
         Zorv_save_helem_flags(sc.hv, sc.hkey, slot, SAVEf_SETMAGIC);
     },
     [] {
         EXPECT_EQ(AvARRAY(sc.av)[1], sc.aold);
         EXPECT_EQ(SvREFCNT(sc.aold), 1u);
         SV **slot =
             (SV **)Zorv_hv_common(sc.hv, sc.hkey, nullptr, 0, 0, HV_ACTION_SLOT, nullptr, 0);
         ASSERT_NE(slot, nullptr);
         EXPECT_EQ(*slot, sc.hold);
         EXPECT_EQ(SvREFCNT(sc.hold), 1u);
         EXPECT_EQ(SvREFCNT(sc.av), 1u);
         EXPECT_EQ(SvREFCNT(sc.hv), 1u);
     }},
    {"deletes",
     [] {
         Zorv_hv_common_key_len(sc.hv, "new", 3, HV_ACTION_STORE, Zorv_newSViv(1), 0);
         SV *k = Zorv_sv_2mortal(Zorv_newSVpvn("new", 3));
         Zorv_save_hdelete(sc.hv, k);
         // Storing at index 5 of a three-element array leaves 3 and 4 empty. Deleting it at the
         // exit therefore moves the fill index back past the gap to 2.
         Zorv_av_store(sc.av, 5, Zorv_newSViv(5));
         Zorv_save_adelete(sc.av, 5);
     },
     [] {
         EXPECT_EQ(Zorv_hv_common_key_len(sc.hv, "new", 3, HV_ACTION_EXISTS, nullptr, 0), nullptr);
         EXPECT_EQ(AvFILLp(sc.av), 2);
     }},
    {"pad",
     [] {
         Zorv_save_clearsv(&ZV_curpad[1]);
         // Pushed after the clearing entry, so the pad globals, nulled just below, are back before
         // slot 1 is cleared.
         Zorv_save_pushptr(sc.pad, SAVEt_COMPPAD);
         ZV_comppad = nullptr;
         ZV_curpad = nullptr;
     },
     [] {
         EXPECT_EQ(ZV_comppad, sc.pad);
         EXPECT_FALSE(SvOK(AvARRAY(sc.pad)[1]));
         EXPECT_TRUE(SvFLAGS(AvARRAY(sc.pad)[1]) & SVs_PADSTALE);
     }},
    {"op and hints",
     [] {
         ZV_op = &S_scene_op;
         Zorv_save_op();
         Zorv_save_hints();
         ZV_op = nullptr;
         ZV_hints = 0;
     },
     [] {
         EXPECT_EQ(ZV_op, &S_scene_op);
         EXPECT_EQ(ZV_hints, sc.hints);
     }},
};

// Rows are pushed in table order and so come back in reverse.
void S_push_all() {
    for (const auto &k : S_kinds)
        k.push();
}

} // namespace

// The ways differ in who unwinds. A plain return and a jump leave the entries on the stack for the
// Zorv_leave_scope call below, while the croak has already unwound them, so there that call finds
// nothing to do.
TEST_F(ZorvTest, EveryKindComesBackWhenADieUnwinds) {
    const struct {
        const char *how;
        void (*body)();
        int code; // what reaches the catch frame
    } ways[] = {
        {"scope exit", S_push_all, 0},
        // A die inside an eval jumps to the eval's frame, which unwinds to its height.
        {"die to a catch frame",
         [] {
             S_push_all();
             S_die_to_frame();
         },
         3},
        // Without an eval frame a croak unwinds everything on its way out.
        {"croak",
         [] {
             S_push_all();
             Zorv_croak("boom");
         },
         2},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.how);
        S_scene_setup();
        const I32 base = ZV_savestack_ix;
        int code;
        {
            StderrCapture err;
            code = S_catching(w.body);
            // rfind with position 0 tests how the text begins, so whatever follows the croak
            // message does not matter.
            EXPECT_EQ(err.take().rfind(code == 2 ? "boom" : "", 0), 0u);
        }
        EXPECT_EQ(code, w.code);
        Zorv_leave_scope(base); // what the eval does at its catch point
        EXPECT_EQ(ZV_savestack_ix, base);
        for (const auto &k : S_kinds) {
            SCOPED_TRACE(k.kind);
            k.check();
        }
        S_scene_teardown();
    }
    // Keeps an exit status set on the croak path from carrying over into later tests.
    ZV_statusvalue = 0;
}

TEST_F(ZorvTest, ARestoreThatDiesLeavesOnlyTheEntriesBelowIt) {
    static int below, above, dies;
    // Static so that the captureless lambdas can reach them and their values are dependable after
    // the jump.
    static I32 base;
    below = above = 1;
    dies = 0;
    base = ZV_savestack_ix;
    Zorv_save_int(&below);
    Zorv_save_destructor(
        [](void *) {
            dies++;
            S_die_to_frame();
        },
        nullptr);
    Zorv_save_int(&above);
    below = above = 0;
    // The newest entry is restored first, then the destructor jumps out, so above is back at 1
    // while below is still 0.
    EXPECT_EQ(S_catching([] { Zorv_leave_scope(base); }), 3);
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 0);
    // Only the three slots of the oldest entry remain. The destructor's own entry was popped
    // before it ran, so the second unwind does not call it again.
    EXPECT_EQ(ZV_savestack_ix, base + 3);
    Zorv_leave_scope(base);
    EXPECT_EQ(below, 1);
    EXPECT_EQ(dies, 1) << "a restore runs once";
}

TEST_F(ZorvTest, ReservedSpaceIsFoundByOffsetAfterTheStackMoves) {
    const I32 base = ZV_savestack_ix;
    // 23 characters plus the terminating null make 24 bytes.
    const I32 off = Zorv_save_alloc(24, 0);
    memcpy(save_alloc_ptr(off), "twenty-three characters", 24);
    ANY *before = ZV_savestack;
    // Compares addresses rather than capacity, because a reallocation may grow the stack in place.
    // The loop ends only when the storage has really moved.
    while (ZV_savestack == before)
        Zorv_save_pushptr(nullptr, SAVEt_FREESV);
    // The address is worked out afresh from the offset, since a pointer taken before the move
    // would be dangling.
    EXPECT_STREQ((const char *)save_alloc_ptr(off), "twenty-three characters");
    Zorv_leave_scope(base);
}
