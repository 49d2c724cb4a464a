// Iteration, the auxiliary record, emptying, freeing and copying.
#include <algorithm>
#include <set>

#include "hv_helpers.h"

namespace {

// Each value is a string equal to its own key, so a test that holds only a value can tell which
// entry it came from.
HV *hv_of(const std::vector<std::string> &keys) {
    HV *hv = new_hv();
    for (const std::string &k : keys)
        hv_store(hv, k, Zorv_newSVpvn(k.data(), k.size()));
    return hv;
}

// Gives prefix0 up to prefix(n-1), so numbered(3) is k0, k1, k2.
std::vector<std::string> numbered(int n, const char *prefix = "k") {
    std::vector<std::string> keys;
    for (int i = 0; i < n; i++)
        keys.push_back(prefix + std::to_string(i));
    return keys;
}

// Goes on from wherever the iterator stands and doesn't reset it. Running to the end leaves the
// iterator at its start, so two calls in a row each see the full hash. The keys are copied, since
// entries may be freed later.
std::vector<std::string> walk(HV *hv, I32 flags = 0) {
    std::vector<std::string> seen;
    while (HE *he = Zorv_hv_iternext_flags(hv, flags)) {
        I32 len;
        char *k = Zorv_hv_iterkey(he, &len);
        seen.emplace_back(k, (size_t)len);
    }
    return seen;
}

// Walks follow bucket order, not insertion order, so results are sorted before they are compared
// with the keys that went in.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST_F(ZorvTest, IterationYieldsEveryEntryOnce) {
    std::vector<std::string> keys = numbered(40);
    HV *hv = hv_of(keys);
    // A walk without a reset starts from the first entry.
    EXPECT_FALSE(SvOOK(hv));
    std::vector<std::string> first = walk(hv);
    EXPECT_EQ(sorted(first), sorted(keys));
    // The reset reports the number of keys.
    EXPECT_EQ(Zorv_hv_iterinit(hv), 40);
    EXPECT_EQ(walk(hv), first);
    // A walk that has run out leaves the iterator as a reset would: bucket -1 and no current
    // entry.
    EXPECT_EQ(HvRITER_get(hv), -1);
    EXPECT_EQ(HvEITER_get(hv), nullptr);
    // Storing into existing keys does not disturb a walk under way.
    Zorv_hv_iterinit(hv);
    std::vector<std::string> seen;
    while (HE *he = Zorv_hv_iternext_flags(hv, 0)) {
        seen.push_back(HeKEY(he));
        // These stores replace values under existing keys. No key is added, so the table has no
        // reason to grow and reorder its chains in the middle of the walk.
        for (const std::string &k : keys)
            hv_store(hv, k, Zorv_newSViv(0));
    }
    EXPECT_EQ(seen, first);
    expect_consistent(hv);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(ZorvTest, DeletingTheCurrentEntryDuringAWalk) {
    std::vector<std::string> keys = numbered(30);
    HV *hv = hv_of(keys);
    Zorv_hv_iterinit(hv);
    std::vector<std::string> seen;
    while (HE *he = Zorv_hv_iternext_flags(hv, 0)) {
        // Copied because the entry's own key bytes go away when the walk moves on.
        std::string k = HeKEY(he);
        seen.push_back(k);
        // Without G_DISCARD the delete hands back the value, whose text is the key.
        SV *v = hv_delete(hv, k);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(pv(v), k);
        // The entry, and with it its key, lives until the walk moves on.
        EXPECT_TRUE(HvLAZYDEL(hv));
        EXPECT_EQ(shared_users(k), 1u);
        EXPECT_EQ(HvEITER_get(hv), he);
    }
    // The last deleted entry is freed by the call that finds no further entry, so nothing is
    // pending after the loop.
    EXPECT_FALSE(HvLAZYDEL(hv));
    EXPECT_EQ(sorted(seen), sorted(keys));
    EXPECT_EQ(HvTOTALKEYS(hv), 0);
    EXPECT_EQ(shared_users(keys[0]), 0u);

    // A reset, a clear and the final release free a lazily deleted entry too.
    for (int how = 0; how < 3; how++) {
        // Two entries, so that one is still live while the other waits to be freed. Round 0 ends
        // the wait by a reset, round 1 by a clear, and round 2 leaves the loop and lets the final
        // release do it.
        hv_store(hv, "x", Zorv_newSViv(1));
        hv_store(hv, "y", Zorv_newSViv(1));
        Zorv_hv_iterinit(hv);
        std::string k = HeKEY(Zorv_hv_iternext_flags(hv, 0));
        hv_delete(hv, k, G_DISCARD);
        EXPECT_EQ(shared_users(k), 1u);
        if (how == 0)
            Zorv_hv_iterinit(hv);
        else if (how == 1)
            Zorv_hv_clear(hv);
        else
            break;
        EXPECT_FALSE(HvLAZYDEL(hv));
        EXPECT_EQ(shared_users(k), 0u);
        // Removes the entry that wasn't deleted, so the next round starts from an empty hash.
        Zorv_hv_clear(hv);
    }
    SvREFCNT_dec((SV *)hv);
    EXPECT_EQ(shared_users("x"), 0u);
    EXPECT_EQ(shared_users("y"), 0u);
}

TEST_F(ZorvTest, DeletingTheNextEntryAfterTheCurrentOne) {
    // The hashes agree in their low three bits, which choose among the eight buckets of a new
    // table, so the five keys share bucket 0.
    std::vector<std::string> chain = colliding_keys(5, 7, 0);
    HV *hv = hv_of(chain); // one bucket, newest key first
    Zorv_hv_iterinit(hv);
    std::vector<std::string> seen;
    while (HE *he = Zorv_hv_iternext_flags(hv, 0)) {
        seen.push_back(HeKEY(he));
        if (seen.size() == 1) {
            // The current entry goes first and is only pending. The second delete then takes away
            // the entry it was linked to, so the walk has to step from the pending chain[4] to
            // chain[2] and not to the freed chain[3].
            hv_delete(hv, chain[4], G_DISCARD);
            hv_delete(hv, chain[3], G_DISCARD);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{chain[4], chain[2], chain[1], chain[0]}));
    SvREFCNT_dec((SV *)hv);
}

// Deleting from a restricted hash leaves a placeholder that keeps the key permitted. The test
// follows such entries through the count, the two kinds of walk, a clear and their removal.
TEST_F(ZorvTest, PlaceholdersInWalksAndClears) {
    HV *hv = restricted_hv({"a", "b", "c"});
    hv_delete(hv, "b", G_DISCARD);
    // The count includes the placeholder of "b", though the plain walk on the next line yields
    // only two keys.
    EXPECT_EQ(Zorv_hv_iterinit(hv), 3);
    EXPECT_EQ(sorted(walk(hv)), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(sorted(walk(hv, HV_ITER_WANT_PLACEHOLDERS)),
              (std::vector<std::string>{"a", "b", "c"}));

    // Clearing keeps every key allowed, as a placeholder.
    Zorv_hv_clear(hv);
    EXPECT_EQ(HvTOTALKEYS(hv), 3);
    EXPECT_EQ(Zorv_hv_placeholders_get(hv), 3);
    // Nothing to offer: the walk ends without moving along the buckets.
    Zorv_hv_iterinit(hv);
    EXPECT_EQ(Zorv_hv_iternext_flags(hv, 0), nullptr);
    // The bucket index is still -1, which shows that the walk ended on the counts alone: three
    // keys, three placeholders.
    EXPECT_EQ(HvRITER_get(hv), -1);
    EXPECT_EQ(walk(hv, HV_ITER_WANT_PLACEHOLDERS).size(), 3u);

    // Removing the placeholders; the one under the iterator is freed later.
    SvFLAGS(hv) &= ~SVf_READONLY;
    Zorv_hv_iterinit(hv);
    // Parks the iterator on a placeholder, which makes that entry the one the removal below must
    // not free at once.
    HE *cur = Zorv_hv_iternext_flags(hv, HV_ITER_WANT_PLACEHOLDERS);
    std::string curkey = HeKEY(cur);
    Zorv_hv_clear_placeholders(hv);
    EXPECT_EQ(HvTOTALKEYS(hv), 0);
    EXPECT_EQ(Zorv_hv_placeholders_get(hv), 0);
    expect_consistent(hv);
    // The entry is out of the table and the counts are 0, but it stays allocated with its shared
    // key until the iterator steps past it.
    EXPECT_TRUE(HvLAZYDEL(hv));
    EXPECT_EQ(shared_users(curkey), 1u);
    EXPECT_EQ(Zorv_hv_iternext_flags(hv, 0), nullptr);
    EXPECT_EQ(shared_users(curkey), 0u);
    // The placeholder record was attached by hand, so it has to come off before the hash is
    // released.
    free_hv_with_count(hv);
}

// The hash isn't read-only, so this clear really empties it: placeholders go as well, and the
// count and the key-flags mark are reset.
TEST_F(ZorvTest, ClearingAHashWithPlaceholdersAndMixedKeys) {
    HV *hv = new_hv();
    attach_placeholder_count(hv);
    hv_store(hv, "\xc3\xa9", Zorv_newSViv(1), true);
    hv_store(hv, "gone", &ZV_sv_placeholder);
    hv_store(hv, "plain", Zorv_newSViv(2));
    EXPECT_TRUE(HvHASKFLAGS(hv));
    // Remembered to show that clearing keeps the bucket array for reuse.
    HE **array = HvARRAY(hv);
    Zorv_hv_clear(hv);
    EXPECT_EQ(HvARRAY(hv), array);
    EXPECT_EQ(HvTOTALKEYS(hv), 0);
    EXPECT_EQ(Zorv_hv_placeholders_get(hv), 0);
    EXPECT_FALSE(HvHASKFLAGS(hv));
    expect_consistent(hv);
    hv_store(hv, "again", Zorv_newSViv(3));
    EXPECT_EQ(SvIVX(*hv_fetch(hv, "again")), 3);
    free_hv_with_count(hv);
}

namespace {

// The container and the value are both read-only here. Clearing would have to replace the value by
// a placeholder, so it dies and names the key.
void clear_readonly_value(void *) {
    HV *hv = restricted_hv({"a"});
    SvFLAGS(*hv_fetch(hv, "a")) |= SVf_READONLY;
    Zorv_hv_clear(hv);
}

void iterinit_null(void *) {
    Zorv_hv_iterinit(nullptr);
}
void iternext_null(void *) {
    Zorv_hv_iternext_flags(nullptr, 0);
}
void riter_null(void *) {
    Zorv_hv_riter_set(nullptr, 0);
}
// 0x80000000 is 2147483648, one more than the largest signed 32-bit length.
void name_too_long(void *) {
    Zorv_hv_name_set(new_hv(), "x", 0x80000000u, 0);
}

} // namespace

TEST_F(ZorvTest, IterationAndTeardownErrors) {
    struct {
        void (*f)(void *);
        const char *err;
    } cases[] = {
        {clear_readonly_value, "Attempt to delete readonly key 'a' from a restricted hash.\n"},
        {iterinit_null, "Bad hash.\n"},
        {iternext_null, "Bad hash.\n"},
        {riter_null, "Bad hash.\n"},
        {name_too_long, "panic: hv name too long (2147483648).\n"},
    };
    for (const auto &c : cases) {
        // Each case ends its process with status 255, so it runs in a child and the message is
        // read from there.
        ChildResult r = run_in_child(c.f, nullptr);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 255);
    }
}

TEST_F(ZorvTest, ClearingLeavesRehashMode) {
    const UV saved_seed = ZV_rehash_seed;
    // A nonzero seed makes the hashes of rehash mode differ from the ordinary ones, which use seed
    // 0 here. The check of the stored hash below depends on that difference.
    ZV_rehash_seed = 77;
    // Sixteen keys that agree in their low eight bits stay in one bucket however often a table of
    // up to 256 buckets doubles. The long chain is what switches the hash to rehash mode.
    std::vector<std::string> keys = colliding_keys(16, 0xff, 1);
    HV *hv = hv_of(keys);
    ASSERT_TRUE(HvREHASH(hv));
    Zorv_hv_clear(hv);
    EXPECT_FALSE(HvREHASH(hv));
    hv_store(hv, keys[0], Zorv_newSViv(1));
    HE *he = hv_fetch_ent(hv, keys[0]);
    ASSERT_NE(he, nullptr);
    // The entry carries the ordinary hash again. Had the mode outlived the clear, it would carry
    // the one made with seed 77.
    EXPECT_EQ(HeHASH(he), key_hash(0, keys[0].data(), keys[0].size()));
    ZV_rehash_seed = saved_seed;
    SvREFCNT_dec((SV *)hv);
}

TEST_F(ZorvTest, IteratorFieldsAndTheRecord) {
    HV *hv = new_hv();
    // Writing the default values, -1 and null, to a hash without an auxiliary record creates none.
    // The first other value does, as the next store of 3 shows.
    Zorv_hv_riter_set(hv, -1);
    Zorv_hv_eiter_set(hv, nullptr);
    EXPECT_FALSE(SvOOK(hv));
    Zorv_hv_riter_set(hv, 3);
    ASSERT_TRUE(SvOOK(hv));
    EXPECT_EQ(*Zorv_hv_riter_p(hv), 3);
    EXPECT_EQ(*Zorv_hv_eiter_p(hv), nullptr);
    // The record moves along when the buckets double.
    for (const std::string &k : numbered(20))
        hv_store(hv, k, Zorv_newSViv(1));
    EXPECT_GT(HvMAX(hv), 7u);
    // Twenty keys outgrow the first eight buckets, and the iterator field must still read 3 after
    // the record has moved.
    EXPECT_EQ(HvRITER_get(hv), 3);
    expect_consistent(hv);
    // Unlike a clear, this gives up the bucket array and the record with it, and the size returns
    // to the initial 7.
    Zorv_hv_undef(hv);
    EXPECT_FALSE(SvOOK(hv));
    EXPECT_EQ(HvARRAY(hv), nullptr);
    EXPECT_EQ(HvMAX(hv), 7u);
    EXPECT_EQ(HvTOTALKEYS(hv), 0);
    SvREFCNT_dec((SV *)hv);
}

// Covers three ways a key is held: plain bytes, UTF-8 that fits in single bytes and is stored
// downgraded, and U+0100, which doesn't fit and stays UTF-8. The integer values 1 to 3 tell them
// apart in the switch.
TEST_F(ZorvTest, KeysAsValues) {
    HV *hv = new_hv();
    hv_store(hv, "plain", Zorv_newSViv(1));
    hv_store(hv, "\xc3\xa9", Zorv_newSViv(2), true);
    hv_store(hv, "\xc4\x80", Zorv_newSViv(3), true);
    Zorv_hv_iterinit(hv);
    int n = 0;
    char *key;
    I32 len;
    while (SV *val = Zorv_hv_iternextsv(hv, &key, &len)) {
        HE *he = HvEITER_get(hv);
        SV *ksv = Zorv_hv_iterkeysv(he);
        EXPECT_TRUE(SvTEMP(ksv));
        // The key comes out as a pointer into the entry, not as a copy, so it is good only as long
        // as that key record lives.
        EXPECT_EQ(key, HeKEY(he));
        EXPECT_EQ(len, HeKLEN(he));
        EXPECT_EQ(val, HeVAL(he));
        EXPECT_EQ(Zorv_hv_iterval(hv, he), val);
        switch (SvIVX(val)) {
        case 1: // a shared-key string of the same record
            EXPECT_EQ(SvPVX(ksv), HeKEY(he));
            EXPECT_EQ(SvFLAGS(ksv) & 0xff00ff00u, 0x09004400u);
            break;
        case 2: // stored downgraded: handed out as UTF-8 again
            EXPECT_EQ(pv(ksv), "\xc3\xa9");
            EXPECT_TRUE(SvUTF8(ksv));
            // The stored key is the one byte e9, so the two-byte form can't point into it and
            // needs a buffer of its own.
            EXPECT_NE(SvLEN(ksv), 0u);
            break;
        case 3:
            EXPECT_EQ(SvPVX(ksv), HeKEY(he));
            EXPECT_TRUE(SvUTF8(ksv));
            break;
        }
        n++;
    }
    EXPECT_EQ(n, 3);
    SvREFCNT_dec((SV *)hv);
    // The mortal made from "plain" still holds its share of the key after the hash is gone. The
    // count reaches 0 only once the temporaries are freed.
    Zorv_free_tmps();
    EXPECT_EQ(shared_users("plain"), 0u);
}

TEST_F(ZorvTest, NamesOfStashes) {
    HV *hv = new_hv();
    // Removing a name that was never set doesn't create an auxiliary record.
    Zorv_hv_name_set(hv, nullptr, 0, 0);
    EXPECT_FALSE(SvOOK(hv));
    Zorv_hv_name_set(hv, "Foo::Bar", 8, 0);
    EXPECT_STREQ(HvNAME_get(hv), "Foo::Bar");
    EXPECT_EQ(shared_users("Foo::Bar"), 1u);
    // Renaming to the bytes of the current name keeps them alive.
    Zorv_hv_name_set(hv, HvNAME_get(hv), 8, 0);
    EXPECT_STREQ(HvNAME_get(hv), "Foo::Bar");
    EXPECT_EQ(shared_users("Foo::Bar"), 1u);
    Zorv_hv_name_set(hv, nullptr, 0, 0);
    EXPECT_EQ(HvNAME_get(hv), nullptr);
    EXPECT_EQ(shared_users("Foo::Bar"), 0u);

    // Undefining a stash (during global destruction here, so that no class is
    // told) drops its name and its entry in the stash cache.
    ZV_stashcache = new_hv();
    // The cache is keyed by stash name. "Other" is there to show that only the entry of the
    // undefined stash is removed.
    hv_store(ZV_stashcache, "Foo", Zorv_newSViv(1));
    hv_store(ZV_stashcache, "Other", Zorv_newSViv(1));
    Zorv_hv_name_set(hv, "Foo", 3, 0);
    hv_store(hv, "sym", Zorv_newSViv(1));
    ZV_dirty = true;
    Zorv_hv_undef(hv);
    ZV_dirty = false;
    EXPECT_EQ(HvNAME_get(hv), nullptr);
    EXPECT_FALSE(hv_exists(ZV_stashcache, "Foo"));
    EXPECT_TRUE(hv_exists(ZV_stashcache, "Other"));
    EXPECT_EQ(shared_users("sym"), 0u);
    SvREFCNT_dec((SV *)ZV_stashcache);
    ZV_stashcache = nullptr;
    SvREFCNT_dec((SV *)hv);
}

// Round 0 drops the list directly, round 1 through a clear. Both must release the two counts set
// on it and leave no pointer to it in the hash.
TEST_F(ZorvTest, BackReferenceListsAreDroppedWithTheHash) {
    for (int how = 0; how < 2; how++) {
        HV *hv = new_hv();
        hv_store(hv, "k", Zorv_newSViv(1));
        AV *list = (AV *)Zorv_newSV_type(SVt_PVAV);
        SvREFCNT(list) = 2; // the slot's count and the one released on death
        *Zorv_hv_backreferences_p(hv) = list;
        if (how == 0)
            Zorv_hv_kill_backrefs(hv);
        else
            Zorv_hv_clear(hv);
        // Either outcome will do: the record is gone, or it is still there with an empty slot.
        EXPECT_TRUE(!SvOOK(hv) || !HvAUX(hv)->xhv_backreferences);
        EXPECT_EQ(SvFLAGS(list), SV_FREED_FLAGS);
        SvREFCNT_dec((SV *)hv);
    }
}

TEST_F(ZorvTest, DelayedFreeKeepsTheValueUntilTheNextStatement) {
    HV *hv = hv_of({"a"});
    HE *he = hv_fetch_ent(hv, "a");
    SV *val = HeVAL(he);
    // Unlink the entry by hand, as a caller of the delayed free does.
    HvARRAY(hv)[HeHASH(he) & HvMAX(hv)] = nullptr;
    // The entry was the only one, so both counters fall to 0. The hash would otherwise claim an
    // entry that its buckets no longer hold.
    HvFILL(hv) = 0;
    HvTOTALKEYS(hv) = 0;
    Zorv_hv_delayfree_ent(hv, he);
    EXPECT_EQ(pv(val), "a");
    // The single remaining reference belongs to the temporaries, so freeing them ends the value.
    EXPECT_EQ(SvREFCNT(val), 1u);
    Zorv_free_tmps();
    EXPECT_EQ(SvFLAGS(val), SV_FREED_FLAGS);
    // Both ways of freeing an entry accept null and do nothing.
    Zorv_hv_free_ent(hv, nullptr);
    Zorv_hv_delayfree_ent(hv, nullptr);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(ZorvTest, CopyingAPlainHash) {
    // A null source counts as an empty hash, and the copy of either gets no bucket array until
    // something is stored in it.
    for (HV *empty : {(HV *)nullptr, new_hv()}) {
        HV *copy = Zorv_newHVhv(empty);
        EXPECT_EQ(HvARRAY(copy), nullptr);
        EXPECT_EQ(HvMAX(copy), 7u);
        SvREFCNT_dec((SV *)copy);
        SvREFCNT_dec((SV *)empty);
    }

    std::vector<std::string> keys = numbered(12);
    HV *hv = hv_of(keys);
    // The count record is needed because a placeholder is stored below. It belongs to the source
    // alone: the copy ends up without magic.
    attach_placeholder_count(hv);
    hv_store(hv, "yes", &ZV_sv_yes);
    hv_store(hv, "ph", &ZV_sv_placeholder);
    HV *copy = Zorv_newHVhv(hv);
    EXPECT_EQ(HvMAX(copy), HvMAX(hv));
    EXPECT_EQ(HvFILL(copy), HvFILL(hv));
    // With twelve numbered keys, "yes" and "ph", both totals are 14, so the placeholder is copied
    // and counted too.
    EXPECT_EQ(HvTOTALKEYS(copy), HvTOTALKEYS(hv));
    EXPECT_EQ(SvMAGIC(copy), nullptr);
    // Bucket by bucket, chain order kept; values copied, immortals shared.
    for (STRLEN i = 0; i <= HvMAX(hv); i++) {
        HE *a = HvARRAY(hv)[i], *b = HvARRAY(copy)[i];
        for (; a && b; a = HeNEXT(a), b = HeNEXT(b)) {
            // Key records are shared by address, so copying an entry adds a user to the record and
            // doesn't duplicate the bytes.
            EXPECT_EQ(HeKEY_hek(a), HeKEY_hek(b));
            if (SvIMMORTAL(HeVAL(a)))
                EXPECT_EQ(HeVAL(a), HeVAL(b));
            else
                EXPECT_NE(HeVAL(a), HeVAL(b));
        }
        // Both pointers are null when the chains have equal length; a longer chain on either side
        // would leave one set.
        EXPECT_EQ(a, b);
    }
    EXPECT_EQ(pv(*hv_fetch(copy, "k3")), "k3");
    // One user is the source and the other the copy.
    EXPECT_EQ(shared_users("k3"), 2u);
    free_hv_with_count(hv);
    SvREFCNT_dec((SV *)copy);
    EXPECT_EQ(shared_users("k3"), 0u);
}

// The entries of the source are placed by hashes made with the rehash seed. A copy that took over
// the entries but not the mode would look for them under ordinary hashes and miss them.
TEST_F(ZorvTest, CopyingARehashedHashKeepsItsKeysFindable) {
    const UV saved_seed = ZV_rehash_seed;
    ZV_rehash_seed = 99;
    std::vector<std::string> keys = colliding_keys(16, 0xff, 2);
    HV *hv = hv_of(keys);
    ASSERT_TRUE(HvREHASH(hv));
    HV *copy = Zorv_newHVhv(hv);
    for (const std::string &k : keys)
        EXPECT_NE(hv_fetch(copy, k), nullptr) << k;
    // A key added after copying must be hashed the same way as the copied ones to be found again.
    hv_store(copy, "new", Zorv_newSViv(1));
    EXPECT_NE(hv_fetch(copy, "new"), nullptr);
    ZV_rehash_seed = saved_seed;
    SvREFCNT_dec((SV *)hv);
    SvREFCNT_dec((SV *)copy);
}

TEST_F(ZorvTest, CopyingAMagicalHashGoesThroughItsIterator) {
    std::vector<std::string> keys = numbered(20);
    HV *hv = hv_of(keys);
    Zorv_hv_iterinit(hv);
    Zorv_hv_iternext_flags(hv, 0);
    // Two steps put the iterator in the middle of a walk, so that a copy which moved it and failed
    // to put it back would be noticed.
    HE *at = Zorv_hv_iternext_flags(hv, 0);
    const I32 riter = HvRITER_get(hv);
    SvFLAGS(hv) |= SVs_RMG; // magical without a tie: copied by storing
    HV *copy = Zorv_newHVhv(hv);
    // Taken off again at once, because no magic stands behind the flag and the later calls should
    // treat the hash as plain.
    SvFLAGS(hv) &= ~SVs_RMG;
    EXPECT_EQ(HvEITER_get(hv), at);
    EXPECT_EQ(HvRITER_get(hv), riter);
    EXPECT_EQ(HvTOTALKEYS(copy), 20);
    // The copy is filled by separate stores and sizes itself, so its buckets need not match the
    // source but mustn't outnumber them.
    EXPECT_LE(HvMAX(copy), HvMAX(hv));
    expect_consistent(copy);
    Zorv_hv_iterinit(copy);
    EXPECT_EQ(sorted(walk(copy)), sorted(keys));
    SvREFCNT_dec((SV *)hv);
    SvREFCNT_dec((SV *)copy);
}
