// The source-encoding hooks' own checks, before any method is called (the
// decoding itself is tested through an encoding object in t/uni/source-encoding.t).
#include "harness.h"

namespace {

void cat_decode_without_offset(void *) {
    // A reference to an empty, unblessed hash is enough to pass the reference check, which leaves
    // the null offset as the only bad argument.
    SV *enc = Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSV_type(SVt_PVHV)));
    SV *dsv = Zorv_newSVpvn_flags("", 0, SVs_TEMP);
    SV *ssv = Zorv_newSVpvn_flags("ab\"", 3, SVs_TEMP);
    Zorv_sv_cat_decode(dsv, enc, ssv, nullptr, (char *)"\"", 1);
}

void cat_decode_of_a_non_reference(void *) {
    SV *dsv = Zorv_newSVpvn_flags("", 0, SVs_TEMP);
    int offset = 0;
    // The plain string dsv stands in for the encoding, while the offset is valid, so here the
    // missing reference alone is refused.
    Zorv_sv_cat_decode(dsv, dsv, dsv, &offset, (char *)"\"", 1);
}

} // namespace

// An undefined value gives null, and text already in UTF-8 gives its own buffer. Bytes with an
// encoding that is not a reference also come back as they are, still unflagged.
TEST_F(ZorvTest, RecodeLeavesWhatItNeedNotDecode) {
    SV *enc = Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSV_type(SVt_PVHV)));
    SV *undef = Zorv_sv_newmortal();
    EXPECT_EQ(Zorv_sv_recode_to_utf8(undef, enc), nullptr);
    SV *utf8 = Zorv_newSVpvn_flags("\xC4\x80", 2, SVs_TEMP | SVf_UTF8);
    EXPECT_EQ(Zorv_sv_recode_to_utf8(utf8, enc), SvPVX(utf8));
    SV *bytes = Zorv_newSVpvn_flags("\xE0", 1, SVs_TEMP);
    EXPECT_EQ(Zorv_sv_recode_to_utf8(bytes, bytes), SvPVX(bytes)); // not a reference
    EXPECT_FALSE(SvUTF8(bytes));
}

// Each refusal ends the process, hence the child runs.
TEST_F(ZorvTest, CatDecodeRefusesBadArguments) {
    EXPECT_EQ(run_in_child(cat_decode_without_offset, nullptr).err,
              "Invalid argument to sv_cat_decode.\n");
    EXPECT_EQ(run_in_child(cat_decode_of_a_non_reference, nullptr).err,
              "Invalid argument to sv_cat_decode.\n");
}
