// Check functions: operand and prototype checks, and the per-op rewrites.
#include <string>

#include "op_fixture.h"
#include "stderr_capture.h"

namespace {

// Each test assembles op trees through the ordinary constructors, which run the check step
// themselves. The outcome is then visible in two places: the shape of the returned tree and the
// text collected in ZV_errors.
class CheckTest : public OpTest {
  protected:
    void SetUp() override {
        OpTest::SetUp();
        if (!ZV_errors)
            ZV_errors = Zorv_newSVpvn("", 0);
        // Only the length is reset, so the old bytes stay in the buffer. That is why errors()
        // reads by SvCUR and not up to a terminator.
        SvCUR(ZV_errors) = 0;
    }

    static std::string errors() {
        return std::string(SvPVX_const(ZV_errors), SvCUR(ZV_errors));
    }

    static OP *ivconst(IV i) { return constop(Zorv_newSViv(i)); }
    // The OPpCONST_BARE bit is the one difference from a quoted string, and it must be set before
    // the constant is handed to a constructor, because checking happens there.
    static OP *bareword(const char *s) {
        OP *o = strconst(s);
        o->op_private |= OPpCONST_BARE;
        return o;
    }
    // Appends left to right and skips null operands, so list(x) yields a list with x alone.
    static OP *list(OP *a, OP *b = nullptr, OP *c = nullptr) {
        OP *l = Zorv_newLISTOP(OP_LIST, 0, a, nullptr);
        if (b)
            l = Zorv_append_elem(OP_LIST, l, b);
        if (c)
            l = Zorv_append_elem(OP_LIST, l, c);
        return l;
    }
    // The op finds its variable through op_targ, so targ has to be a slot returned by
    // Zorv_pad_add_name.
    static OP *padop(I32 type, PADOFFSET targ) {
        OP *o = Zorv_newOP(type, 0);
        o->op_targ = targ;
        return o;
    }
    static GV *gv(const char *name, svtype t) { return Zorv_gv_fetchpv(name, GV_ADD, t); }

    // A call of the named sub with the given argument list (or none).
    static OP *call(const char *name, OP *args) {
        // The callee goes last, after the arguments. With null args the list holds the callee
        // alone. A prototype has to be registered with proto_sub() beforehand, since it is applied
        // while the entersub op is being built.
        OP *cvref = Zorv_newCVREF(0, Zorv_newGVOP(OP_GV, 0, gv(name, SVt_PVCV)));
        return Zorv_newUNOP(OP_ENTERSUB, OPf_STACKED, Zorv_append_elem(OP_LIST, args, cvref));
    }
    static void proto_sub(const char *name, const char *proto) {
        // The body is an empty lambda, because these calls are only compiled and never run.
        Zorv_newXS_flags(name, [](CV *) {}, "check_test", proto, 0);
    }
    // The first argument of a call, past the pushmark.
    static OP *first_arg(OP *call) {
        return cLISTOPx(cUNOPx(call)->op_first)->op_first->op_sibling;
    }
};

} // namespace

TEST_F(CheckTest, OperandCountsAreChecked) {
    struct Case {
        // A builder function, not a ready tree: construction itself queues the message, so it has
        // to happen inside the loop, after the reset.
        OP *(*build)();
        const char *error;
    };
    static const Case cases[] = {
        {[]() { return Zorv_newUNOP(OP_LENGTH, 0, list(ivconst(1), ivconst(2))); },
         "Too many arguments for length"},
        {[]() { return Zorv_convert(OP_ATAN2, 0, list(ivconst(1))); },
         "Not enough arguments for atan2"},
        {[]() { return Zorv_convert(OP_REVERSE, 0, nullptr); }, nullptr},
        {[]() { return Zorv_convert(OP_CHMOD, 0, nullptr); }, nullptr},
    };
    for (const Case &c : cases) {
        SvCUR(ZV_errors) = 0;
        OP *o = c.build();
        // rfind with position 0 can match only at the start, which makes this a prefix test;
        // whatever follows the message is not compared. A null error means that nothing may be
        // queued, as for reverse and chmod with no operands.
        if (c.error)
            EXPECT_EQ(errors().rfind(c.error, 0), 0u) << errors();
        else
            EXPECT_EQ(errors(), "");
        Zorv_op_free(o);
    }
}

TEST_F(CheckTest, DefaultsAndBarewordAggregates) {
    // unlink; works on $_.
    OP *o = Zorv_convert(OP_UNLINK, 0, nullptr);
    // The first kid is the pushmark, so the operand is its sibling.
    OP *arg = cLISTOPx(o)->op_first->op_sibling;
    ASSERT_NE(arg, nullptr);
    EXPECT_EQ(arg->op_type, OP_RV2SV);
    // The inserted default has to become the tail of the list as well as the pushmark's sibling.
    EXPECT_EQ(cLISTOPx(o)->op_last, arg);
    Zorv_op_free(o);

    // push a, 1 pushes onto @a (and warns, below).
    StderrCapture capture;
    o = Zorv_convert(OP_PUSH, 0, list(bareword("a"), ivconst(1)));
    // Swallows the warning to keep it out of the test output; its wording is checked in
    // PushWarnings.
    capture.take();
    arg = cLISTOPx(o)->op_first->op_sibling;
    EXPECT_EQ(arg->op_type, OP_RV2AV);
    // The constant "a" has been replaced by a glob op, so the array is reached through the symbol
    // table.
    EXPECT_EQ(cUNOPx(arg)->op_first->op_type, OP_GV);
    // The low four bits hold the operand count: the array and the constant 1 make 2.
    EXPECT_EQ(o->op_private & 0xf, 2);
    Zorv_op_free(o);
    // A missing @ is only warned about, so nothing may be queued as an error.
    EXPECT_EQ(errors(), "");

    // keys of an array becomes akeys; of a scalar it is a type error.
    const PADOFFSET a = Zorv_pad_add_name("@arr", 4, 0, nullptr, nullptr);
    const PADOFFSET s = Zorv_pad_add_name("$s", 2, 0, nullptr, nullptr);
    o = Zorv_newUNOP(OP_KEYS, 0, padop(OP_PADAV, a));
    EXPECT_EQ(o->op_type, OP_AKEYS);
    Zorv_op_free(o);
    o = Zorv_newUNOP(OP_KEYS, 0, padop(OP_PADSV, s));
    EXPECT_EQ(errors().rfind("Type of arg 1 to keys must be hash or array (not private variable)",
                             0),
              0u)
        << errors();
    Zorv_op_free(o);
}

namespace {
// Runs in a child process. It builds the list by hand because the protected helpers of the fixture
// are out of reach of a free function.
void push_bareword(void *) {
    OP *l = Zorv_newLISTOP(OP_LIST, 0, Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpv("a", 0)), nullptr);
    cLISTOPx(l)->op_first->op_sibling->op_private |= OPpCONST_BARE;
    Zorv_convert(OP_PUSH, 0, l);
}
} // namespace

TEST_F(CheckTest, PushWarnings) {
    const ChildResult r = run_in_child(push_bareword, nullptr);
    EXPECT_NE(r.err.find("Array @a missing the @ in argument 1 of push()"), std::string::npos)
        << r.err;
}

TEST_F(CheckTest, PrototypesShapeTheArguments) {
    // In these prototypes, \@ demands an array and passes a reference to it, \[$@%] takes a
    // reference to one of the listed kinds, $;$ means one required and one optional scalar, and _
    // is a scalar that falls back to $_.
    proto_sub("main::f", "\\@");
    proto_sub("main::g", "\\[$@%]");
    proto_sub("main::h", "$;$");
    proto_sub("main::k", "_");
    const PADOFFSET a = Zorv_pad_add_name("@a", 2, 0, nullptr, nullptr);
    const PADOFFSET x = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);

    // f(@a) passes a reference to @a.
    OP *c = call("f", padop(OP_PADAV, a));
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(first_arg(c)->op_type, OP_REFGEN);
    EXPECT_TRUE(c->op_private & OPpENTERSUB_HASTARG);
    Zorv_op_free(c);

    // The argument trees are built once, with the table. Each is handed over to its call and freed
    // with it, so a row can be used only once.
    struct Case {
        const char *name;
        OP *args;
        const char *error;
    } cases[] = {
        {"f", padop(OP_PADSV, x),
         "Type of arg 1 to main::f must be array (not private variable)"},
        {"g", ivconst(1), "Type of arg 1 to main::g must be one of [$@%] (not constant item)"},
        {"h", ivconst(1), nullptr},
        {"h", nullptr, "Not enough arguments for main::h"},
        {"h", list(ivconst(1), ivconst(2), ivconst(3)), "Too many arguments for main::h"},
    };
    // For h, one argument satisfies the required scalar, none is too few, and three exceed the one
    // required plus one optional.
    for (Case &cs : cases) {
        SvCUR(ZV_errors) = 0;
        c = call(cs.name, cs.args);
        if (cs.error)
            EXPECT_EQ(errors().rfind(cs.error, 0), 0u) << cs.name << ": " << errors();
        else
            EXPECT_EQ(errors(), "") << cs.name;
        Zorv_op_free(c);
    }

    // k() passes $_.
    SvCUR(ZV_errors) = 0;
    c = call("k", nullptr);
    EXPECT_EQ(errors(), "");
    // The missing argument is filled in with the same kind of op that unlink gets by default
    // above.
    EXPECT_EQ(first_arg(c)->op_type, OP_RV2SV);
    Zorv_op_free(c);
}

namespace {
// In _$ a required argument follows one that may be left out. That is a fault in the prototype
// itself, so it ends the process and needs a child.
void malformed(void *) {
    Zorv_newXS_flags("main::k2", [](CV *) {}, "check_test", "_$", 0);
    OP *cvref = Zorv_newCVREF(
        0, Zorv_newGVOP(OP_GV, 0, Zorv_gv_fetchpv("main::k2", GV_ADD, SVt_PVCV)));
    Zorv_newUNOP(OP_ENTERSUB, OPf_STACKED,
                 Zorv_append_elem(OP_LIST, Zorv_newSVOP(OP_CONST, 0, Zorv_newSViv(1)), cvref));
}
} // namespace

TEST_F(CheckTest, MalformedPrototypeDies) {
    const ChildResult r = run_in_child(malformed, nullptr);
    // Status 255 tells a die from a queued error, after which construction would carry on.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.rfind("Malformed prototype for main::k2: _$", 0), 0u) << r.err;
}

TEST_F(CheckTest, AssignmentToALexicalWritesStraightIntoIt) {
    const PADOFFSET x = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    const PADOFFSET y = Zorv_pad_add_name("$y", 2, 0, nullptr, nullptr);
    const PADOFFSET z = Zorv_pad_add_name("$z", 2, 0, nullptr, nullptr);
    OP *cat = Zorv_newBINOP(OP_CONCAT, 0, padop(OP_PADSV, y), padop(OP_PADSV, z));
    // The value comes first and the destination second, the reverse of the source order $x = $y .
    // $z.
    OP *o = Zorv_newBINOP(OP_SASSIGN, 0, cat, padop(OP_PADSV, x));
    // The same node comes back: the assignment and the op for $x are gone, and the concat writes
    // into slot x through op_targ. Both pointers therefore name one tree, which is freed once.
    ASSERT_EQ(o, cat);
    EXPECT_TRUE(o->op_private & OPpTARGET_MY);
    EXPECT_EQ(o->op_targ, x);
    Zorv_op_free(o);

    // my $x = ... keeps the assignment.
    OP *intro = padop(OP_PADSV, x);
    // Has to be set before the assignment is built, since that is when the rewrite is decided.
    intro->op_private |= OPpLVAL_INTRO;
    cat = Zorv_newBINOP(OP_CONCAT, 0, padop(OP_PADSV, y), padop(OP_PADSV, z));
    o = Zorv_newBINOP(OP_SASSIGN, 0, cat, intro);
    EXPECT_EQ(o->op_type, OP_SASSIGN);
    Zorv_op_free(o);
}

TEST_F(CheckTest, SortIdiomsLoseTheirBlock) {
    // Builds the tree of a comparison block such as { $b <=> $a }: a null op over a scope over the
    // comparison.
    auto cmp_block = [](I32 cmp, const char *l, const char *r) {
        OP *left = Zorv_newSVREF(Zorv_newGVOP(OP_GV, 0, gv(l, SVt_PV)));
        OP *right = Zorv_newSVREF(Zorv_newGVOP(OP_GV, 0, gv(r, SVt_PV)));
        OP *scope = rawop(OP_SCOPE, 0, Zorv_newBINOP(cmp, 0, left, right));
        return Zorv_newUNOP(OP_NULL, 0, scope);
    };
    const PADOFFSET a = Zorv_pad_add_name("@x", 2, 0, nullptr, nullptr);
    struct Case {
        I32 cmp;
        const char *l, *r;
        U8 priv;
        // Whether the block survives, and with it the OPf_STACKED flag that announces it.
        bool kept;
    } cases[] = {
        {OP_NCMP, "b", "a", OPpSORT_NUMERIC | OPpSORT_DESCEND, false},
        {OP_SCMP, "a", "b", 0, false},
        {OP_NCMP, "a", "a", 0, true},
    };
    // $b <=> $a turns into the numeric and descending flags, and $a cmp $b is the default order
    // and needs no flag. $a <=> $a compares a variable with itself, matches no idiom and keeps its
    // block.
    for (const Case &c : cases) {
        OP *args = Zorv_prepend_elem(OP_LIST, cmp_block(c.cmp, c.l, c.r), list(padop(OP_PADAV, a)));
        OP *o = Zorv_convert(OP_SORT, OPf_STACKED, args);
        EXPECT_EQ(o->op_private & (OPpSORT_NUMERIC | OPpSORT_DESCEND), c.priv);
        EXPECT_EQ((o->op_flags & OPf_STACKED) != 0, c.kept);
        OP *first = cLISTOPx(o)->op_first->op_sibling;
        // Once the block is removed, the array moves up to directly follow the pushmark.
        EXPECT_EQ(first->op_type == OP_PADAV, !c.kept);
        Zorv_op_free(o);
    }
}

TEST_F(CheckTest, ShiftDefaultsByUnit) {
    // The glob pointer is global state, so it is put back at the end. The checks in between are
    // EXPECTs, which continue after a failure, so the restore is still reached.
    GV *argv = ZV_argvgv;
    ZV_argvgv = gv("ARGV", SVt_PVAV);
    OP *o = Zorv_newOP(OP_SHIFT, 0); // in a named sub: @_
    OP *rv2av = cUNOPx(o)->op_first;
    // @_ lives in the same glob as $_, hence the comparison with ZV_defgv.
    EXPECT_EQ(cSVOPx(cUNOPx(rv2av)->op_first)->op_sv, (SV *)ZV_defgv);
    Zorv_op_free(o);
    CvFLAGS(unit_) |= CVf_UNIQUE; // the main program: @ARGV
    o = Zorv_newOP(OP_SHIFT, 0);
    rv2av = cUNOPx(o)->op_first;
    EXPECT_EQ(cSVOPx(cUNOPx(rv2av)->op_first)->op_sv, (SV *)ZV_argvgv);
    Zorv_op_free(o);
    ZV_argvgv = argv;
}

TEST_F(CheckTest, RequireOfABarewordNamesItsFile) {
    OP *o = Zorv_newUNOP(OP_REQUIRE, 0, bareword("Foo::Bar::Baz"));
    ASSERT_EQ(o->op_type, OP_REQUIRE);
    SV *name = cSVOPx(cUNOPx(o)->op_first)->op_sv;
    // Each :: becomes a slash and .zm is appended, all in the constant's own string.
    EXPECT_STREQ(SvPVX_const(name), "Foo/Bar/Baz.zm");
    Zorv_op_free(o);
    o = Zorv_newUNOP(OP_REQUIRE, 0, strconst("Foo::Bar")); // a string is left alone
    EXPECT_STREQ(SvPVX_const(cSVOPx(cUNOPx(o)->op_first)->op_sv), "Foo::Bar");
    Zorv_op_free(o);
}

TEST_F(CheckTest, MethodNamesAndEvalBlocks) {
    OP *o = Zorv_newUNOP(OP_METHOD, 0, strconst("speak"));
    // A constant method name without a package is folded into the op, so the string hangs directly
    // on it and there is no kid. The qualified name below stays an ordinary method op.
    ASSERT_EQ(o->op_type, OP_METHOD_NAMED);
    SV *sv = cSVOPx(o)->op_sv;
    EXPECT_TRUE(SvREADONLY(sv) && SvFAKE(sv));
    Zorv_op_free(o);
    o = Zorv_newUNOP(OP_METHOD, 0, strconst("Other::speak"));
    EXPECT_EQ(o->op_type, OP_METHOD);
    Zorv_op_free(o);

    OP *block = rawop(OP_LINESEQ, 0, stateop(), strconst("x"));
    o = Zorv_newUNOP(OP_ENTERTRY, 0, block);
    // The result is a new root, with the entertry op moved beneath it as first kid. Its op_other
    // points back to that root, tying the entry of the block to its exit.
    ASSERT_EQ(o->op_type, OP_LEAVETRY);
    OP *enter = cLISTOPx(o)->op_first;
    EXPECT_EQ(enter->op_type, OP_ENTERTRY);
    EXPECT_EQ(cLOGOPx(enter)->op_other, o);
    EXPECT_TRUE(ZV_hints & HINT_BLOCK_SCOPE);
    Zorv_op_free(o);
}

namespace {
void delete_scalar(void *) {
    OP *sv = Zorv_newSVREF(Zorv_newGVOP(OP_GV, 0, ZV_defgv));
    Zorv_newUNOP(OP_DELETE, 0, sv);
}
void exists_call(void *) {
    OP *cvref = Zorv_newCVREF(
        0, Zorv_newGVOP(OP_GV, 0, Zorv_gv_fetchpv("main::foo", GV_ADD, SVt_PVCV)));
    OP *c = Zorv_newUNOP(OP_ENTERSUB, OPf_STACKED,
                         Zorv_append_elem(OP_LIST, nullptr, cvref));
    Zorv_newUNOP(OP_EXISTS, 0, c);
}
// Builds 1 & $_ == 2, where == binds tighter and & gets the result of the comparison. Warnings are
// switched on here, in the child, so the setting does not reach other tests.
void precedence(void *) {
    ZV_dowarn = G_WARN_ON;
    OP *eq = Zorv_newBINOP(OP_EQ, 0, Zorv_newSVREF(Zorv_newGVOP(OP_GV, 0, ZV_defgv)),
                           Zorv_newSVOP(OP_CONST, 0, Zorv_newSViv(2)));
    Zorv_newBINOP(OP_BIT_AND, 0, Zorv_newSVOP(OP_CONST, 0, Zorv_newSViv(1)), eq);
}
} // namespace

TEST_F(CheckTest, OperandsThatMakeNoSense) {
    ChildResult r = run_in_child(delete_scalar, nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.rfind("delete argument is not a HASH or ARRAY element or slice", 0), 0u)
        << r.err;
    r = run_in_child(exists_call, nullptr);
    EXPECT_EQ(r.err.rfind("exists argument is not a subroutine name", 0), 0u) << r.err;
    r = run_in_child(precedence, nullptr);
    // A warning does not stop the process, unlike the delete case above.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("Possible precedence problem on bitwise & operator", 0), 0u) << r.err;
}
