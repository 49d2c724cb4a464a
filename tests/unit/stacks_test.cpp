// Stacks, growth rules and stack levels.
#include "harness.h"

TEST_F(ZorvTest, ConstructionSizes) {
    EXPECT_EQ(ZV_curstackinfo->si_type, ZORVSI_MAIN);
    EXPECT_EQ(ZV_curstackinfo->si_cxmax, 100);
    // An index of -1 means that no context is in use, while si_cxmax is the highest usable index
    // and not a count.
    EXPECT_EQ(ZV_curstackinfo->si_cxix, -1);
    EXPECT_EQ(ZV_curstack, ZV_mainstack);
    EXPECT_EQ(ZV_stack_sp, ZV_stack_base);
    EXPECT_GE(ZV_stack_max - ZV_stack_base, 127);
    // Slot 0 is a filler, so an empty stack has its pointer at the base and the first push lands
    // in slot 1.
    EXPECT_EQ(ZV_stack_base[0], &ZV_sv_undef);
    EXPECT_FALSE(AvREAL(ZV_curstack));
    EXPECT_EQ(ZV_tmps_max, 128);
    EXPECT_EQ(ZV_markstack_max - ZV_markstack, 32);
    EXPECT_EQ(ZV_scopestack_max, 32);
    EXPECT_EQ(ZV_savestack_max, 128);
}

TEST_F(ZorvTest, NewStackinfoOfOneSlot) {
    // Room for one context gives a si_cxmax of 0. This level is never linked to the current one,
    // so its three allocations are released by hand below.
    ZORVSI *si = Zorv_new_stackinfo(0, 1);
    EXPECT_EQ(AvFILLp(si->si_stack), 0);
    EXPECT_EQ(AvARRAY(si->si_stack)[0], &ZV_sv_undef);
    EXPECT_EQ(si->si_cxmax, 0);
    EXPECT_EQ(si->si_type, ZORVSI_UNDEF);
    EXPECT_EQ(((U8 *)si->si_cxstack)[79], 0xAB);
    SvREFCNT_dec((SV *)si->si_stack);
    Zorv_safesysfree(si->si_cxstack);
    Zorv_safesysfree(si);
}

TEST_F(ZorvTest, GrowthRules) {
    // Index 100 is the last usable one, so the next step must grow the stack by half: 100 becomes
    // 150. The index is only set by hand, hence the reset to -1 afterwards.
    ZV_curstackinfo->si_cxix = 100;
    EXPECT_EQ(Zorv_cxinc(), 101);
    EXPECT_EQ(ZV_curstackinfo->si_cxmax, 150);
    EXPECT_EQ(((U8 *)&ZV_curstackinfo->si_cxstack[150])[0], 0xAB);
    ZV_curstackinfo->si_cxix = -1;

    // The 33rd push no longer fits the 32 slots, which grow by half to 48.
    for (int i = 0; i < 33; i++)
        Zorv_push_scope();
    EXPECT_EQ(ZV_scopestack_max, 48);
    for (int i = 0; i < 33; i++)
        Zorv_pop_scope();
    EXPECT_EQ(ZV_scopestack_ix, 0);

    // Index 127 fills the 128 slots, and asking for one more adds 128. After the large request
    // below, asking for one adds 512.
    ZV_tmps_ix = 127;
    Zorv_tmps_grow(1);
    EXPECT_EQ(ZV_tmps_max, 256);
    ZV_tmps_ix = 600;
    Zorv_tmps_grow(700);
    ZV_tmps_ix = ZV_tmps_max - 1;
    const I32 cap = ZV_tmps_max;
    Zorv_tmps_grow(1);
    EXPECT_EQ(ZV_tmps_max, cap + 512);
    // No temporaries were stored under these indexes, so the index goes back to empty before
    // anything walks them.
    ZV_tmps_ix = -1;

    for (int i = 0; i < 40; i++)
        push_mark(ZV_stack_sp);
    EXPECT_EQ(ZV_markstack_max - ZV_markstack, 48);
    EXPECT_EQ(ZV_markstack_ptr - ZV_markstack, 40);
    ZV_markstack_ptr = ZV_markstack;
}

TEST_F(ZorvTest, ArgumentStackGrowthRebasesThePointers) {
    SV **sp = ZV_stack_sp;
    // Growing may move the array, so the returned pointer must replace the old one.
    sp = extend_arg_stack(sp, 500);
    EXPECT_GE(ZV_stack_max - sp, 500);
    EXPECT_EQ(ZV_stack_base, AvARRAY(ZV_curstack));
    EXPECT_EQ(sp, ZV_stack_base);
    EXPECT_EQ(ZV_stack_max, ZV_stack_base + AvMAX(ZV_curstack));
}

TEST_F(ZorvTest, StackLevelsAreReused) {
    SV *pushed = Zorv_sv_2mortal(Zorv_newSViv(9));
    *++ZV_stack_sp = pushed;
    push_stack_level(ZORVSI_DESTROY);
    ZORVSI *level = ZV_curstackinfo;
    EXPECT_EQ(level->si_type, ZORVSI_DESTROY);
    EXPECT_EQ(level->si_cxmax, 23);
    EXPECT_EQ(ZV_stack_sp, ZV_stack_base);
    // Growth by half rounds down: 23 becomes 34.
    level->si_cxix = 23;
    EXPECT_EQ(Zorv_cxinc(), 24);
    EXPECT_EQ(level->si_cxmax, 34);
    pop_stack_level();
    EXPECT_EQ(ZV_curstack, ZV_mainstack);
    EXPECT_EQ(*ZV_stack_sp, pushed);
    push_stack_level(ZORVSI_SORT);
    // The popped level is kept and handed out again, with its type replaced and its context index
    // back at -1.
    EXPECT_EQ(ZV_curstackinfo, level);
    EXPECT_EQ(level->si_cxix, -1);
    pop_stack_level();
    ZV_stack_sp--;
}

TEST_F(ZorvTest, PopScopeLeavesOnlyWhenEntriesWerePushed) {
    int x = 1;
    Zorv_push_scope();
    Zorv_pop_scope();
    EXPECT_EQ(ZV_savestack_ix, 0);
    Zorv_push_scope();
    // Records the address and old value of x, which the matching pop writes back.
    Zorv_save_int(&x);
    x = 2;
    Zorv_pop_scope();
    EXPECT_EQ(x, 1);
    EXPECT_EQ(ZV_savestack_ix, 0);
}

namespace {

void pop_main_level(void *) { pop_stack_level(); }

} // namespace

TEST_F(ZorvTest, PoppingTheMainLevelPanics) {
    ChildResult r = run_in_child(pop_main_level, nullptr);
    EXPECT_EQ(r.err, "panic: POPSTACK\n");
    EXPECT_EQ(r.status, 1);
}
