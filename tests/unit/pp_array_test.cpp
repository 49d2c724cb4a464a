// splice in every form (against a model, with front slack and overlapping
// lists), push, unshift, pop, shift and reverse.
#include <random>

#include "pp_run.h"

namespace {

using ArrayOpTest = PpTest;
using Strings = std::vector<std::string>;

// Splice arguments are positional, so has_len needs has_off and a non-empty list needs has_len.
// Without that, splice_args would put a later argument where the offset or the length belongs. off
// and len are ignored while their flags are false.
struct Splice {
    bool has_off, has_len;
    IV off, len;
    Strings list;
};

// What splice does to a plain array, by the rules of its offsets and lengths.
Strings model_splice(Strings &a, const Splice &s) {
    // The caller must keep a negative off at -n or above: a smaller one stays negative after n is
    // added, and the iterators below would start before the array.
    const IV n = (IV)a.size();
    IV off = s.has_off ? s.off : 0;
    if (off < 0)
        off += n;
    // A missing length means everything to the end. n + 100 is more than can remain, and the last
    // clamp cuts it to size.
    IV len = s.has_len ? s.len : n + 100;
    // A negative length leaves that many elements at the end. With n = 5 and off = 1, a len of -1
    // becomes 3, while -10 becomes -6 and then 0.
    if (s.has_len && len < 0) {
        len += n - off;
        if (len < 0)
            len = 0;
    }
    // An offset past the end turns into an append, and the length clamp that follows then gives 0.
    // It has to come first, because that clamp subtracts off from n.
    if (off > n)
        off = n;
    if (off + len > n)
        len = n - off;
    // The removed elements are copied before the erase destroys them. The insert can reuse off,
    // since erasing leaves that position valid, even when it is the end.
    Strings removed(a.begin() + off, a.begin() + off + len);
    a.erase(a.begin() + off, a.begin() + off + len);
    a.insert(a.begin() + off, s.list.begin(), s.list.end());
    return removed;
}

// Takes the inserted values as SVs in list, not from s.list, so a test can pass the array's own
// elements. The caller keeps both lists equal in text, because the model reads s.list.
std::vector<SV *> splice_args(AV *av, const Splice &s, const std::vector<SV *> &list) {
    std::vector<SV *> args = {(SV *)av};
    if (s.has_off)
        args.push_back(PpTest::iv(s.off));
    if (s.has_len)
        args.push_back(PpTest::iv(s.len));
    args.insert(args.end(), list.begin(), list.end());
    return args;
}

// Every slot between the allocation and MAX is either an element or a hole.
void check_layout(AV *av) {
    // Shifting moves AvARRAY forward from AvALLOC, so front slack shows up as a positive
    // difference. A negative one would mean that the elements start before their allocation.
    ASSERT_GE(AvARRAY(av) - AvALLOC(av), 0);
    ASSERT_LE(AvFILLp(av), AvMAX(av));
    // An empty array has AvFILLp of -1, so the loop does not run.
    for (SSize_t i = 0; i <= AvFILLp(av); i++)
        ASSERT_NE(AvARRAY(av)[i], nullptr);
}

// Runs in a child process, since the error is fatal. The array has one element, so offset -3
// becomes -2 and still lies before the start. The mark records the stack position below the
// operands.
void splice_before_start(void *) {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_push(av, Zorv_newSViv(1));
    push_mark(ZV_stack_sp);
    run_lone_op(OP_SPLICE, OPf_WANT_LIST, 0, {(SV *)av, Zorv_newSViv(-3)});
}

} // namespace

TEST_F(ArrayOpTest, SpliceForms) {
    OP *l = op(OP_SPLICE, OPf_WANT_LIST);
    OP *s = op(OP_SPLICE, OPf_WANT_SCALAR);
    const Strings abcde = {"a", "b", "c", "d", "e"};
    // result is what the op returns and left is what stays in the array. For example, offset -2 in
    // five elements is index 3, so length 1 removes "d". In scalar context only the last removed
    // element comes back, or undef when nothing was removed.
    struct Case {
        OP *o;
        Splice sp;
        Strings result;
        Strings left;
    } cases[] = {
        {l, {false, false, 0, 0, {}}, abcde, {}},
        {l, {true, false, 1, 0, {}}, {"b", "c", "d", "e"}, {"a"}},
        {l, {true, true, -2, 1, {}}, {"d"}, {"a", "b", "c", "e"}},
        {l, {true, true, 1, -1, {}}, {"b", "c", "d"}, {"a", "e"}},
        {l, {true, true, 1, 2, {"X", "Y", "Z"}}, {"b", "c"}, {"a", "X", "Y", "Z", "d", "e"}},
        {l, {true, true, 4, 0, {"X"}}, {}, {"a", "b", "c", "d", "X", "e"}},
        {l, {true, true, 0, 4, {"X"}}, {"a", "b", "c", "d"}, {"X", "e"}},
        {l, {true, true, 2, 100, {}}, {"c", "d", "e"}, {"a", "b"}},
        {l, {true, true, 1, -10, {"X"}}, {}, {"a", "X", "b", "c", "d", "e"}},
        {s, {true, true, 0, 2, {}}, {"b"}, {"c", "d", "e"}},
        {s, {true, true, 0, 0, {"1"}}, {"<undef>"}, {"1", "a", "b", "c", "d", "e"}},
    };
    for (const Case &c : cases) {
        // Splice changes its array, so each case starts from a new one.
        AV *av = av_of(abcde);
        std::vector<SV *> list;
        for (const std::string &x : c.sp.list)
            list.push_back(pv(x));
        EXPECT_EQ(strs(run(c.o, splice_args(av, c.sp, list), 1)), c.result);
        EXPECT_EQ(elems(av), c.left);
        check_layout(av);
    }
}

// An offset beyond the end only warns, but one before the start is fatal, hence the child process
// for the second check.
TEST_F(ArrayOpTest, SplicePastTheEndWarnsAndAppends) {
    AV *av = av_of({"a", "b", "c"});
    ZV_dowarn = G_WARN_ON;
    StderrCapture err;
    // Offset 10 is pulled back to 3, the end of the array, so "x" is appended.
    run(op(OP_SPLICE, OPf_WANT_VOID), {(SV *)av, iv(10), iv(0), pv("x")}, 1);
    EXPECT_NE(err.take().find("splice() offset past end of array"), std::string::npos);
    EXPECT_EQ(elems(av), (Strings{"a", "b", "c", "x"}));
    EXPECT_EQ(run_in_child(splice_before_start, nullptr).err,
              "Modification of non-creatable array value attempted, subscript -3.\n");
}

TEST_F(ArrayOpTest, SpliceInsertsCopiesOfTheArraysOwnElements) {
    AV *av = av_of({"a", "b", "c"});
    // These are the array's own pointers, not copies. The element "b" is therefore both removed
    // and inserted by the same call, and its value must be copied before its old slot is released.
    std::vector<SV *> own(AvARRAY(av), AvARRAY(av) + 3);
    std::vector<SV *> args = {(SV *)av, iv(1), iv(1)};
    args.insert(args.end(), own.begin(), own.end());
    EXPECT_EQ(strs(run(op(OP_SPLICE, OPf_WANT_LIST), args, 1)), Strings{"b"});
    // "a" stays, copies of "a", "b" and "c" replace the removed "b", and the old "c" follows.
    EXPECT_EQ(elems(av), (Strings{"a", "a", "b", "c", "c"}));
    // Slot 1 holds equal text but must be a separate SV, or a change to one element would show in
    // the other.
    EXPECT_NE(AvARRAY(av)[1], own[0]);
}

// Random splices against the model, on arrays with and without front slack,
// with lists that include the array's own elements.
TEST_F(ArrayOpTest, SpliceAgreesWithTheModel) {
    // The fixed seed repeats the same sequence on each run, so a reported round number can be
    // reproduced.
    std::mt19937 rng(12345);
    OP *l = op(OP_SPLICE, OPf_WANT_LIST);
    OP *s = op(OP_SPLICE, OPf_WANT_SCALAR);
    for (int round = 0; round < 2000; round++) {
        const int n = (int)(rng() % 14);
        const int shifted = (int)(rng() % 4);
        Strings items;
        for (int i = 0; i < n + shifted; i++)
            items.push_back("v" + std::to_string(i));
        // The array is built with up to three extra items that are then shifted off. This leaves n
        // live elements, and the model starts at the first of them.
        AV *av = av_of(items);
        for (int i = 0; i < shifted; i++)
            SvREFCNT_dec(Zorv_av_shift(av)); // leaves front slack
        Strings model(items.begin() + shifted, items.end());
        Splice sp;
        sp.has_off = rng() % 6 != 0;
        // A length is only chosen together with an offset, and a list below only with a length,
        // because the arguments are positional.
        sp.has_len = sp.has_off && rng() % 5 != 0;
        sp.off = (IV)(rng() % 31) - 15;
        sp.len = (IV)(rng() % 31) - 15;
        // Offsets before the start would end the process, so they are raised to -n, the lowest
        // valid one.
        if (sp.has_off && sp.off < -n)
            sp.off = -n;
        std::vector<SV *> list;
        const int k = sp.has_len ? (int)(rng() % 6) : 0;
        for (int i = 0; i < k; i++) {
            // The test of n comes first: it avoids a modulo by zero and a read from an empty
            // array.
            if (n && rng() % 3 == 0) {
                SV *own = AvARRAY(av)[rng() % n];
                // The text is saved before the op runs, because splice may remove and free this
                // element.
                sp.list.push_back(str(own));
                list.push_back(own);
            } else {
                sp.list.push_back("n" + std::to_string(i));
                list.push_back(pv(sp.list.back()));
            }
        }
        const bool scalar = rng() % 3 == 0;
        const Strings want = model_splice(model, sp);
        std::vector<SV *> got = run(scalar ? s : l, splice_args(av, sp, list), 1);
        // A scalar splice returns the last element of what the model removed, and undef for an
        // empty removal.
        if (scalar)
            EXPECT_EQ(strs(got), Strings{want.empty() ? "<undef>" : want.back()});
        else
            EXPECT_EQ(strs(got), want);
        EXPECT_EQ(elems(av), model) << "round " << round;
        check_layout(av);
        // Later growth must still find the slots consistent.
        Zorv_av_push(av, Zorv_newSVpvn("end", 3));
        // Unshifting one slot without storing a value makes a new first element that reads as
        // undefined, which the model mirrors with "<undef>".
        Zorv_av_unshift(av, 1);
        model.push_back("end");
        model.insert(model.begin(), "<undef>");
        EXPECT_EQ(elems(av), model) << "round " << round;
        // Releases the round's temporaries, which would otherwise pile up over 2000 rounds. It
        // comes last because list and got point at them.
        Zorv_free_tmps();
    }
}

TEST_F(ArrayOpTest, PushUnshiftPopShift) {
    AV *av = av_of({"m"});
    OP *push = op(OP_PUSH, OPf_WANT_SCALAR);
    EXPECT_EQ(str(run1(push, {(SV *)av, pv("x"), iv(2)}, 1)), "3");
    OP *push_void = op(OP_PUSH, OPf_WANT_VOID);
    EXPECT_EQ(run(push_void, {(SV *)av, pv("y")}, 1).size(), 0u);
    OP *unshift = op(OP_UNSHIFT, OPf_WANT_SCALAR);
    // The new items keep their order: 1 and 2 go in front of m, x, 2, y, which makes six.
    EXPECT_EQ(str(run1(unshift, {(SV *)av, iv(1), iv(2)}, 1)), "6");
    EXPECT_EQ(elems(av), (Strings{"1", "2", "m", "x", "2", "y"}));
    SV *src = pv("copied");
    run(push_void, {(SV *)av, src}, 1);
    // Push stores a copy, so later changes to src do not reach the array.
    EXPECT_NE(AvARRAY(av)[AvFILLp(av)], src);

    OP *shift = op(OP_SHIFT, OPf_WANT_SCALAR);
    OP *pop = op(OP_POP, OPf_WANT_SCALAR);
    SV *first = run1(shift, {(SV *)av});
    EXPECT_EQ(str(first), "1");
    // The shifted element is a temporary, so the test must not drop a reference to it itself.
    EXPECT_TRUE(SvTEMP(first));
    EXPECT_EQ(str(run1(pop, {(SV *)av})), "copied");
    AV *empty = av_of({});
    // An empty array yields the shared undef itself, and its fill must stay at -1 and not sink
    // further.
    EXPECT_EQ(run1(shift, {(SV *)empty}), &ZV_sv_undef);
    EXPECT_EQ(run1(pop, {(SV *)empty}), &ZV_sv_undef);
    EXPECT_EQ(AvFILLp(empty), -1);
}

TEST_F(ArrayOpTest, Reverse) {
    OP *l = op(OP_REVERSE, OPf_WANT_LIST);
    OP *s = op(OP_REVERSE, OPf_WANT_SCALAR);
    EXPECT_EQ(strs(run(l, {pv("a"), pv("b"), pv("c")}, 1)), (Strings{"c", "b", "a"}));
    EXPECT_EQ(run(l, {}, 1).size(), 0u);
    EXPECT_EQ(str(run1(s, {pv("abc")}, 1)), "cba");
    // A scalar reverse first joins its operands to "abcd" and then turns the whole string around.
    EXPECT_EQ(str(run1(s, {pv("ab"), pv("cd")}, 1)), "dcba");
    EXPECT_EQ(str(run1(s, {iv(120)}, 1)), "021");
    // The characters are reversed, not the bytes, so each multi-byte sequence stays intact.
    SV *w = run1(s, {pv("a\xC3\xA9\xE2\x98\xBA", true)}, 1);
    // The literal is split so that the letter a is not read as another digit of the hex escape.
    EXPECT_EQ(str(w), "\xE2\x98\xBA\xC3\xA9"
                      "a");
    EXPECT_TRUE(SvUTF8(w));
    // Under this hint the same kind of string is reversed byte by byte, which breaks up the two
    // bytes of U+00E9. The hint is reset below so that the in-place cases run without it.
    ZV_compiling.cop_hints = HINT_BYTES;
    EXPECT_EQ(str(run1(s, {pv("a\xC3\xA9", true)}, 1)), "\xA9\xC3"
                                                        "a");
    ZV_compiling.cop_hints = 0;

    // @a = reverse @a, in place.
    OP *in_place = op(OP_REVERSE, OPf_WANT_LIST, OPpREVERSE_INPLACE);
    // Covers no element, a single one, and an even count where each element has a partner. The op
    // returns nothing, because the result is the array itself.
    for (const Strings &items : {Strings{}, Strings{"x"}, Strings{"1", "2", "3", "4"}}) {
        AV *av = av_of(items);
        EXPECT_EQ(run(in_place, {(SV *)av}, 2).size(), 0u);
        EXPECT_EQ(elems(av), Strings(items.rbegin(), items.rend()));
    }
}
