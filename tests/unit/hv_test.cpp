// Keyed operations, key flags, restricted hashes and the growth of the buckets.
#include "hv_helpers.h"

#include <algorithm>

// Exercises a hash table through the hv_* helpers and direct calls to Zorv_hv_common, then checks
// both the returned pointers and the internals: bucket array, MAX, key flags and the users of each
// shared key. Tests that change the structure run expect_consistent on the result, and keys for
// chosen buckets come from colliding_keys, which picks them by their hash under seed 0. Two
// globals are shared between tests: ZV_rehash_seed, which a test must put back after setting it,
// and the shared string table. Operations that must die run in a child process, so their exit does
// not end the test program.
TEST_F(ZorvTest, KeyHashUnderSeedZero) {
    EXPECT_EQ(key_hash(0, "abc", 3), 0xed131f5bu);
    EXPECT_EQ(key_hash(0, "", 0), 0u);
}

TEST_F(ZorvTest, NewHashAllocatesOnFirstStoreOrLvalueFetch) {
    HV *hv = new_hv();
    // Reads and deletes on a new hash must miss without building the bucket array; the null
    // HvARRAY below proves that none of the three allocated it.
    EXPECT_EQ(hv_fetch(hv, "a"), nullptr);
    EXPECT_FALSE(hv_exists(hv, "a"));
    EXPECT_EQ(hv_delete(hv, "a"), nullptr);
    EXPECT_EQ(HvARRAY(hv), nullptr);

    SV **svp = hv_fetch(hv, "a", true);
    ASSERT_NE(svp, nullptr);
    EXPECT_FALSE(SvOK(*svp));
    EXPECT_NE(HvARRAY(hv), nullptr);
    EXPECT_EQ(HvMAX(hv), 7u);
    EXPECT_EQ(HvTOTALKEYS(hv), 1);
    EXPECT_EQ(hv_fetch(hv, "a", true), svp); // an existing key keeps its value
    // Two lvalue fetches still leave one user of the shared key, since the second found the
    // existing entry. Freeing the hash must then give that use back.
    EXPECT_EQ(shared_users("a"), 1u);
    SvREFCNT_dec((SV *)hv);
    EXPECT_EQ(shared_users("a"), 0u);
}

TEST_F(ZorvTest, StoreFetchReplaceAndDelete) {
    HV *hv = new_hv();
    // The explicit length 3 keeps the bytes after the embedded NUL; built from a plain C string,
    // the key would end at "a". The empty string is a valid key too.
    const std::vector<std::string> keys = {"", "abc", std::string("a\0b", 3), "x"};
    // The length is k.size() + 1 to count the leading "v", so a value with an embedded NUL is
    // copied whole.
    for (const std::string &k : keys)
        hv_store(hv, k, Zorv_newSVpvn(("v" + k).data(), k.size() + 1));
    for (const std::string &k : keys) {
        SV **svp = hv_fetch(hv, k);
        ASSERT_NE(svp, nullptr) << k;
        EXPECT_EQ(pv(*svp), "v" + k);
        EXPECT_TRUE(hv_exists(hv, k));
    }
    // "a" is a prefix of both "abc" and "a\0b", so a hit here would mean that keys are compared
    // without their lengths or only up to a NUL.
    EXPECT_EQ(hv_fetch(hv, "a"), nullptr);
    EXPECT_EQ(HvTOTALKEYS(hv), 4);
    expect_consistent(hv);

    // Replacing drops the hash's reference to the old value.
    SV *old = *hv_fetch(hv, "x");
    // The extra reference keeps the old value alive through the store. Its count goes from 2 to 1,
    // which can be read only because the test still owns that last reference.
    SvREFCNT_inc(old);
    SV **slot = hv_store(hv, "x", Zorv_newSViv(7));
    EXPECT_EQ(SvIVX(*slot), 7);
    EXPECT_EQ(SvREFCNT(old), 1u);
    SvREFCNT_dec(old);
    EXPECT_EQ(HvTOTALKEYS(hv), 4);

    // A delete returns the value as a mortal; G_DISCARD frees it instead.
    SV *gone = hv_delete(hv, "abc");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(pv(gone), "vabc");
    EXPECT_TRUE(SvTEMP(gone));
    EXPECT_EQ(hv_delete(hv, "", G_DISCARD), nullptr);
    EXPECT_FALSE(hv_exists(hv, ""));
    EXPECT_EQ(hv_delete(hv, "abc"), nullptr);
    EXPECT_EQ(HvTOTALKEYS(hv), 2);
    expect_consistent(hv);
    // The shared key is released with its entry, even though the mortal value returned by the
    // delete has not been freed yet.
    EXPECT_EQ(shared_users("abc"), 0u);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(ZorvTest, StoredEntriesAndValuelessEntries) {
    HV *hv = new_hv();
    // Called directly, the store action returns the entry, not the value slot. A null value is
    // stored as it is, so the key exists while HeVAL stays null.
    HE *he = (HE *)Zorv_hv_common(hv, nullptr, "k", 1, 0, HV_ACTION_STORE, nullptr, 0);
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(HeVAL(he), nullptr);
    EXPECT_EQ(hv_fetch_ent(hv, "k"), he);
    EXPECT_EQ(HeKLEN(he), 1);
    EXPECT_EQ(HeHASH(he), key_hash(0, "k", 1));
    EXPECT_TRUE(hv_exists(hv, "k"));
    // A freed entry goes back on the free list and is the next one taken.
    EXPECT_EQ(hv_delete(hv, "k"), nullptr);
    EXPECT_EQ((HE *)Zorv_hv_common(hv, nullptr, "j", 1, 0, HV_ACTION_STORE, nullptr, 0), he);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(ZorvTest, KeysFromValues) {
    HV *hv = new_hv();
    SV *num = Zorv_newSViv(42);
    // With a key value given, the key pointer and length are left empty and the text comes from
    // the value: the integer 42 is stored under "42".
    Zorv_hv_common(hv, num, nullptr, 0, 0, HV_ACTION_STORE, Zorv_newSViv(1), 0);
    EXPECT_NE(hv_fetch(hv, "42"), nullptr);
    // A shared-key string brings its own hash and the very bytes of the stored key.
    SV *shared = Zorv_newSVpvn_share("42", 2, 0);
    HE *he = (HE *)Zorv_hv_common(hv, shared, nullptr, 0, 0, 0, nullptr, 0);
    ASSERT_NE(he, nullptr);
    // This compares addresses, not text: entry and string must point at one shared copy of the
    // key.
    EXPECT_EQ(HeKEY(he), SvPVX(shared));
    EXPECT_EQ(Zorv_hv_common(hv, shared, nullptr, 0, 0, HV_ACTION_EXISTS, nullptr, 0), (void *)he);
    SvREFCNT_dec(num);
    SvREFCNT_dec(shared);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(ZorvTest, HandedOverKeyBuffersAreFreedOnEveryPath) {
    // Makes a heap copy of the key, NUL included, with the program's own allocator. HVhek_FREEKEY
    // passes ownership to Zorv_hv_common, so the test must not free or reuse the pointer after the
    // call.
    auto owned = [](const char *s) {
        char *p = (char *)Zorv_safesysmalloc(strlen(s) + 1);
        memcpy(p, s, strlen(s) + 1);
        return p;
    };
    HV *hv = new_hv();
    const int store = HV_ACTION_STORE;
    // The calls from here on take different ways out: a miss on an unallocated hash, a new entry,
    // a replaced value, a hit, a downgraded key, a delete and a delete that misses.
    EXPECT_EQ(Zorv_hv_common(hv, nullptr, owned("a"), 1, HVhek_FREEKEY, 0, nullptr, 0), nullptr);
    Zorv_hv_common(hv, nullptr, owned("a"), 1, HVhek_FREEKEY, store, Zorv_newSViv(1), 0);
    Zorv_hv_common(hv, nullptr, owned("a"), 1, HVhek_FREEKEY, store, Zorv_newSViv(2), 0);
    EXPECT_NE(Zorv_hv_common(hv, nullptr, owned("a"), 1, HVhek_FREEKEY, 0, nullptr, 0), nullptr);
    // A UTF-8 key that downgrades into a copy of its own.
    Zorv_hv_common(hv, nullptr, owned("\xc3\xa9"), 2, HVhek_UTF8 | HVhek_FREEKEY, store,
                   Zorv_newSViv(3), 0);
    EXPECT_EQ(Zorv_hv_common(hv, nullptr, owned("\xc3\xa9"), 2, HVhek_UTF8 | HVhek_FREEKEY,
                             HV_ACTION_DELETE | G_DISCARD, nullptr, 0),
              nullptr);
    // The bytes C3 A9 decode to (3 << 6) + 0x29 = 0xE9, so the UTF-8 delete must have removed the
    // entry that a lookup by the single byte E9 would find.
    EXPECT_FALSE(hv_exists(hv, "\xe9"));
    EXPECT_EQ(
        Zorv_hv_common(hv, nullptr, owned("b"), 1, HVhek_FREEKEY, HV_ACTION_DELETE, nullptr, 0),
        nullptr);
    SV *keysv = Zorv_newSVpvn("a", 1);
    // When both are given, the key value decides: the lookup finds "a" although the buffer says
    // "zz". The buffer still belongs to the call.
    EXPECT_NE(Zorv_hv_common(hv, keysv, owned("zz"), 2, HVhek_FREEKEY, 0, nullptr, 0), nullptr);
    SvREFCNT_dec(keysv);
    EXPECT_EQ(HvTOTALKEYS(hv), 1);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(ZorvTest, UTF8KeysAreStoredDowngradedWhenTheyFit) {
    HV *hv = new_hv();
    // The two bytes stand for character 0xE9, which fits in one byte. The entry therefore has
    // length 1, and HVhek_WASUTF8 records how the key was spelled when stored.
    hv_store(hv, "\xc3\xa9", Zorv_newSViv(1), true);
    HE *he = hv_fetch_ent(hv, "\xe9");
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(HeKLEN(he), 1);
    EXPECT_EQ(HeKFLAGS(he), HVhek_WASUTF8);
    EXPECT_TRUE(HvHASKFLAGS(hv));
    EXPECT_EQ(hv_fetch_ent(hv, "\xc3\xa9", true), he);
    // Assigning through the byte spelling gives the key the byte flags.
    hv_store(hv, "\xe9", Zorv_newSViv(2));
    EXPECT_EQ(HeKFLAGS(hv_fetch_ent(hv, "\xe9")), 0);
    // The shared table tells keys apart by their flags as well as their bytes, so changing the
    // flags moves the use from one shared key to another. The old one must not keep a user.
    EXPECT_EQ(shared_users("\xe9", HVhek_WASUTF8), 0u);
    EXPECT_EQ(shared_users("\xe9"), 1u);

    // A character above 0xFF keeps the key UTF-8: no byte key matches it.
    hv_store(hv, "\xc4\x80", Zorv_newSViv(3), true);
    // C4 80 is character (4 << 6) + 0 = 0x100, the first that does not fit in a byte. Looked up as
    // two plain bytes, it is a different key.
    EXPECT_EQ(hv_fetch(hv, "\xc4\x80"), nullptr);
    HE *wide = hv_fetch_ent(hv, "\xc4\x80", true);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(HeKFLAGS(wide), HVhek_UTF8);
    EXPECT_EQ(HeKLEN(wide), 2);
    EXPECT_NE(hv_delete(hv, "\xc4\x80", 0, true), nullptr);
    EXPECT_EQ(HvTOTALKEYS(hv), 1);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(ZorvTest, InsertDoublesWhenACollisionFindsKeysAboveMax) {
    // Eight keys in eight distinct buckets: no doubling even at KEYS 8.
    std::vector<std::string> spread;
    // Asks for one key whose hash masked with 7 equals b, so that each of the eight buckets gets
    // one entry.
    for (U32 b = 0; b < 8; b++)
        spread.push_back(colliding_keys(1, 7, b, ("s" + std::to_string(b) + "_").c_str())[0]);
    HV *hv = new_hv();
    for (const std::string &k : spread)
        hv_store(hv, k, Zorv_newSViv(1));
    EXPECT_EQ(HvMAX(hv), 7u);
    EXPECT_EQ(HvFILL(hv), 8u);
    // The next insert collides while KEYS exceeds MAX.
    hv_store(hv, "another", Zorv_newSViv(1));
    // With all eight buckets in use a ninth key must collide, whatever its hash. KEYS is then
    // above MAX 7, so the table doubles to 16 buckets.
    EXPECT_EQ(HvMAX(hv), 15u);
    expect_consistent(hv);
    for (const std::string &k : spread)
        EXPECT_NE(hv_fetch(hv, k), nullptr) << k;
    SvREFCNT_dec((SV *)hv);

    // Eight keys of one bucket: the eighth insert collides with KEYS 8.
    hv = new_hv();
    std::vector<std::string> same = colliding_keys(8, 7, 3);
    for (size_t i = 0; i < same.size(); i++) {
        hv_store(hv, same[i], Zorv_newSViv(1));
        // After the seventh insert KEYS is 7, which does not exceed MAX 7. The eighth makes it 8
        // and collides, so MAX becomes 15.
        EXPECT_EQ(HvMAX(hv), i < 7 ? 7u : 15u) << i;
    }
    expect_consistent(hv);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(ZorvTest, LongChainsDoubleAndThenRehash) {
    // Fifteen older entries in one bucket double the hash even below MAX keys.
    HV *hv = new_hv();
    // Presizing to 64 buckets keeps 16 keys far below MAX 63, which leaves the length of the chain
    // as the one reason to double.
    Zorv_hv_ksplit(hv, 64);
    for (const std::string &k : colliding_keys(16, 0x3f, 5, "c"))
        hv_store(hv, k, Zorv_newSViv(1));
    // The mask 0x3f fixes six hash bits. Doubling to 128 buckets brings in a seventh, which can
    // part the keys, so no rehash follows.
    EXPECT_EQ(HvMAX(hv), 127u);
    EXPECT_FALSE(HvREHASH(hv));
    SvREFCNT_dec((SV *)hv);

    // When the doubled table still has such a chain, the hash leaves the shared
    // table and hashes its keys under the rehash seed.
    const UV saved_seed = ZV_rehash_seed;
    // A fixed seed makes the resulting hashes, and so the buckets, the same on each run.
    ZV_rehash_seed = 0x5eed;
    hv = new_hv();
    std::vector<std::string> keys = colliding_keys(16, 0xff, 9);
    for (const std::string &k : keys)
        hv_store(hv, k, Zorv_newSViv(1));
    // The keys agree in eight low bits, so neither doubling can part them. The eighth insert goes
    // from 8 to 16 buckets (KEYS 8 above MAX 7). The sixteenth finds fifteen older entries and
    // goes to 32, where the chain is still whole, and that sets off the rehash.
    EXPECT_EQ(HvMAX(hv), 31u);
    ASSERT_TRUE(HvREHASH(hv));
    EXPECT_FALSE(HvSHAREKEYS(hv));
    expect_consistent(hv);
    for (const std::string &k : keys) {
        EXPECT_EQ(shared_users(k), 0u) << k;
        HE *he = hv_fetch_ent(hv, k);
        ASSERT_NE(he, nullptr) << k;
        EXPECT_EQ(HeKFLAGS(he), HVhek_REHASH | HVhek_UNSHARED);
        EXPECT_EQ(HeHASH(he), key_hash(0x5eed, k.data(), k.size()));
    }
    // A caller's hash is ignored, new keys are private too, and values move in.
    EXPECT_NE(hv_fetch(hv, keys[0], false, false, 0xdeadbeef), nullptr);
    hv_store(hv, "fresh", Zorv_newSViv(2), false, 0xdeadbeef);
    EXPECT_EQ(HeKFLAGS(hv_fetch_ent(hv, "fresh")), HVhek_REHASH | HVhek_UNSHARED);
    EXPECT_EQ(shared_users("fresh"), 0u);
    hv_store(hv, keys[1], Zorv_newSViv(3));
    // Replacing a value here leaves the key's flags alone, unlike in an ordinary hash, where
    // assigning through another spelling changes them.
    EXPECT_EQ(HeKFLAGS(hv_fetch_ent(hv, keys[1])), HVhek_REHASH | HVhek_UNSHARED);
    EXPECT_EQ(SvIVX(*hv_fetch(hv, keys[1])), 3);
    // A copied key is a plain string, not a shared one.
    SV *k0 = Zorv_newSVhek(HeKEY_hek(hv_fetch_ent(hv, keys[0])));
    // A nonzero SvLEN means that the string owns its buffer, so it can outlive the entry it was
    // copied from.
    EXPECT_NE(SvLEN(k0), 0u);
    EXPECT_EQ(pv(k0), keys[0]);
    SvREFCNT_dec(k0);
    EXPECT_NE(hv_delete(hv, keys[2]), nullptr);
    expect_consistent(hv);
    // The seed is global and would otherwise carry over into later tests.
    ZV_rehash_seed = saved_seed;
    SvREFCNT_dec((SV *)hv);
}

TEST_F(ZorvTest, ACollisionFloodIsSpreadByTheRehashSeed) {
    // Keys that share their low ten hash bits under seed 0: without the switch every
    // one of them would sit in a single bucket of a table of up to 1024 buckets.
    const UV saved_seed = ZV_rehash_seed;
    ZV_rehash_seed = 0x2545f491;
    const std::vector<std::string> flood = colliding_keys(500, 0x3ff, 0x155, "f");
    HV *hv = new_hv();
    for (size_t i = 0; i < flood.size(); i++) {
        const std::string &k = flood[i];
        // The caller's hash is computed under seed 0, where the keys collide. Once the hash has
        // switched seeds this value must be dropped, or the chain would go on growing.
        hv_store(hv, k, Zorv_newSViv((IV)i), false, key_hash(0, k.data(), k.size()));
    }
    ASSERT_TRUE(HvREHASH(hv));
    EXPECT_EQ(HvTOTALKEYS(hv), 500);
    expect_consistent(hv);
    size_t longest = 0;
    // HvMAX is the last bucket index, not the number of buckets, hence <=.
    for (STRLEN b = 0; b <= HvMAX(hv); b++) {
        size_t n = 0;
        for (HE *he = HvARRAY(hv)[b]; he; he = HeNEXT(he))
            n++;
        longest = std::max(longest, n);
    }
    // Unspread, the 500 keys would form one chain of 500. Keys and seed are fixed, so the bound
    // does not vary from run to run.
    EXPECT_LE(longest, 14u) << "in " << HvMAX(hv) + 1 << " buckets";
    for (size_t i = 0; i < flood.size(); i++) {
        SV **svp = hv_fetch(hv, flood[i]);
        ASSERT_NE(svp, nullptr) << flood[i];
        // The value is the key's position in the flood, which shows that each key kept its own
        // value through the doublings and the change of seed.
        EXPECT_EQ(SvIVX(*svp), (IV)i);
    }
    ZV_rehash_seed = saved_seed;
    SvREFCNT_dec((SV *)hv);
}

TEST_F(ZorvTest, PresizingRoundsUpToAPowerOfTwo) {
    HV *hv = new_hv();
    // Five is within the initial size of 8, so nothing is allocated and MAX stays 7.
    Zorv_hv_ksplit(hv, 5);
    EXPECT_EQ(HvARRAY(hv), nullptr);
    EXPECT_EQ(HvMAX(hv), 7u);
    Zorv_hv_ksplit(hv, 100);
    EXPECT_EQ(HvMAX(hv), 127u);
    EXPECT_NE(HvARRAY(hv), nullptr);
    // 128 buckets are already there, as MAX 127 says, so the request changes nothing.
    Zorv_hv_ksplit(hv, 128);
    EXPECT_EQ(HvMAX(hv), 127u);
    Zorv_hv_ksplit(hv, (IV)1 << 40); // does not fit the 32-bit index
    EXPECT_EQ(HvMAX(hv), 127u);
    SvREFCNT_dec((SV *)hv);

    // A filled hash moves its entries to their new buckets.
    hv = new_hv();
    std::vector<std::string> keys;
    // Seven keys do not exceed MAX 7, so the table still has 8 buckets and the presizing alone
    // moves the entries: 1000 rounds up to 1024.
    for (int i = 0; i < 7; i++)
        keys.push_back("p" + std::to_string(i));
    for (const std::string &k : keys)
        hv_store(hv, k, Zorv_newSViv(1));
    Zorv_hv_ksplit(hv, 1000);
    EXPECT_EQ(HvMAX(hv), 1023u);
    expect_consistent(hv);
    for (const std::string &k : keys)
        EXPECT_NE(hv_fetch(hv, k), nullptr) << k;
    SvREFCNT_dec((SV *)hv);
}

TEST_F(ZorvTest, ScalarFormCountsUsedBuckets) {
    HV *hv = new_hv();
    SV *sv = Zorv_hv_scalar(hv);
    EXPECT_TRUE(SvIOK(sv));
    // An empty hash gives the plain integer 0 rather than a "used/total" string.
    EXPECT_EQ(SvIVX(sv), 0);
    for (U32 b = 0; b < 3; b++)
        hv_store(hv, colliding_keys(1, 7, b, "q")[0], Zorv_newSViv(1));
    sv = Zorv_hv_scalar(hv);
    EXPECT_TRUE(SvTEMP(sv));
    // The keys were picked for buckets 0, 1 and 2 of 8. The first number counts buckets in use,
    // not keys.
    EXPECT_EQ(pv(sv), "3/8");
    SvREFCNT_dec((SV *)hv);
}

TEST_F(ZorvTest, RestrictedHashKeepsDeletedKeysAsPlaceholders) {
    HV *hv = restricted_hv({"a", "b"});
    // Asking whether a disallowed key exists just answers no, while fetching one from a restricted
    // hash dies.
    EXPECT_FALSE(hv_exists(hv, "zz"));
    SV *gone = hv_delete(hv, "a");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(SvIVX(gone), 1);
    // HvTOTALKEYS still counts the deleted key, because its entry stays. HvUSEDKEYS leaves
    // placeholders out: 2 - 1 = 1.
    EXPECT_EQ(HvTOTALKEYS(hv), 2);
    EXPECT_EQ(Zorv_hv_placeholders_get(hv), 1);
    EXPECT_EQ(HvUSEDKEYS(hv), 1);
    // Deleting a placeholder again is a quiet miss and must not count it twice; the count reaches
    // 2 only when "b" goes.
    EXPECT_EQ(hv_delete(hv, "a"), nullptr);
    EXPECT_EQ(hv_fetch(hv, "a"), nullptr);
    EXPECT_FALSE(hv_exists(hv, "a"));
    EXPECT_EQ(hv_delete(hv, "b", G_DISCARD), nullptr);
    EXPECT_EQ(Zorv_hv_placeholders_get(hv), 2);
    // Storing into an allowed key fills it again.
    hv_store(hv, "a", Zorv_newSViv(5));
    EXPECT_EQ(Zorv_hv_placeholders_get(hv), 1);
    EXPECT_EQ(SvIVX(*hv_fetch(hv, "a")), 5);
    // An lvalue fetch also revives a placeholder, with a fresh undefined value, which brings the
    // count from 1 to 0.
    SV **b = hv_fetch(hv, "b", true);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(SvOK(*b));
    EXPECT_EQ(Zorv_hv_placeholders_get(hv), 0);
    EXPECT_EQ(HvTOTALKEYS(hv), 2);
    free_hv_with_count(hv);
}

TEST_F(ZorvTest, PlaceholdersStoredBeforeRestricting) {
    HV *hv = new_hv();
    attach_placeholder_count(hv);
    hv_store(hv, "later", &ZV_sv_placeholder);
    EXPECT_EQ(Zorv_hv_placeholders_get(hv), 1);
    EXPECT_EQ(HvTOTALKEYS(hv), 1);
    // A placeholder reads as missing even in a hash that is not restricted, although HvTOTALKEYS
    // includes it.
    EXPECT_EQ(hv_fetch(hv, "later"), nullptr);
    hv_store(hv, "later", &ZV_sv_placeholder); // still a placeholder, counted once
    EXPECT_EQ(Zorv_hv_placeholders_get(hv), 1);
    free_hv_with_count(hv);

    // Without a record nothing is attached for a zero count.
    hv = new_hv();
    EXPECT_EQ(Zorv_hv_placeholders_get(hv), 0);
    Zorv_hv_placeholders_set(hv, 0);
    EXPECT_EQ(SvMAGIC(hv), nullptr);
    SvREFCNT_dec((SV *)hv);
}

namespace {

HV *S_restricted() {
    HV *hv = restricted_hv({"a"});
    SV *ro = Zorv_newSViv(9);
    // "ro" is not an allowed key, so the restriction is lifted for this one store. The value
    // becomes readonly only after it is in.
    SvFLAGS(hv) &= ~SVf_READONLY;
    hv_store(hv, "ro", ro);
    SvFLAGS(hv) |= SVf_READONLY;
    SvFLAGS(ro) |= SVf_READONLY;
    return hv;
}

// This and the functions below have the signature run_in_child expects. They should die inside the
// call, so they release nothing.
void fetch_disallowed(void *) {
    hv_fetch(S_restricted(), "nope");
}
void lvalue_disallowed(void *) {
    // The first character would fit in a byte but the second, 0x100, does not, so the whole key
    // stays UTF-8 and the message shows its bytes unchanged.
    hv_fetch(S_restricted(), "\xc3\xa9\xc4\x80", true, true);
}
void store_disallowed(void *) {
    hv_store(S_restricted(), "nope", Zorv_newSViv(1));
}
void delete_disallowed(void *) {
    hv_delete(S_restricted(), "nope");
}
void delete_readonly(void *) {
    hv_delete(S_restricted(), "ro");
}
void store_strtab(void *) {
    hv_store(ZV_strtab, "k", Zorv_newSViv(1));
}
void store_strtab_existing(void *) {
    // Puts "k" in the table first, so the store meets an existing entry. Replacing must be refused
    // just like adding.
    Zorv_share_hek("k", 1, key_hash(0, "k", 1));
    hv_store(ZV_strtab, "k", Zorv_newSViv(1));
}
void delete_strtab(void *) {
    Zorv_share_hek("k", 1, key_hash(0, "k", 1));
    hv_delete(ZV_strtab, "k");
}
void lvalue_strtab(void *) {
    hv_fetch(ZV_strtab, "k", true);
}

} // namespace

TEST_F(ZorvTest, ForbiddenKeyedOperationsDie) {
    struct {
        void (*f)(void *);
        const char *err;
    } cases[] = {
        {fetch_disallowed, "Attempt to access disallowed key 'nope' in a restricted hash.\n"},
        {lvalue_disallowed,
         "Attempt to access disallowed key '\xc3\xa9\xc4\x80' in a restricted hash.\n"},
        {store_disallowed, "Attempt to access disallowed key 'nope' in a restricted hash.\n"},
        {delete_disallowed, "Attempt to delete disallowed key 'nope' from a restricted hash.\n"},
        {delete_readonly, "Attempt to delete readonly key 'ro' from a restricted hash.\n"},
        {store_strtab, "Cannot modify shared string table in hv_store.\n"},
        {store_strtab_existing, "Cannot modify shared string table in hv_store.\n"},
        {delete_strtab, "Cannot modify shared string table in hv_delete.\n"},
        {lvalue_strtab, "Cannot modify shared string table in hv_fetch.\n"},
    };
    for (const auto &c : cases) {
        // The message must match exactly, and 255 shows that the child died of the error instead
        // of returning normally.
        ChildResult r = run_in_child(c.f, nullptr);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 255);
    }
}

TEST_F(ZorvTest, MissingOrFreedHashGivesNull) {
    EXPECT_EQ(Zorv_hv_common(nullptr, nullptr, "a", 1, 0, HV_ACTION_STORE, nullptr, 0), nullptr);
    SV freed;
    // Only the flags are set and the rest of the struct is uninitialized, so the call has to turn
    // the hash down by its flags before it reads anything else.
    SvFLAGS(&freed) = SV_FREED_FLAGS;
    EXPECT_EQ(Zorv_hv_common((HV *)&freed, nullptr, "a", 1, 0, 0, nullptr, 0), nullptr);
}
