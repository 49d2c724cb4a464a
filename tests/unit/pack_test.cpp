// The record of the addresses that pack's 'p' and 'P' write, which unpack reads through.
#include "harness.h"
#include "strings/pack_internal.h"

TEST_F(ZorvTest, PackedPointersNameOnlyBuffersTheirValueStillOwns) {
    SV *sv = Zorv_newSVpvn("abc", 3);
    const char *addr = SvPVX(sv);
    S_note_packed_pointer(sv, addr);
    EXPECT_EQ(S_packed_pointer_value(addr), sv);
    EXPECT_EQ(S_packed_pointer_value(addr + 1), nullptr);
    EXPECT_EQ(S_packed_pointer_value(nullptr), nullptr);

    // The new buffer is allocated while the old one lives, so the two differ.
    char *fresh = (char *)Zorv_safesysmalloc(8);
    memcpy(fresh, "xyz", 4);
    Zorv_sv_usepvn_flags(sv, fresh, 3, SVopt_HAS_TRAILING_NUL);
    EXPECT_EQ(S_packed_pointer_value(addr), nullptr);

    // A dead value is not trusted, even when its head comes back: only a value
    // that owns the buffer at that address may answer.
    S_note_packed_pointer(sv, fresh);
    EXPECT_EQ(S_packed_pointer_value(fresh), sv);
    SvREFCNT_dec(sv);
    EXPECT_EQ(S_packed_pointer_value(fresh), nullptr);
    SV *again = Zorv_newSVpvn("q", 1);
    SV *found = S_packed_pointer_value(fresh);
    EXPECT_TRUE(!found || (found == again && SvPVX(again) == fresh));
    SvREFCNT_dec(again);

    // Buffers a value does not own are never recorded.
    SV *borrowed = Zorv_newSV_type(SVt_PV);
    SvPVX(borrowed) = (char *)"static";
    SvCUR(borrowed) = 6;
    SvFLAGS(borrowed) |= SVf_POK | SVp_POK;
    S_note_packed_pointer(borrowed, SvPVX(borrowed));
    EXPECT_EQ(S_packed_pointer_value(SvPVX(borrowed)), nullptr);
    SvPVX(borrowed) = nullptr;
    SvFLAGS(borrowed) &= ~(SVf_POK | SVp_POK);
    SvREFCNT_dec(borrowed);
}

TEST_F(ZorvTest, PackedPointersKeepLiveEntriesWhileDeadOnesGo) {
    SV *keep = Zorv_newSVpvn("keep", 4);
    S_note_packed_pointer(keep, SvPVX(keep));
    SV *batch[1000];
    for (int round = 0; round < 50; round++) {
        for (SV *&sv : batch) {
            sv = Zorv_newSVpvn("some bytes", 10);
            S_note_packed_pointer(sv, SvPVX(sv));
        }
        EXPECT_EQ(S_packed_pointer_value(SvPVX(batch[round])), batch[round]);
        for (SV *sv : batch)
            SvREFCNT_dec(sv);
    }
    EXPECT_EQ(S_packed_pointer_value(SvPVX(keep)), keep);
    SvREFCNT_dec(keep);
}
