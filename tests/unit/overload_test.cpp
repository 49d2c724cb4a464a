// Overload tables, the dispatch rules of Zorv_amagic_call and the DESTROY lookup.
// The sub-call op is replaced by a recorder: no method body runs, the tests see
// which method was called with which operands.
#include <deque>
#include <map>

#include "objects_fixture.h"

namespace {

// A dispatch test queues return values in results, calls Zorv_amagic_call and then inspects calls;
// record_entersub joins the two by taking the sub and its operands off the interpreter stack. Both
// queues are globals because the recorder is a plain function in the op table, and TearDown
// empties them. expect_call clears calls once it has checked them, while tests that read calls
// directly clear it themselves before the next dispatch. Table tests have Zorv_Gv_AMupdate build a
// class's table and read it through table(). Cases that croak run in a child, so what they queue
// or define there does not reach later checks.
struct Call {
    CV *cv;
    std::vector<SV *> args;
    std::string extra; // the operator name handed to nomethod
};

std::vector<Call> calls;
// Taken from the front, one per recorded call. When it is empty the recorder returns undef, so a
// test that ignores the result need not queue one.
std::deque<SV *> results;

// The sub lies on top of the stack with its operands between it and the mark. With mark 0 and a,
// b, flag, sub at positions 1 to 4, the loop copies 1 to 3, the stack drops back to 0 and the
// single result goes to position 1. Operands are kept as bare pointers without a reference, so
// they can be read later only while something else keeps them alive.
OP *record_entersub() {
    SV **sp = ZV_stack_sp;
    const I32 mark = pop_mark();
    Call c{(CV *)*sp, {}, ""};
    for (SV **p = ZV_stack_base + mark + 1; p < sp; p++)
        c.args.push_back(*p);
    // The usual call has three operands: object, other operand and swap flag. A fourth one is the
    // operator name that nomethod receives.
    if (c.args.size() == 4 && SvPOK(c.args[3]))
        c.extra.assign(SvPVX(c.args[3]), SvCUR(c.args[3]));
    calls.push_back(c);
    ZV_stack_sp = ZV_stack_base + mark;
    SV *res = &ZV_sv_undef;
    if (!results.empty()) {
        res = results.front();
        results.pop_front();
    }
    *++ZV_stack_sp = res;
    // A null next op ends the run loop, so control goes straight back to the dispatcher.
    return nullptr;
}

// These numbers index the entries of an overload table and are passed as the method to dispatch,
// so they must match the table's own order.
enum : int {
    AMG_TO_SV = 1,
    AMG_INC = 6,
    AMG_NOT = 11,
    AMG_ABS = 13,
    AMG_NEG = 14,
    AMG_ITER = 15,
    AMG_LT = 17,
    AMG_EQ = 21,
    AMG_SLT = 23,
    AMG_ADD = 30,
    AMG_ADD_ASS = 31,
    AMG_SUBTR = 32,
    AMG_MULT = 34,
    AMG_NCMP = 52,
    AMG_CONCAT = 63,
};

class OverloadTest : public ObjectsTest {
  protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        // The op table is global to the process, so the real entry has to be put back for the
        // tests that run afterwards.
        saved_ = ZV_ppaddr[OP_ENTERSUB];
        ZV_ppaddr[OP_ENTERSUB] = record_entersub;
    }
    void TearDown() override {
        ZV_ppaddr[OP_ENTERSUB] = saved_;
        calls.clear();
        results.clear();
        ObjectsTest::TearDown();
    }

    // A class as the overload pragma makes it: "()" holding the fallback, then
    // one method per operator name.
    static std::map<std::string, CV *> overload(const std::string &cls,
                                                std::initializer_list<const char *> ops,
                                                SV *fallback = nullptr) {
        // The returned subs are borrowed, since the globs own them. An operator's sub is named by
        // an opening parenthesis and the operator, such as "Num::(+". The fallback goes into the
        // scalar slot of "()", which takes over the caller's reference; a null one leaves the
        // fallback unset.
        std::map<std::string, CV *> subs;
        def_sub(cls + "::()");
        if (fallback)
            GvSV_(glob(cls + "::()")) = fallback;
        for (const char *op : ops)
            subs[op] = def_sub(cls + "::(" + op);
        return subs;
    }
    static overload_table *table(const std::string &cls) {
        // The table lives in magic on the stash, so a pointer to it must be fetched again after a
        // rebuild. Null means that no table was built.
        MAGIC *mg = Zorv_mg_find((SV *)stash(cls), ZORV_MAGIC_overload_table);
        return mg ? (overload_table *)mg->mg_ptr : nullptr;
    }
    static SV *num(IV i) { return Zorv_sv_2mortal(Zorv_newSViv(i)); }
    // Expects exactly one recorded call, of cv with these operands.
    static void expect_call(CV *cv, std::vector<SV *> args, const char *extra = "") {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].cv, cv);
        EXPECT_EQ(calls[0].args.size(), args.size());
        // Bounding by both sizes keeps a wrong operand count from reading past the end. A null
        // expected operand is a wildcard, needed for values the dispatcher creates itself.
        for (size_t i = 0; i < args.size() && i < calls[0].args.size(); i++)
            if (args[i]) {
                EXPECT_EQ(calls[0].args[i], args[i]) << "operand " << i;
            }
        EXPECT_EQ(calls[0].extra, extra);
        calls.clear();
    }

    // A method of the pragma's placeholder sub, naming the real method in its scalar.
    static void placeholder(const std::string &full, const char *method) {
        GV *gv = glob(full);
        // overload::nil must be defined before this runs. The class's glob shares that sub, whose
        // CvGV still names overload::nil, and this marks the entry as a placeholder.
        GvCV(gv) = (CV *)SvREFCNT_inc((SV *)GvCV(glob("overload::nil")));
        if (method)
            Zorv_sv_setpv(GvSVn(gv), method);
        // Filling the glob by hand does not make existing tables stale, so the change is reported
        // here as def_sub does it.
        Zorv_mro_method_changed_in(GvSTASH(gv));
    }

  private:
    Zorv_ppaddr_t saved_ = nullptr;
};

TEST_F(OverloadTest, TablesAreBuiltOnceAndRebuiltWhenStale) {
    auto subs = overload("Num", {"+", "\"\""});
    ASSERT_EQ(Zorv_Gv_AMupdate(stash("Num"), false), 1);
    overload_table *t = table("Num");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->flags, (U32)(OVLtab_HAS_METHODS | OVLtab_OVERLOADS));
    EXPECT_EQ(t->fallback, FALLBACK_UNSET);
    EXPECT_EQ(t->entries[AMG_ADD], subs["+"]);
    EXPECT_EQ(t->entries[AMG_STRING], subs["\"\""]);
    // The table lists what the class defines. Using "+" for "+=" is decided at dispatch, not
    // filled in here.
    EXPECT_EQ(t->entries[AMG_ADD_ASS], nullptr);
    EXPECT_EQ(SvREFCNT(subs["+"]), 2u) << "the glob and the table";
    EXPECT_EQ(Zorv_Gv_AMupdate(stash("Num"), false), 1);
    EXPECT_EQ(table("Num"), t) << "a current table is kept";

    CV *minus = def_sub("Num::(-");
    Zorv_Gv_AMupdate(stash("Num"), false);
    EXPECT_EQ(table("Num")->entries[AMG_SUBTR], minus);
    // One reference is the glob's and one the new table's; had the old table kept its own, the
    // count would be 3.
    EXPECT_EQ(SvREFCNT(subs["+"]), 2u) << "the stale table let go of its entries";

    const long gen = ZV_amagic_generation;
    Zorv_magic_setamagic(nullptr, nullptr);
    EXPECT_EQ(ZV_amagic_generation, gen + 1);
    EXPECT_EQ(Zorv_Gv_AMupdate(stash("Num"), false), 1);
    // A table records the generation it was built in, and a mismatch with the global counter makes
    // it stale.
    EXPECT_EQ(table("Num")->generation, gen + 1);

    set_isa("Sub", {"Num"});
    EXPECT_EQ(Zorv_Gv_AMupdate(stash("Sub"), false), 1);
    EXPECT_EQ(table("Sub")->entries[AMG_ADD], subs["+"]) << "inherited";
    // A cached glob in the subclass would lack the method name that a placeholder keeps in the
    // parent's scalar, which is the failure the Heir case below provokes.
    EXPECT_EQ(Zorv_hv_common(stash("Sub"), nullptr, "(+", 2, 0, HV_ACTION_EXISTS, nullptr, 0),
              nullptr)
        << "building the table leaves no cache entries";
}

TEST_F(OverloadTest, FallbackAndClassesWithoutOperators) {
    overload("Unset", {"+"});
    overload("Yes", {"+"}, Zorv_newSViv(1));
    // A defined but false value forbids substitutes, unlike a missing one, so "" and no fallback
    // at all must be told apart.
    overload("Never", {"+"}, Zorv_newSVpvn("", 0));
    for (auto [cls, fb] :
         {std::pair{"Unset", FALLBACK_UNSET}, {"Yes", FALLBACK_YES}, {"Never", FALLBACK_NEVER}}) {
        Zorv_Gv_AMupdate(stash(cls), false);
        EXPECT_EQ(table(cls)->fallback, fb) << cls;
    }

    // Without "()" nothing but DESTROY is looked up.
    def_sub("Plain::(+");
    EXPECT_EQ(Zorv_Gv_AMupdate(stash("Plain"), false), 0);
    MAGIC *mg = Zorv_mg_find((SV *)stash("Plain"), ZORV_MAGIC_overload_table);
    ASSERT_NE(mg, nullptr);
    // Such a table is stored as its head alone, so its entries may not be read. The flags tell
    // whether they are there.
    EXPECT_EQ(mg->mg_len, (I32)OVERLOAD_TABLE_HEAD);
    EXPECT_EQ(table("Plain")->flags, 0u);

    CV *destroy = def_sub("Mortal::DESTROY");
    // The result says whether the class has operators, not whether it has a table: DESTROY alone
    // fills the table and still gives 0.
    EXPECT_EQ(Zorv_Gv_AMupdate(stash("Mortal"), false), 0);
    EXPECT_EQ(table("Mortal")->flags, (U32)OVLtab_HAS_METHODS);
    EXPECT_EQ(table("Mortal")->entries[AMG_DESTROY], destroy);
}

TEST_F(OverloadTest, PlaceholdersResolveThroughTheirMethodName) {
    def_sub("overload::nil");
    overload("Ph", {});
    placeholder("Ph::(+", "add");
    CV *add = def_sub("Ph::add");
    // The name is looked up when the table is built, so add could be defined after the
    // placeholder. The entry holds the real sub, and dispatch does not meet the placeholder.
    Zorv_Gv_AMupdate(stash("Ph"), false);
    EXPECT_EQ(table("Ph")->entries[AMG_ADD], add);

    overload("Broken", {});
    placeholder("Broken::(+", "missing");
    // The second argument says that an object is being destroyed. Failure is then reported as -1
    // instead of a die, and no table is left behind.
    EXPECT_EQ(Zorv_Gv_AMupdate(stash("Broken"), true), -1) << "a dying object is not blocked";
    EXPECT_EQ(table("Broken"), nullptr);

    const struct {
        void (*f)(void *);
        const char *text;
    } cases[] = {
        {[](void *) { Zorv_Gv_AMupdate(stash("Broken"), false); },
         "Can't resolve method \"missing\" overloading \"+\" in package \"overload\""},
        {[](void *) {
             def_sub("Bare::()");
             placeholder("Bare::(-", nullptr);
             Zorv_Gv_AMupdate(stash("Bare"), false);
         },
         "Can't resolve method \"???\" overloading \"-\" in package \"overload\""},
        {[](void *) {
             set_isa("Heir", {"Broken"});
             Zorv_gv_fetchmeth(stash("Heir"), "(+", 2, 0); // a cache entry, without the name
             Zorv_Gv_AMupdate(stash("Heir"), false);
         },
         "Stub found while resolving method \"???\" overloading \"+\" in package \"overload\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(croak_text(c.f), c.text);
}

TEST_F(OverloadTest, DestroyIsFoundThroughTheTable) {
    CV *destroy = def_sub("Dies::DESTROY");
    // No table was built beforehand; the handler builds it on demand.
    EXPECT_EQ(Zorv_gv_handler(stash("Dies"), AMG_DESTROY), destroy);
    EXPECT_EQ(Zorv_gv_handler(stash("Nothing"), AMG_DESTROY), nullptr);
    EXPECT_EQ(Zorv_gv_handler((HV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVHV)), AMG_DESTROY),
              nullptr);
    EXPECT_EQ(Zorv_gv_handler(nullptr, AMG_DESTROY), nullptr);

    // Through AUTOLOAD: the table holds the glob, the call sets $AUTOLOAD.
    CV *autoload = def_sub("Lazy::AUTOLOAD", Body::compiled);
    Zorv_Gv_AMupdate(stash("Lazy"), false);
    // An entry may thus be a glob instead of a sub. Whoever reads the table directly has to check
    // the type, while Zorv_gv_handler turns the glob into the AUTOLOAD sub.
    EXPECT_EQ(SvTYPE(table("Lazy")->entries[AMG_DESTROY]), SVt_PVGV);
    EXPECT_EQ(Zorv_gv_handler(stash("Lazy"), AMG_DESTROY), autoload);
    SV *var = GvSV_(glob("Lazy::AUTOLOAD"));
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(std::string(SvPVX(var), SvCUR(var)), "Lazy::DESTROY");

    // An unresolvable operator does not hide DESTROY from a dying object.
    def_sub("overload::nil");
    overload("Bad", {});
    placeholder("Bad::(+", "missing");
    CV *bad_destroy = def_sub("Bad::DESTROY");
    // As with Broken above, the bad operator leaves this class without a table, so the answer has
    // to come from a plain method lookup.
    EXPECT_EQ(Zorv_gv_handler(stash("Bad"), AMG_DESTROY), bad_destroy);
}

TEST_F(OverloadTest, OperandsAndSwapFlag) {
    auto subs = overload("Num", {"+"});
    SV *a = object("Num");
    SV *five = num(5);
    SV *sum = num(8);
    results.push_back(sum);
    EXPECT_EQ(Zorv_amagic_call(a, five, AMG_ADD, 0), sum);
    expect_call(subs["+"], {a, five, &ZV_sv_no});
    Zorv_amagic_call(five, a, AMG_ADD, 0);
    // The object is handed over first even when it stood on the right. The true flag tells the
    // method that the operands were exchanged, which matters for operators such as "-".
    expect_call(subs["+"], {a, five, &ZV_sv_yes});

    // A method or @ISA change rebuilds the table at the next dispatch.
    CV *plus2 = def_sub("Num::(+");
    Zorv_amagic_call(a, five, AMG_ADD, 0);
    expect_call(plus2, {a, five, &ZV_sv_no});

    // Overloading switched off in the scope, with no "overloading" hint value.
    CopHINTS(&ZV_compiling) |= 0x1000000;
    // A null result tells the caller to run the built-in operator.
    EXPECT_EQ(Zorv_amagic_call(a, five, AMG_ADD, 0), nullptr);
    EXPECT_TRUE(calls.empty());
}

TEST_F(OverloadTest, AssignmentFormsAndIncrement) {
    auto plain = overload("Plain", {"+"});
    SV *a = object("Plain");
    SV *b = num(2);
    Zorv_amagic_call(a, b, AMG_ADD, AMGopt_ASSIGN);
    // Undef as the third operand, in place of true or false, tells the method that it stands in
    // for an assignment form.
    expect_call(plain["+"], {a, b, &ZV_sv_undef});

    // ++ through "+": the result is assigned to the operand.
    SV *var = Zorv_sv_2mortal(Zorv_newSVsv(a));
    results.push_back(num(42));
    // The undef operand passed in is replaced by &ZV_sv_yes, which counts as 1, so $var++ becomes
    // $var + 1. The call returns var itself, now holding 42 in place of its reference.
    EXPECT_EQ(Zorv_amagic_call(var, &ZV_sv_undef, AMG_INC, AMGopt_UNARY), var);
    expect_call(plain["+"], {var, &ZV_sv_yes, &ZV_sv_undef});
    EXPECT_FALSE(SvROK(var));
    EXPECT_EQ(iv(var), 42);

    // ++ through "+=" on a shared object copies it first (no "=": a plain copy).
    auto mut = overload("Mut", {"+="});
    SV *obj = object("Mut");
    // This second reference is what makes the object shared. Changing it in place would also
    // change what other sees.
    SV *other = Zorv_sv_2mortal(Zorv_newSVsv(obj));
    SV *before = SvRV(obj);
    Zorv_amagic_call(obj, &ZV_sv_undef, AMG_INC, AMGopt_UNARY);
    expect_call(mut["+="], {obj, &ZV_sv_yes, &ZV_sv_undef});
    EXPECT_NE(SvRV(obj), before);
    EXPECT_EQ(SvRV(other), before);
    // obj moved on to the copy, so the original fell from two references to the one in other.
    EXPECT_EQ(SvREFCNT(before), 1u);
    EXPECT_EQ(SvSTASH(SvRV(obj)), stash("Mut"));
    // Without this flag the copy would no longer be taken for an overloaded object, and its next
    // operator would be the built-in one.
    EXPECT_TRUE(SvOBJECT(SvRV(obj)) && (SvFLAGS(SvRV(obj)) & SVf_OVERLOAD));

    // Like Plain this class has "+", but its false fallback forbids using it for "+=", so the same
    // dispatch dies.
    overload("Strict", {"+"}, Zorv_newSVpvn("", 0));
    EXPECT_EQ(croak_text([](void *) {
                  Zorv_amagic_call(object("Strict"), Zorv_sv_2mortal(Zorv_newSViv(1)), AMG_ADD,
                                   AMGopt_ASSIGN);
              }),
              "Operation \"+=\": no method found,\n\tleft argument in overloaded package "
              "Strict,\n\tright argument has no overloaded magic");
}

TEST_F(OverloadTest, ComparisonsThroughThreeWayMethods) {
    auto subs = overload("Cmp", {"<=>", "cmp"});
    SV *a = object("Cmp");
    SV *b = num(1);
    const struct {
        int method;
        IV three_way;
        bool expect;
    } cases[] = {
        {AMG_LT, -1, true}, {AMG_LT, 0, false},  {AMG_EQ, 0, true},
        {AMG_EQ, 1, false}, {AMG_SLT, -1, true},
    };
    for (const auto &c : cases) {
        results.push_back(num(c.three_way));
        // The three-way result is compared with 0 by the requested operator: -1 makes "<" true, 0
        // makes it false, and 1 makes "==" false. The answer is one of the shared booleans, not
        // the SV the method returned.
        EXPECT_EQ(Zorv_amagic_call(a, b, c.method, 0), c.expect ? &ZV_sv_yes : &ZV_sv_no)
            << c.method << " " << c.three_way;
        expect_call(c.method == AMG_SLT ? subs["cmp"] : subs["<=>"], {a, b, &ZV_sv_no});
    }

    // With fallback true and no method the built-in operator runs.
    overload("Loose", {"+"}, Zorv_newSViv(1));
    EXPECT_EQ(Zorv_amagic_call(object("Loose"), b, AMG_LT, 0), nullptr);
    EXPECT_EQ(Zorv_amagic_call(a, b, AMG_CONCAT, 0), nullptr) << "concatenation of strings";
    EXPECT_TRUE(calls.empty());
}

TEST_F(OverloadTest, NomethodAndTheNoMethodMessages) {
    auto subs = overload("Catch", {"nomethod"});
    SV *a = object("Catch");
    SV *b = num(3);
    Zorv_amagic_call(a, b, AMG_MULT, 0);
    // The null skips the identity check for the name operand, whose text is compared through the
    // last argument instead.
    expect_call(subs["nomethod"], {a, b, &ZV_sv_no, nullptr}, "*");

    const struct {
        void (*f)(void *);
        const char *text;
    } cases[] = {
        // The left operand's table decides: the right one's nomethod is not asked.
        {[](void *) { Zorv_amagic_call(object("Num"), object("Catch"), AMG_MULT, 0); },
         "Operation \"*\": no method found,\n\tleft argument in overloaded package Num,\n\tright "
         "argument in overloaded package Catch"},
        {[](void *) {
             // Num does have "+", so without AMGopt_NO_RIGHT this would be dispatched with swapped
             // operands. The option keeps the right operand's table out of the search, though the
             // message still describes that operand.
             Zorv_amagic_call(Zorv_sv_2mortal(Zorv_newSViv(1)), object("Num"), AMG_ADD,
                              AMGopt_NO_RIGHT);
         },
         "Operation \"+\": no method found,\n\tleft argument has no overloaded magic,\n\tright "
         "argument in overloaded package Num"},
        {[](void *) { Zorv_amagic_call(object("Num"), &ZV_sv_undef, AMG_NEG, AMGopt_UNARY); },
         "Operation \"neg\": no method found, argument in overloaded package Num"},
    };
    // The lambdas above do not run until the loop, so Num can be defined here.
    overload("Num", {"+"});
    for (const auto &c : cases)
        EXPECT_EQ(croak_text(c.f), c.text);
}

TEST_F(OverloadTest, UnarySubstitutes) {
    auto subs = overload("Un", {"<", "-", "0+", "bool"});
    SV *x = object("Un");
    const U32 un = AMGopt_UNARY | AMGopt_NO_RIGHT;

    // abs: "<" against 0 decides, then 0 - x through "-" with the operands swapped.
    results = {&ZV_sv_yes, num(7)};
    EXPECT_EQ(iv(Zorv_amagic_call(x, &ZV_sv_undef, AMG_ABS, un)), 7);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].cv, subs["<"]);
    EXPECT_EQ(iv(calls[0].args[1]), 0);
    EXPECT_EQ(calls[1].cv, subs["-"]);
    EXPECT_EQ(calls[1].args[0], x);
    // The zero is created by the dispatcher, so it is checked by value and not by address.
    // Together, x, 0 and a true swap flag mean 0 - x.
    EXPECT_EQ(iv(calls[1].args[1]), 0);
    EXPECT_EQ(calls[1].args[2], &ZV_sv_yes);
    calls.clear();
    results = {&ZV_sv_no};
    EXPECT_EQ(Zorv_amagic_call(x, &ZV_sv_undef, AMG_ABS, un), x) << "not negative: itself";
    calls.clear();

    results = {num(-3)};
    Zorv_amagic_call(x, &ZV_sv_undef, AMG_NEG, un);
    ASSERT_EQ(calls.size(), 1u);
    // Negation takes the same route as abs, a subtraction from 0, but without asking "<" first.
    EXPECT_EQ(calls[0].cv, subs["-"]);
    EXPECT_EQ(calls[0].args[0], x);
    calls.clear();

    Zorv_amagic_call(x, &ZV_sv_undef, AMG_STRING, un);
    // The class has no string conversion, so the number conversion stands in, ahead of "bool",
    // which is also defined.
    expect_call(subs["0+"], {x, &ZV_sv_undef, &ZV_sv_no});
    results = {&ZV_sv_yes};
    // The answer of "bool" is inverted: true from the method gives &ZV_sv_no.
    EXPECT_EQ(Zorv_amagic_call(x, &ZV_sv_undef, AMG_NOT, un), &ZV_sv_no);
    expect_call(subs["bool"], {x, &ZV_sv_undef, &ZV_sv_no});

    EXPECT_EQ(Zorv_amagic_call(x, &ZV_sv_undef, AMG_TO_SV, un), x);
    EXPECT_EQ(Zorv_amagic_call(x, &ZV_sv_undef, AMG_ITER, un), nullptr);
    SV *copy = Zorv_amagic_call(x, &ZV_sv_undef, AMG_COPY, un);
    // Without a copy constructor the object is duplicated directly. What comes back is the new
    // object itself, not a reference to it, and the caller owns one count.
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, SvRV(x));
    EXPECT_EQ(SvSTASH(copy), stash("Un"));
    SvREFCNT_dec(copy);
    EXPECT_TRUE(calls.empty());
}

TEST_F(OverloadTest, CopyConstructorMustReturnAReference) {
    CV *copier = overload("Cp", {"="})["="];
    SV *x = object("Cp");
    SV *fresh = Zorv_newSV_type(SVt_PVMG);
    results = {Zorv_sv_2mortal(Zorv_newRV_noinc(fresh))};
    SV *copy = Zorv_amagic_call(x, &ZV_sv_undef, AMG_COPY, AMGopt_UNARY | AMGopt_NO_RIGHT);
    EXPECT_EQ(copy, fresh);
    // The mortal reference returned by the method holds the other count. Without one of its own,
    // the caller's copy would die when temporaries are freed.
    EXPECT_EQ(SvREFCNT(fresh), 2u) << "one for the caller";
    SvREFCNT_dec(copy);
    expect_call(copier, {x, &ZV_sv_undef, &ZV_sv_no});

    EXPECT_EQ(croak_text([](void *) {
                  results = {Zorv_sv_2mortal(Zorv_newSViv(1))};
                  Zorv_amagic_call(object("Cp"), &ZV_sv_undef, AMG_COPY,
                                   AMGopt_UNARY | AMGopt_NO_RIGHT);
              }),
              "Copy method did not return a reference");
}

TEST_F(OverloadTest, ReleasingAnObjectCallsOnlyARealDestroy) {
    def_sub("Empty::DESTROY", Body::empty);
    def_sub("Const::DESTROY", Body::constant);
    for (const char *cls : {"Quiet", "Empty", "Const"}) {
        // The object now has two holders, the mortal reference from object() and this one. Freeing
        // the temporaries drops the first, so the decrement below is the one that releases it.
        SV *ref = Zorv_newRV_noinc(SvREFCNT_inc(SvRV(object(cls))));
        const IV objects = ZV_sv_objcount;
        SV *referent = SvRV(ref);
        Zorv_free_tmps();
        SvREFCNT_dec(ref);
        // Calling a DESTROY that has no effect can be skipped, but the object must still be freed
        // and taken off the object count.
        EXPECT_TRUE(SvIS_FREED(referent)) << cls;
        EXPECT_EQ(ZV_sv_objcount, objects - 1) << cls;
    }

    // A DESTROY with a body is called through the call-in interface.
    ChildResult r = run_in_child(
        [](void *) {
            def_sub("Loud::DESTROY");
            // The extra reference is taken and dropped at once, so the mortal one remains and the
            // object is released when the temporaries are freed on the next line.
            SvREFCNT_dec(SvREFCNT_inc(object("Loud")));
            Zorv_free_tmps();
        },
        nullptr);
    // Only native subs run yet, so the call dies inside DESTROY; that die is caught
    // and does not interrupt the release.
    EXPECT_EQ(r.status, 0) << r.err;
}

} // namespace
