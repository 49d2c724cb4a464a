// The shared key table.
#include <algorithm>

#include "hv_helpers.h"

namespace {

// Callers of the shared table pass the hash in themselves. shared_users hashes with ZV_hash_seed,
// so its answers fit these records only while that seed is 0.
U32 h(const std::string &k) {
    return key_hash(0, k.data(), k.size());
}

} // namespace

TEST_F(ZorvTest, SharingCountsUsersOfOneRecord) {
    // The table already holds keys from the interpreter's setup, so the tests compare against a
    // starting count and not against 0.
    const IV keys = HvTOTALKEYS(ZV_strtab);
    HEK *a = Zorv_share_hek("key", 3, h("key"));
    HEK *b = Zorv_share_hek("key", 3, h("key"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(HEK_shared_entry(a)->he_valu.hent_refcount, 2u);
    EXPECT_EQ(HEK_FLAGS(a), 0);
    EXPECT_STREQ(HEK_KEY(a), "key");
    EXPECT_EQ(HvTOTALKEYS(ZV_strtab), keys + 1);
    // Gives up one use through the record. The call after the next check finds the same record by
    // bytes and hash, and that last release removes it from the table.
    Zorv_unshare_hek(a);
    EXPECT_EQ(shared_users("key"), 1u);
    Zorv_unsharepvn("key", 3, h("key"));
    EXPECT_EQ(shared_users("key"), 0u);
    EXPECT_EQ(HvTOTALKEYS(ZV_strtab), keys);
    expect_consistent(ZV_strtab);
}

TEST_F(ZorvTest, UTF8SpellingsAreDistinctRecords) {
    const IV keys_before = HvTOTALKEYS(ZV_strtab);
    HEK *bytes = Zorv_share_hek("abc", 3, h("abc"));
    // A negative length marks the bytes as UTF-8. Pure ASCII reads the same either way, so bytes
    // and hash match the first record and only the flag keeps the two apart.
    HEK *was = Zorv_share_hek("abc", -3, h("abc"));
    EXPECT_NE(bytes, was);
    EXPECT_EQ(HEK_FLAGS(was), HVhek_WASUTF8);
    EXPECT_EQ(HEK_LEN(was), 3);
    // Two bytes go in, but the record stores the single byte e9. The hash must be that of the
    // stored form, or a later lookup would search the wrong bucket.
    HEK *e9 = Zorv_share_hek("\xc3\xa9", -2, h("\xe9"));
    EXPECT_EQ(HEK_LEN(e9), 1);
    EXPECT_EQ((U8)HEK_KEY(e9)[0], 0xe9);
    EXPECT_EQ(HEK_FLAGS(e9), HVhek_WASUTF8);
    // U+0100 has no one-byte form, so the bytes stay as they are and the flag says UTF-8.
    HEK *wide = Zorv_share_hek("\xc4\x80", -2, h("\xc4\x80"));
    EXPECT_EQ(HEK_LEN(wide), 2);
    EXPECT_EQ(HEK_FLAGS(wide), HVhek_UTF8);
    // Releasing by bytes finds each spelling again.
    Zorv_unsharepvn("abc", -3, h("abc"));
    EXPECT_EQ(shared_users("abc", HVhek_WASUTF8), 0u);
    EXPECT_EQ(shared_users("abc"), 1u);
    Zorv_unsharepvn("\xc3\xa9", -2, h("\xe9"));
    Zorv_unsharepvn("\xc4\x80", -2, h("\xc4\x80"));
    Zorv_unshare_hek(bytes);
    EXPECT_EQ(HvTOTALKEYS(ZV_strtab), keys_before);
}

TEST_F(ZorvTest, TableDoublesAndNeverRehashes) {
    const IV keys_before = HvTOTALKEYS(ZV_strtab);
    // Keys that share their low ten bits land in one chain of the 512 buckets.
    std::vector<std::string> keys = colliding_keys(600, 0x3ff, 0x77);
    std::vector<HEK *> heks;
    for (const std::string &k : keys)
        heks.push_back(Zorv_share_hek(k.data(), (I32)k.size(), h(k)));
    EXPECT_EQ(HvMAX(ZV_strtab), 1023u);
    EXPECT_FALSE(HvREHASH(ZV_strtab));
    EXPECT_FALSE(HvSHAREKEYS(ZV_strtab));
    expect_consistent(ZV_strtab);
    // Sharing again must return the same addresses even after the doubling, since holders keep
    // pointers to these records. It also adds a second use to each, hence the two releases per key
    // below.
    for (size_t i = 0; i < keys.size(); i++)
        EXPECT_EQ(Zorv_share_hek(keys[i].data(), (I32)keys[i].size(), h(keys[i])), heks[i]);
    for (HEK *hek : heks) {
        Zorv_unshare_hek(hek);
        Zorv_unshare_hek(hek);
    }
    EXPECT_EQ(HvTOTALKEYS(ZV_strtab), keys_before);
    expect_consistent(ZV_strtab);
}

namespace {

// Runs in a child so that its warnings can be read from stderr. The UTF-8 key that fits in one
// byte is reported in its downgraded form, e9, while the wide one keeps its bytes and is marked as
// utf8.
void free_unknown(void *) {
    Zorv_unsharepvn("xyz", 3, h("xyz"));
    Zorv_unsharepvn("\xc3\xa9", -2, h("\xe9"));
    Zorv_unsharepvn("\xc4\x80", -2, h("\xc4\x80"));
    // A wrong hash does not find the record either; nothing changes.
    HEK *k = Zorv_share_hek("k", 1, h("k"));
    Zorv_unsharepvn("k", 1, h("k") + 1);
    // The count of 1 shows that the failed release took nothing from the real record; the extra
    // warning carries that result to the parent.
    if (HEK_shared_entry(k)->he_valu.hent_refcount == 1)
        Zorv_ck_warner_d(ZORV_WARN_INTERNAL, "still there");
}

} // namespace

TEST_F(ZorvTest, ReleasingAnUnknownKeyWarns) {
    ChildResult r = run_in_child(free_unknown, nullptr);
    EXPECT_EQ(r.err, "Attempt to free non-existent shared string 'xyz'.\n"
                     "Attempt to free non-existent shared string '\xe9'.\n"
                     "Attempt to free non-existent shared string '\xc4\x80' (utf8).\n"
                     "Attempt to free non-existent shared string 'k'.\n"
                     "still there.\n");
    // These are warnings, not errors, so the child runs to its normal end.
    EXPECT_EQ(r.status, 0);
}

// Keys of every length across the sizes that come from carved blocks and past
// them, released in part and made again with other bytes: each keeps its own.
TEST_F(ZorvTest, KeysOfEveryLengthKeepTheirBytes) {
    const IV keys_before = HvTOTALKEYS(ZV_strtab);
    // Fills the key with c and puts the last digit of the length at its end, so length 12 with Q
    // gives eleven Qs and a 2. Bytes written over by a neighbouring block would show up in the
    // comparison.
    auto make = [](size_t len, char c) {
        std::string k(len, c);
        if (len > 1)
            k[len - 1] = (char)('0' + len % 10);
        return k;
    };
    std::vector<std::string> keys;
    std::vector<HEK *> heks;
    for (char c : {'Q', 'R'}) {
        for (size_t len = 0; len <= 200; len++) {
            keys.push_back(make(len, c));
            heks.push_back(Zorv_share_hek(keys.back().data(), (I32)len, h(keys.back())));
        }
        // Every other one goes, so that the next round reuses its block.
        for (size_t i = keys.size() - 201; i < keys.size(); i += 2) {
            // Each round adds 201 keys, lengths 0 to 200, and this drops the even lengths. That
            // includes the empty key, which is the same in both rounds.
            Zorv_unshare_hek(heks[i]);
            heks[i] = nullptr;
        }
    }
    // No two blocks overlap: each holds its entry, key record, bytes, NUL and flags.
    std::vector<std::pair<const char *, size_t>> blocks;
    for (HEK *hek : heks)
        if (hek)
            blocks.emplace_back((const char *)HEK_shared_entry(hek),
                                sizeof(HE) + HEK_BASESIZE + (size_t)HEK_LEN(hek) + 2);
    std::sort(blocks.begin(), blocks.end());
    // After sorting by address it is enough to compare neighbours: each block must end at or
    // before the start of the next.
    for (size_t i = 1; i < blocks.size(); i++)
        EXPECT_LE(blocks[i - 1].first + blocks[i - 1].second, blocks[i].first);
    for (size_t i = 0; i < keys.size(); i++) {
        if (!heks[i])
            continue;
        // Read back only after both rounds, so a Q key damaged by the reuse of blocks for R keys
        // is caught here.
        EXPECT_EQ(std::string(HEK_KEY(heks[i]), HEK_LEN(heks[i])), keys[i]);
        EXPECT_EQ(HEK_KEY(heks[i])[HEK_LEN(heks[i])], '\0');
        EXPECT_EQ(HEK_FLAGS(heks[i]), 0);
        EXPECT_EQ(shared_users(keys[i]), 1u);
        Zorv_unshare_hek(heks[i]);
    }
    EXPECT_EQ(HvTOTALKEYS(ZV_strtab), keys_before);
    expect_consistent(ZV_strtab);
}
