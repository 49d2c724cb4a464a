// The sorting algorithms where scripts cannot see them (comparison counts, the
// work area, the shuffle, inconsistent comparisons), and the private bits the
// compiler gives the sort op.
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lexer_fixture.h"

namespace {

// Keys are integers; a value's place in its input is key % 1000.
int S_calls;
// Which comparison jumps out, counted from 1.
int S_die_at;
// Highest save stack index seen during a sort. It exceeds the index before the sort only if the
// sort saved something.
I32 S_savestack_seen;

I32 by_key(SV *a, SV *b) {
    S_calls++;
    // Drops the place and compares keys alone: 5000 and 2001 compare as 5 and 2. Values with equal
    // keys thus tie, and their remainders show afterwards whether input order was kept.
    const IV x = SvIVX(a) / 1000, y = SvIVX(b) / 1000;
    return x < y ? -1 : x > y ? 1 : 0;
}

I32 by_key_watching_saves(SV *a, SV *b) {
    S_savestack_seen = std::max(S_savestack_seen, ZV_savestack_ix);
    return by_key(a, b);
}

I32 by_key_dying(SV *a, SV *b) {
    // S_calls counts finished comparisons, so with S_die_at at 300 the first 299 answer normally
    // and the 300th jumps.
    if (S_calls + 1 == S_die_at)
        JMPENV_JUMP(3); // as a die caught by an eval outside the sort
    return by_key(a, b);
}

// Sorts under a catch frame; the frame's code comes back (0: the sort ended).
int S_sort_catching(std::vector<SV *> &v, U32 flags) {
    dJMPENV;
    int ret;
    JMPENV_PUSH(ret);
    if (ret == 0)
        Zorv_sortsv_flags(v.data(), v.size(), by_key_dying, flags);
    JMPENV_POP;
    return ret;
}

// Any answer, from a small generator of its own.
U32 S_noise = 1;
I32 inconsistent(SV *, SV *) {
    // Unsigned arithmetic, so the wrap is well defined. From 1 the state becomes 1103527590;
    // shifted by 16 that is 16838, whose remainder by 3 is 2, so the first answer is 1. The state
    // carries on from one sort to the next.
    S_noise = S_noise * 1103515245u + 12345u;
    return (I32)((S_noise >> 16) % 3) - 1;
}

class SortTest : public ZorvTest {
  protected:
    void TearDown() override {
        // The vector holds the references, while sorts only move pointers about. They are dropped
        // before the base class takes the interpreter down.
        for (SV *sv : owned_)
            SvREFCNT_dec(sv);
        ZorvTest::TearDown();
    }

    // Values with the given keys, in order; each remembers its place.
    std::vector<SV *> values(const std::vector<IV> &keys) {
        std::vector<SV *> v;
        for (size_t i = 0; i < keys.size(); i++) {
            // Keys {5, 2} become 5000 and 2001. The place must stay below 1000, so an input may
            // have at most 1000 items.
            v.push_back(Zorv_newSViv(keys[i] * 1000 + (IV)i));
            owned_.push_back(v.back());
        }
        return v;
    }
    static std::vector<IV> ascending(size_t n) {
        std::vector<IV> k(n);
        for (size_t i = 0; i < n; i++)
            k[i] = (IV)i;
        return k;
    }
    static std::vector<IV> with_duplicates(size_t n) {
        std::vector<IV> k(n);
        for (size_t i = 0; i < n; i++)
            k[i] = (IV)((i * 7919) % 13);
        return k;
    }
    static void sort(std::vector<SV *> &v, U32 flags, SVCOMPARE_t cmp = by_key) {
        S_calls = 0;
        Zorv_sortsv_flags(v.empty() ? nullptr : v.data(), v.size(), cmp, flags);
    }
    // Sorted by key, in the given direction; with stable, equal keys in input order.
    static bool in_order(const std::vector<SV *> &v, bool descend, bool stable) {
        for (size_t i = 1; i < v.size(); i++) {
            const IV a = SvIVX(v[i - 1]), b = SvIVX(v[i]);
            const IV ka = a / 1000, kb = b / 1000;
            if (descend ? ka < kb : ka > kb)
                return false;
            // Places must rise among equal keys in a descending sort as well: reversing the order
            // does not reverse ties.
            if (stable && ka == kb && a % 1000 > b % 1000)
                return false;
        }
        return true;
    }

    std::vector<SV *> owned_;
};

TEST_F(SortTest, FewItemsCostFewComparisons) {
    for (U32 flags : {0u, (U32)SORTFLAG_QSORT, (U32)(SORTFLAG_QSORT | SORTFLAG_STABLE)}) {
        for (size_t n : {0, 1}) {
            std::vector<SV *> v = values(ascending(n));
            sort(v, flags);
            EXPECT_EQ(S_calls, 0) << n;
        }
        std::vector<SV *> two = values({5, 2});
        sort(two, flags);
        EXPECT_EQ(S_calls, 1) << flags;
        EXPECT_TRUE(in_order(two, false, true));
    }
}

TEST_F(SortTest, MergeSortTakesOrderedInputInOnePass) {
    // A strictly falling input counts as one run too and is only turned round, so both directions
    // stay within about one comparison per item.
    std::vector<IV> up = ascending(1000), down(up.rbegin(), up.rend());
    for (const std::vector<IV> *keys : {&up, &down}) {
        std::vector<SV *> v = values(*keys);
        sort(v, 0);
        EXPECT_LE(S_calls, 1000);
        EXPECT_TRUE(in_order(v, false, true));
    }
    std::vector<SV *> v = values({1, 2, 3});
    sort(v, SORTFLAG_DESCEND);
    EXPECT_EQ(SvIVX(v[0]) / 1000, 3);
    EXPECT_EQ(SvIVX(v[2]) / 1000, 1);
}

TEST_F(SortTest, StableSortsKeepEqualKeysInInputOrder) {
    struct Case {
        U32 flags;
        bool descend;
    } cases[] = {{0, false},
                 {SORTFLAG_DESCEND, true},
                 {SORTFLAG_QSORT | SORTFLAG_STABLE, false},
                 {SORTFLAG_QSORT | SORTFLAG_STABLE | SORTFLAG_DESCEND, true}};
    // The sizes lie on both sides of 200, where the work area moves to allocated memory, and of
    // 255, above which quicksort shuffles; stability has to survive both.
    for (const Case &c : cases)
        for (size_t n : {9, 150, 700}) {
            std::vector<SV *> v = values(with_duplicates(n));
            sort(v, c.flags);
            EXPECT_TRUE(in_order(v, c.descend, true)) << c.flags << " " << n;
        }
    for (U32 flags : {(U32)SORTFLAG_QSORT, (U32)(SORTFLAG_QSORT | SORTFLAG_DESCEND)}) {
        std::vector<SV *> v = values(with_duplicates(700));
        sort(v, flags);
        EXPECT_TRUE(in_order(v, flags & SORTFLAG_DESCEND, false)) << flags;
    }
}

// Above 200 items the merge sort's work area is allocated and freed through the
// save stack (so that a dying comparison does not leak it); up to 200 it is not.
TEST_F(SortTest, TheWorkAreaIsAllocatedAbove200Items) {
    for (size_t n : {200, 201}) {
        std::vector<SV *> v = values(with_duplicates(n));
        const I32 base = ZV_savestack_ix;
        // Starts at the current index, so it stays there if the sort saves nothing.
        S_savestack_seen = base;
        sort(v, 0, by_key_watching_saves);
        EXPECT_EQ(S_savestack_seen > base, n > 200) << n;
        EXPECT_EQ(ZV_savestack_ix, base);
    }
}

TEST_F(SortTest, ADyingComparisonLeavesItsWorkAreaToTheSaveStack) {
    SVCOMPARE_t outer = by_key;
    for (U32 flags : {(U32)SORTFLAG_DESCEND, (U32)(SORTFLAG_QSORT | SORTFLAG_STABLE)}) {
        std::vector<SV *> v = values(with_duplicates(500));
        // Plays the comparison of an enclosing sort. Both flag sets replace this global while they
        // run, and it has to come back even when the sort is left by a jump.
        ZV_sort_RealCmp = outer;
        const I32 base = ZV_savestack_ix;
        S_calls = 0;
        // Surely reached: no comparison sort can order 500 items with fewer than 499 comparisons.
        S_die_at = 300;
        EXPECT_EQ(S_sort_catching(v, flags), 3);
        // The jump skipped the sort's own cleanup, so the entry that frees the work area is still
        // waiting on the save stack.
        EXPECT_GT(ZV_savestack_ix, base);
        Zorv_leave_scope(base); // the eval's scope exit: frees the work area
        EXPECT_EQ(ZV_sort_RealCmp, outer) << flags;
    }
    ZV_sort_RealCmp = nullptr;
}

TEST_F(SortTest, QuicksortShufflesOnlyAbove255Items) {
    for (size_t n : {255, 256}) {
        std::vector<SV *> v = values(with_duplicates(n));
        srand48(42);
        sort(v, SORTFLAG_QSORT);
        // Shows how many random numbers the sort drew. After reseeding, skipping n - 1 draws, 255
        // for 256 items and none for 255, must lead to the same next number.
        const double next = drand48();
        srand48(42);
        for (size_t i = 0; n > 255 && i < n - 1; i++)
            (void)drand48();
        EXPECT_EQ(next, drand48()) << n;
        EXPECT_TRUE(in_order(v, false, false));
    }
}

TEST_F(SortTest, InconsistentComparisonsStayInsideTheArray) {
    for (U32 flags :
         {0u, (U32)SORTFLAG_DESCEND, (U32)SORTFLAG_QSORT, (U32)(SORTFLAG_QSORT | SORTFLAG_STABLE)})
        for (size_t n : {2, 3, 7, 17, 40, 201, 300, 1000}) {
            std::vector<SV *> v = values(ascending(n));
            std::vector<SV *> before = v;
            // Exactly as large as the input, so that a stray access is caught.
            SV **heap = (SV **)Zorv_safesysmalloc(n * sizeof(SV *));
            std::copy(v.begin(), v.end(), heap);
            Zorv_sortsv_flags(heap, n, inconsistent, flags);
            std::vector<SV *> after(heap, heap + n);
            Zorv_safesysfree(heap);
            // Ordered by address merely to compare the two as sets of pointers; a lost or doubled
            // value makes them differ.
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(before, after) << "every value once, flags " << flags << " n " << n;
        }
}

// The compiler's choices, read off the sort ops of a compiled program.
class SortOpTest : public LexerTest {
  protected:
    void SetUp() override {
        LexerTest::SetUp();
        // Stands for the sub being compiled. Its pad list holds the names at 0 and the values at
        // 1, and the compiler's globals must point into it before parsing, as "my" variables are
        // entered there.
        unit_ = (CV *)Zorv_newSV_type(SVt_PVCV);
        CvPADLIST(unit_) = Zorv_pad_new(0);
        ZV_compcv = unit_;
        ZV_comppad_name = (AV *)AvARRAY(CvPADLIST(unit_))[0];
        ZV_comppad = (AV *)AvARRAY(CvPADLIST(unit_))[1];
        ZV_curpad = AvARRAY(ZV_comppad);
        CopFILEGV(&ZV_compiling) = (GV *)SvREFCNT_inc((SV *)Zorv_gv_fetchfile("t.zv"));
        ZV_errors = Zorv_newSVpvn("", 0);
    }
    void TearDown() override {
        // The op tree goes first, while the pad it was compiled against is still current.
        if (ZV_main_root)
            Zorv_op_free(ZV_main_root);
        ZV_main_root = ZV_main_start = nullptr;
        SvREFCNT_dec((SV *)CopFILEGV(&ZV_compiling));
        CopFILEGV(&ZV_compiling) = nullptr;
        Zorv_pad_undef(unit_);
        SvREFCNT_dec((SV *)unit_);
        ZV_compcv = nullptr;
        ZV_comppad_name = nullptr;
        ZV_comppad = nullptr;
        ZV_curpad = nullptr;
        LexerTest::TearDown();
    }

    // The sort ops of the program, in source order.
    std::vector<const OP *> sort_ops(const std::string &text) {
        start(text);
        EXPECT_EQ(Zorv_yyparse(), 0);
        EXPECT_EQ(std::string(SvPVX(ZV_errors), SvCUR(ZV_errors)), "");
        end();
        std::vector<const OP *> found;
        collect(ZV_main_root, found);
        return found;
    }
    static void collect(const OP *o, std::vector<const OP *> &found) {
        if (!o)
            return;
        if (o->op_type == OP_SORT)
            found.push_back(o);
        // op_first may be read only when this flag says that the op has children. Visiting a
        // parent first and then its children from left to right gives source order.
        if (o->op_flags & OPf_KIDS)
            for (const OP *k = cUNOPx(o)->op_first; k; k = k->op_sibling)
                collect(k, found);
    }

    CV *unit_ = nullptr;
};

TEST_F(SortOpTest, SimpleBlocksBecomeBuiltInComparisons) {
    const std::vector<const OP *> ops = sort_ops("my @x; my @y;"
                                                 " @y = sort { $b <=> $a } @x;"
                                                 " @y = sort { $a <=> $b } @x;"
                                                 " @y = sort { $b cmp $a } @x;"
                                                 " @y = sort { $a <=> $b + 1 } @x;"
                                                 " @x = sort @x;"
                                                 " @x = sort { $b <=> $a } @x;"
                                                 " @y = reverse sort @x;");
    // Both bits together mean that the block was kept and is called for each comparison.
    const U8 stacked_block = OPf_STACKED | OPf_SPECIAL;
    struct Want {
        // Descending is a bit of its own, so "$b cmp $a" needs nothing else. "$a <=> $b + 1" is
        // not a plain pair of variables and keeps its block with no bits set, and "reverse sort"
        // gets REVERSE rather than DESCEND.
        U8 priv;
        bool block;
    } want[] = {{OPpSORT_NUMERIC | OPpSORT_DESCEND, false},
                {OPpSORT_NUMERIC, false},
                {OPpSORT_DESCEND, false},
                {0, true},
                {OPpSORT_INPLACE, false},
                {OPpSORT_INPLACE | OPpSORT_NUMERIC | OPpSORT_DESCEND, false},
                {OPpSORT_REVERSE, false}};
    // Fatal, because the loop indexes want by the number of ops found.
    ASSERT_EQ(ops.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < ops.size(); i++) {
        EXPECT_EQ(ops[i]->op_private, want[i].priv) << "sort " << i;
        EXPECT_EQ((ops[i]->op_flags & stacked_block) == stacked_block, want[i].block) << i;
    }
}

} // namespace
