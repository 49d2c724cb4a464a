// Pads: targets, names and their visibility, lookup through enclosing units.
#include "op_fixture.h"

TEST_F(OpTest, TargetsSkipNamesAndAreReused) {
    const PADOFFSET x = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    // Slot 0 goes to neither a name nor a target here; Zorv_pad_tidy puts the argument array
    // there, as the last test shows.
    EXPECT_EQ(x, 1u);
    const PADOFFSET t1 = Zorv_pad_alloc(OP_ADD, SVs_PADTMP);
    const PADOFFSET t2 = Zorv_pad_alloc(OP_ADD, SVs_PADTMP);
    EXPECT_EQ(t1, 2u); // past the named slot
    EXPECT_EQ(t2, 3u);
    EXPECT_TRUE(SvFLAGS(PAD_SV(x)) & SVs_PADMY);
    // A freed target answers the next request for a temporary, so slot 2 comes back instead of the
    // pad growing to slot 4.
    Zorv_pad_free(t1);
    EXPECT_EQ(Zorv_pad_alloc(OP_ADD, SVs_PADTMP), t1);

    // A swiped slot gives its value away and gets a fresh one when reused.
    SV *kept = PAD_SV(t2);
    // The test's own count keeps the value alive once the pad gives it up. Its flags can still be
    // read, and its address cannot be reused, so the later inequality with kept proves that a new
    // value was made.
    SvREFCNT_inc(kept);
    Zorv_pad_swipe(t2, true);
    EXPECT_EQ(PAD_SV(t2), &ZV_sv_undef);
    EXPECT_EQ(SvFLAGS(kept) & SVs_PADTMP, 0u);
    EXPECT_EQ(Zorv_pad_alloc(OP_ADD, SVs_PADTMP), t2);
    EXPECT_NE(PAD_SV(t2), kept);
    EXPECT_NE(PAD_SV(t2), &ZV_sv_undef);
    SvREFCNT_dec(kept);

    // Aggregates get their container; lexical slots go at the end.
    const PADOFFSET a = Zorv_pad_add_name("@a", 2, 0, nullptr, nullptr);
    EXPECT_EQ(SvTYPE(PAD_SV(a)), SVt_PVAV);
    EXPECT_EQ(Zorv_pad_alloc(OP_PADSV, SVs_PADMY), a + 1);
}

TEST_F(OpTest, NamesBecomeVisibleAtTheNextStatementAndEndWithTheBlock) {
    const PADOFFSET x = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    SV *name = AvARRAY(ZV_comppad_name)[x];
    // Low at its maximum and high at 0 make an empty range, so no sequence number matches a name
    // that is declared but not yet introduced.
    EXPECT_EQ(COP_SEQ_RANGE_LOW(name), 0x7fffffffu);
    EXPECT_EQ(COP_SEQ_RANGE_HIGH(name), 0u);
    EXPECT_EQ(Zorv_pad_findmy("$x", 2, 0), NOT_IN_PAD); // my $x = $x sees the outer one
    const U32 seq = Zorv_intro_my();
    EXPECT_EQ(COP_SEQ_RANGE_LOW(name), seq);
    EXPECT_EQ(COP_SEQ_RANGE_HIGH(name), 0x7fffffffu);
    EXPECT_EQ(Zorv_pad_findmy("$x", 2, 0), x);
    EXPECT_EQ(Zorv_pad_findmy("$", 1, 0), NOT_IN_PAD);
    // Zorv_pad_leavemy closes the names above this mark. $x sits in slot 1, so a mark of 0 puts it
    // inside the block being left.
    ZV_comppad_name_fill = 0; // the block started before $x
    Zorv_pad_leavemy();
    EXPECT_EQ(COP_SEQ_RANGE_HIGH(name), seq + 1);
    EXPECT_EQ(Zorv_pad_findmy("$x", 2, 0), NOT_IN_PAD);
}

namespace {
// The first $x is already introduced when the second arrives, which gives "same scope". The second
// is still waiting for its introduction when the third arrives, which gives "same statement".
void masked_declarations(void *) {
    ZV_dowarn = G_WARN_ON;
    Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    Zorv_intro_my();
    Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);    // same scope
    Zorv_pad_add_name("$x", 2, PAD_ADD_STATE, nullptr, nullptr); // same statement
}
void bad_flags(void *) { Zorv_pad_add_name("$x", 2, 8, nullptr, nullptr); }
} // namespace

TEST_F(OpTest, PadDiagnostics) {
    ChildResult r = run_in_child(masked_declarations, nullptr);
    EXPECT_EQ(r.err, "\"my\" variable $x masks earlier declaration in same scope.\n"
                     "\"state\" variable $x masks earlier declaration in same statement.\n");
    r = run_in_child(bad_flags, nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "panic: pad_add_name illegal flag bits 0x8.\n");
}

TEST_F(OpTest, InnerUnitCapturesAnOuterLexical) {
    CV *outer = ZV_compcv;
    const PADOFFSET ox = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    const U32 seq = Zorv_intro_my();
    SV *outer_value = PAD_SV(ox);
    PAD *outer_pad = ZV_comppad;
    PADNAME *outer_names = ZV_comppad_name;

    // A named inner sub: the capture is taken at once.
    CV *inner = (CV *)Zorv_newSV_type(SVt_PVCV);
    CvOUTSIDE(inner) = (CV *)SvREFCNT_inc((SV *)outer); // counted, as compiling makes it
    // The search of the outer unit uses this number. It lies past seq, where $x became visible; an
    // earlier one would miss the name.
    CvOUTSIDE_SEQ(inner) = seq + 1;
    // Zorv_pad_new makes the new pad current, which is why the outer pad was saved above and is
    // put back by hand below.
    CvPADLIST(inner) = Zorv_pad_new(0);
    ZV_compcv = inner;
    const PADOFFSET ix = Zorv_pad_findmy("$x", 2, 0);
    ASSERT_NE(ix, NOT_IN_PAD);
    SV *entry = AvARRAY(ZV_comppad_name)[ix];
    EXPECT_TRUE(SvFAKE(entry));
    EXPECT_EQ(PARENT_FAKELEX_FLAGS(entry), (U32)PAD_FAKELEX_MULTI);
    EXPECT_EQ(PAD_SV(ix), outer_value);
    // One count belongs to the outer pad's slot and one to the inner pad's; undefining the inner
    // pad brings it back to 1.
    EXPECT_EQ(SvREFCNT(outer_value), 2u);
    EXPECT_EQ(Zorv_pad_findmy("$x", 2, 0), ix); // found again, not added twice
    EXPECT_EQ(Zorv_pad_findmy("$y", 2, 0), NOT_IN_PAD);

    Zorv_pad_undef(inner);
    SvREFCNT_dec((SV *)inner);
    ZV_compcv = outer;
    ZV_comppad = outer_pad;
    ZV_comppad_name = outer_names;
    // ZV_curpad points into the current pad's array, so it has to change together with ZV_comppad.
    ZV_curpad = AvARRAY(outer_pad);
    EXPECT_EQ(SvREFCNT(outer_value), 1u);
}

TEST_F(OpTest, TidyMarksTemporaries) {
    const PADOFFSET x = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    const PADOFFSET t = Zorv_pad_alloc(OP_ADD, SVs_PADTMP);
    Zorv_pad_free(t);
    Zorv_pad_tidy(padtidy_SUB);
    EXPECT_TRUE(SvFLAGS(PAD_SV(t)) & SVs_PADTMP);
    EXPECT_FALSE(SvFLAGS(PAD_SV(x)) & SVs_PADTMP);
    AV *args = (AV *)PAD_SV(0);
    EXPECT_EQ(SvTYPE(args), SVt_PVAV);
    EXPECT_TRUE(AvREIFY(args));
    EXPECT_FALSE(AvREAL(args));
    // Both arrays end at the same index after tidying, so an index valid for a value is valid for
    // its name too.
    EXPECT_EQ(AvFILLp(ZV_comppad_name), AvFILLp(ZV_comppad));
}
