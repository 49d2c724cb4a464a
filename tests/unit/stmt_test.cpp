// Statement ops, block scopes and packages; print, say and line input; die and warn.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "pp_run.h"

namespace {

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The empty file stays in place so that callers can reopen it by name; they add the path to paths_
// for TearDown to unlink.
std::string temp_path() {
    char path[] = "/tmp/zorv_stmt_XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    return path;
}

class StmtTest : public PpTest {
  protected:
    void SetUp() override {
        PpTest::SetUp();
        Zorv_lex_start(nullptr, nullptr, 0);
        filegv_ = Zorv_gv_fetchfile("t.zv");
        // The compilation holds its own reference to the glob, which TearDown gives back while the
        // interpreter still exists.
        CopFILEGV(&ZV_compiling) = (GV *)SvREFCNT_inc((SV *)filegv_);
        CopLINE(&ZV_compiling) = 7;
    }
    void TearDown() override {
        for (const std::string &p : paths_)
            unlink(p.c_str());
        SvREFCNT_dec((SV *)CopFILEGV(&ZV_compiling));
        CopFILEGV(&ZV_compiling) = nullptr;
        CopLINE(&ZV_compiling) = 0;
        PpTest::TearDown();
    }

    // A handle glob whose output goes to a new file.
    GV *out_handle(const char *name, std::string *path) {
        *path = temp_path();
        paths_.push_back(*path);
        GV *gv = Zorv_gv_fetchpvn_flags(name, strlen(name), GV_ADD, SVt_PVIO);
        IO *io = GvIOp(Zorv_gv_add_by_type(gv, SVt_PVIO));
        IoOFP(io) = ZorvIO_open(path->c_str(), "w");
        IoTYPE(io) = '>';
        return gv;
    }
    // A handle glob reading the given text.
    GV *in_handle(const char *name, const std::string &text) {
        const std::string path = temp_path();
        paths_.push_back(path);
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the handle below opens it.
        std::ofstream(path) << text;
        GV *gv = Zorv_gv_fetchpvn_flags(name, strlen(name), GV_ADD, SVt_PVIO);
        IO *io = GvIOp(Zorv_gv_add_by_type(gv, SVt_PVIO));
        IoIFP(io) = ZorvIO_open(path.c_str(), "r");
        IoTYPE(io) = '<';
        return gv;
    }
    // The two helpers above fill one slot each, so each handle is closed once. Both slots are then
    // cleared so that no closed handle is left in the glob.
    static void close_handle(GV *gv) {
        IO *io = GvIOp(gv);
        if (IoOFP(io))
            Zorv_ZorvIO_close(IoOFP(io));
        if (IoIFP(io))
            Zorv_ZorvIO_close(IoIFP(io));
        IoOFP(io) = IoIFP(io) = nullptr;
    }

    // print or say to gv of the given strings, as the statement of a program.
    static OP *print_program(I32 type, GV *gv, const std::vector<std::string> &items) {
        // The glob goes first in the list, and OPf_STACKED tells the op that its handle comes
        // before the items.
        OP *list = Zorv_newLISTOP(OP_LIST, 0, Zorv_newGVOP(OP_GV, 0, gv), nullptr);
        for (const std::string &s : items)
            list = Zorv_append_elem(OP_LIST, list, strconst(s.c_str()));
        return Zorv_newSTATEOP(0, nullptr, Zorv_convert(type, OPf_STACKED, list));
    }
    // Zorv_newPROG leaves the finished program in ZV_main_root and ZV_main_start. After the run
    // the stack is emptied and the tree freed and cleared, so that one test can run several
    // programs in turn.
    static void run_program(OP *seq) {
        Zorv_newPROG(seq);
        ZV_op = ZV_main_start;
        ZV_runops();
        ZV_stack_sp = ZV_stack_base;
        Zorv_op_free(ZV_main_root);
        ZV_main_root = nullptr;
    }

    GV *filegv_ = nullptr;
    std::vector<std::string> paths_;
};

} // namespace

TEST_F(StmtTest, StatementOpRecordsWhereAndUnderWhatItRuns) {
    ZV_hints = HINT_STRICT_REFS;
    ZV_parser->statement_line = 3;
    const char bits[] = {0x55};
    ZV_compiling.cop_warnings = Zorv_new_warnings_bitfield(WARNINGS_STD, bits, 1);
    OP *seq = Zorv_newSTATEOP(0, nullptr, strconst("x"));
    ASSERT_EQ(seq->op_type, OP_LINESEQ);
    COP *cop = (COP *)cLISTOPx(seq)->op_first;
    ASSERT_EQ(cop->op_type, OP_NEXTSTATE);
    EXPECT_EQ(cop->op_sibling->op_type, OP_CONST);
    EXPECT_EQ(cop->cop_line, 3u);
    EXPECT_EQ(ZV_parser->statement_line, 0xFFFFFFFFu);
    EXPECT_EQ(cop->cop_hints, (U32)HINT_STRICT_REFS);
    EXPECT_EQ(CopHINTS(&ZV_compiling), (U32)HINT_STRICT_REFS);
    EXPECT_EQ(cop->cop_stash, ZV_curstash);
    EXPECT_EQ(cop->cop_filegv, filegv_);
    // The warnings are the statement's own copy.
    ASSERT_NE(cop->cop_warnings, ZV_compiling.cop_warnings);
    EXPECT_EQ(cop->cop_warnings->wb_len, 1u);
    EXPECT_EQ(cop->cop_warnings->wb_bits[0], 0x55);

    // Without a statement line the current line counts; a sentinel is shared.
    Zorv_safesysfree(ZV_compiling.cop_warnings);
    // The bitfield just freed belonged to the compilation. The first statement has its own copy,
    // so it is not left with a dangling pointer.
    ZV_compiling.cop_warnings = WARNINGS_ALL;
    seq = Zorv_append_list(OP_LINESEQ, seq, Zorv_newSTATEOP(OPf_SPECIAL, nullptr, nullptr));
    COP *second = (COP *)cLISTOPx(seq)->op_last;
    EXPECT_EQ(second->cop_line, 7u);
    EXPECT_EQ(second->cop_warnings, WARNINGS_ALL);
    EXPECT_EQ(second->op_type, OP_NULL); // OPf_SPECIAL nulls it at once
    // A nulled op keeps its former type in op_targ.
    EXPECT_EQ(second->op_targ, (PADOFFSET)OP_NEXTSTATE);
    ZV_compiling.cop_warnings = WARNINGS_STD;
    Zorv_op_free(seq);
}

TEST_F(StmtTest, BlockRestoresHintsAndWarningsAndPassesItsScopeOutward) {
    ZV_hints = HINT_INTEGER;
    // The returned floor is the savestack position that Zorv_block_end unwinds to, which brings
    // back the outer hints and warnings.
    const int floor = Zorv_block_start(1);
    ZV_hints |= HINT_STRICT_REFS;
    ZV_compiling.cop_warnings = Zorv_new_warnings_bitfield(ZV_compiling.cop_warnings, "\x01", 1);
    OP *seq = Zorv_newSTATEOP(0, nullptr, strconst("a"));
    // A second statement of a sequence needs a scope (the grammar says so).
    ZV_hints |= HINT_BLOCK_SCOPE;
    seq = Zorv_append_list(OP_LINESEQ, seq, Zorv_newSTATEOP(0, nullptr, strconst("b")));
    OP *block = Zorv_block_end(floor, seq);
    // HINT_STRICT_REFS, set inside, is gone, but HINT_BLOCK_SCOPE is passed on to the enclosing
    // block. The next check shows that the copy of the hints in ZV_compiling does not carry that
    // flag.
    EXPECT_EQ(ZV_hints, (U32)(HINT_INTEGER | HINT_BLOCK_SCOPE));
    EXPECT_EQ(CopHINTS(&ZV_compiling), (U32)HINT_INTEGER);
    EXPECT_EQ(ZV_compiling.cop_warnings, WARNINGS_STD);
    EXPECT_EQ(ZV_savestack_ix, floor);
    EXPECT_TRUE(block->op_flags & OPf_PARENS);
    // A block that needs its own scope gets a full enter and leave pair; the simpler block further
    // down gets a plain scope op.
    OP *leave = Zorv_scope(block);
    EXPECT_EQ(leave->op_type, OP_LEAVE);
    EXPECT_EQ(cLISTOPx(leave)->op_first->op_type, OP_ENTER);
    Zorv_op_free(leave);

    // One plain statement: a scope op whose statement op is nulled.
    ZV_hints = 0;
    const int floor2 = Zorv_block_start(1);
    OP *one = Zorv_block_end(floor2, Zorv_newSTATEOP(0, nullptr, strconst("c")));
    EXPECT_EQ(ZV_hints, 0u);
    OP *scope = Zorv_scope(one);
    EXPECT_EQ(scope->op_type, OP_SCOPE);
    EXPECT_EQ(cLISTOPx(scope)->op_first->op_type, OP_NULL);
    Zorv_op_free(scope);
}

TEST_F(StmtTest, PackageLastsToTheEndOfTheBlockAndVersionIgnoresStrict) {
    const int floor = Zorv_block_start(1);
    ZV_parser->statement_line = 5;
    // Set to zero beforehand so that the change to EXPECT_STATEMENT made by the package statement
    // can be seen.
    ZV_parser->expect = 0;
    Zorv_package(strconst("Foo"));
    EXPECT_STREQ(HvNAME_get(ZV_curstash), "Foo");
    EXPECT_EQ(str(ZV_curstname), "Foo");
    // The package has to be undone at the end of the block, so the block is marked as needing a
    // scope.
    EXPECT_TRUE(ZV_hints & HINT_BLOCK_SCOPE);
    EXPECT_EQ(ZV_parser->statement_line, 0xFFFFFFFFu);
    EXPECT_EQ(ZV_parser->expect, EXPECT_STATEMENT);
    // Strict variables are on while the version is assigned, and the next check shows that the
    // setting is still on afterwards.
    ZV_hints |= HINT_STRICT_VARS;
    Zorv_package_version(strconst("1.5"));
    EXPECT_TRUE(ZV_hints & HINT_STRICT_VARS);
    // Ending the block restores the package: ZV_curstash goes from Foo back to ZV_defstash.
    Zorv_op_free(Zorv_block_end(floor, nullptr));
    EXPECT_EQ(ZV_curstash, ZV_defstash);
    EXPECT_EQ(str(ZV_curstname), "main");
    // Without GV_ADD the lookup creates nothing, so finding the glob shows that the version
    // statement made it.
    GV *ver = Zorv_gv_fetchpvn_flags("Foo::VERSION", 12, 0, SVt_PV);
    ASSERT_NE(ver, nullptr);
    EXPECT_EQ(str(GvSV_(ver)), "1.5");
}

TEST_F(StmtTest, PrintWritesItemsWithSeparatorsAndSayEndsTheLine) {
    std::string path;
    GV *out = out_handle("OUT", &path);
    // Neither separator is set yet, so the items run together as "ab42" and a newline.
    run_program(print_program(OP_PRINT, out, {"a", "b", "42", "\n"}));
    ZV_ofsgv = Zorv_gv_fetchpvn_flags(",", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
    // $, between items and $\ after them; say writes a newline in place of $\.
    Zorv_sv_setpvn(GvSVn(ZV_ofsgv), "-", 1);
    ZV_ors_sv = Zorv_newSVpvn("!", 1);
    run_program(print_program(OP_PRINT, out, {"a", "b"}));
    run_program(print_program(OP_SAY, out, {"a", "b"}));
    SvREFCNT_dec(ZV_ors_sv);
    ZV_ors_sv = nullptr;
    ZV_ofsgv = nullptr;
    // Closing writes out what is still buffered, so it has to come before the file is read back.
    // The three programs contributed "ab42\n", "a-b!" and "a-b\n".
    close_handle(out);
    EXPECT_EQ(slurp(path), "ab42\na-b!a-b\n");
}

TEST_F(StmtTest, PrintToAnUnusableHandleFailsWithEbadf) {
    // IN has just an input side, while NONE is a glob without any opened handle, so the same errno
    // comes with two different warnings.
    GV *in = in_handle("IN", "text\n");
    GV *none = Zorv_gv_fetchpvn_flags("NONE", 4, GV_ADD, SVt_PV);
    ZV_dowarn = G_WARN_ON;
    StderrCapture capture;
    for (GV *gv : {in, none}) {
        OP *pr = op(OP_PRINT, OPf_STACKED | OPf_WANT_SCALAR);
        // Cleared on each round so that EBADF from the first handle cannot pass for the second
        // one's.
        errno = 0;
        SV *r = run1(pr, {(SV *)gv, pv("x")}, 1);
        EXPECT_EQ(r, &ZV_sv_undef);
        EXPECT_EQ(errno, EBADF);
    }
    const std::string err = capture.take();
    EXPECT_NE(err.find("Filehandle IN opened only for input"), std::string::npos) << err;
    EXPECT_NE(err.find("print() on unopened filehandle NONE"), std::string::npos) << err;
    close_handle(in);
}

TEST_F(StmtTest, ReadlineReadsLinesCountsThemAndEndsWithUndef) {
    GV *in = in_handle("IN", "one\ntwo\nthree\n");
    OP *scalar_rl = op(OP_READLINE, OPf_WANT_SCALAR);
    EXPECT_EQ(str(run1(scalar_rl, {(SV *)in})), "one\n");
    EXPECT_EQ(IoLINES(GvIOp(in)), 1);
    OP *list_rl = op(OP_READLINE, OPf_WANT_LIST);
    // List context reads the rest of the input in one call, which takes the line count from 1 to
    // 3.
    EXPECT_EQ(strs(run(list_rl, {(SV *)in})), (std::vector<std::string>{"two\n", "three\n"}));
    EXPECT_EQ(IoLINES(GvIOp(in)), 3);
    // At the end of input scalar context gives undef, while list context gives no values at all.
    EXPECT_EQ(str(run1(scalar_rl, {(SV *)in})), "<undef>");
    EXPECT_TRUE(run(list_rl, {(SV *)in}).empty());
    // rcatline keeps its text at the end of input; a reference to the glob reads too.
    close_handle(in);
}

TEST_F(StmtTest, UndefinedSeparatorReadsAnEmptyFileAsOneEmptyString) {
    GV *in = in_handle("EMPTY", "");
    SV *old_rs = ZV_rs;
    // An undefined separator makes one read take the whole file. For an empty file the first read
    // gives "" and the second gives undef, so a loop over the input still ends.
    ZV_rs = Zorv_newSV(0);
    OP *rl = op(OP_READLINE, OPf_WANT_SCALAR);
    // Passes a reference to the glob in place of the glob itself, which readline accepts too.
    SV *ref = Zorv_sv_2mortal(Zorv_newRV((SV *)in));
    EXPECT_EQ(str(run1(rl, {ref})), "");
    EXPECT_EQ(str(run1(rl, {ref})), "<undef>");
    SvREFCNT_dec(ZV_rs);
    ZV_rs = old_rs;
    close_handle(in);
}

namespace {

// A program of one die or warn statement at line 4 of t.zv, run in a child.
struct DieCase {
    I32 type;
    std::vector<const char *> args;
    const char *errsv; // $@ before, or null
};

// Builds and runs the statement in the child. A die leaves through the interpreter's exit with
// 255, while a warn returns from ZV_runops, so "went on" and status 3 tell the two apart.
void run_die_program(void *arg) {
    const DieCase *c = (const DieCase *)arg;
    if (c->errsv)
        Zorv_sv_setpv(GvSVn(ZV_errgv), c->errsv);
    // Must be set before the statement is built, because the statement op copies the line at that
    // moment.
    CopLINE(&ZV_compiling) = 4;
    OP *list = Zorv_newLISTOP(OP_LIST, 0, nullptr, nullptr);
    for (const char *a : c->args)
        list = Zorv_append_elem(OP_LIST, list, Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpv(a, 0)));
    OP *seq = Zorv_newSTATEOP(0, nullptr, Zorv_convert(c->type, 0, list));
    Zorv_newPROG(seq);
    ZV_op = ZV_main_start;
    ZV_runops();
    Zorv_ZorvIO_write(Zorv_ZorvIO_stderr(), "went on\n", 8);
    _exit(3);
}

} // namespace

TEST_F(StmtTest, DieOutsideAnEvalPrintsTheMessageAndExits) {
    // Made before the children start, so that run_die_program has a $@ to fill.
    ZV_errgv = Zorv_gv_fetchpvn_flags("@", 1, GV_ADD, SVt_PV);
    // A message ending in a newline is printed as it is; otherwise the place is added. Several
    // arguments are joined. With an empty message an earlier $@ is used, marked as propagated by
    // die and as caught by warn, and with no $@ a stock text stands in.
    struct {
        DieCase c;
        const char *err;
        int status;
    } cases[] = {
        {{OP_DIE, {"x\n"}, nullptr}, "x\n", 255},
        {{OP_DIE, {"x"}, nullptr}, "x at t.zv line 4.\n", 255},
        {{OP_DIE, {"a", "b"}, nullptr}, "ab at t.zv line 4.\n", 255},
        {{OP_DIE, {}, nullptr}, "Died at t.zv line 4.\n", 255},
        {{OP_DIE, {""}, "old\n"}, "old\n\t...propagated at t.zv line 4.\n", 255},
        {{OP_WARN, {"w"}, nullptr}, "w at t.zv line 4.\nwent on\n", 3},
        {{OP_WARN, {}, nullptr}, "Warning: something's wrong at t.zv line 4.\nwent on\n", 3},
        {{OP_WARN, {}, "e"}, "e\t...caught at t.zv line 4.\nwent on\n", 3},
    };
    for (auto &tc : cases) {
        ChildResult r = run_in_child(run_die_program, &tc.c);
        EXPECT_EQ(r.err, tc.err);
        EXPECT_EQ(r.status, tc.status) << tc.err;
    }
}

namespace {

// PRINT of a tied handle: records its items after the object and $\ as it saw them.
std::string g_printed;
// With the mark at offset 0 and an object plus two items on the stack, ax is 1 and items is 3, so
// the loop reads slots 2 and 3 and skips the object in slot 1.
void xs_tied_print(CV *) {
    const I32 ax = pop_mark() + 1;
    const I32 items = (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1;
    g_printed.clear();
    for (I32 i = 1; i < items; i++)
        g_printed += PpTest::str(ZV_stack_base[ax + i]);
    g_printed += "|" + (ZV_ors_sv ? PpTest::str(ZV_ors_sv) : std::string("<none>"));
    // The single return value takes the object's slot, and the stack pointer is moved down to it.
    ZV_stack_base[ax] = Zorv_sv_2mortal(Zorv_newSVpv("printed", 0));
    ZV_stack_sp = ZV_stack_base + ax;
}

} // namespace

TEST_F(StmtTest, TiedHandleHearsPrintAndSayThroughItsObject) {
    CV *cv = Zorv_newXS("TieOut::PRINT", xs_tied_print, "stmt_test");
    GV *gv = Zorv_gv_fetchpvn_flags("TIED", 4, GV_ADD, SVt_PVIO);
    IO *io = GvIOp(Zorv_gv_add_by_type(gv, SVt_PVIO));
    SV *obj = Zorv_newRV_noinc(Zorv_newSV(0));
    Zorv_sv_bless(obj, Zorv_gv_stashpvn("TieOut", 6, GV_ADD));
    // The tie is attached to the IO inside the glob. The magic keeps its own reference to the
    // object, so the test's reference can be dropped next.
    Zorv_sv_magic((SV *)io, obj, ZORV_MAGIC_tiedscalar, nullptr, 0);
    SvREFCNT_dec(obj);
    // The default handle is not on the stack: the items move up for the object.
    GV *old_defout = ZV_defoutgv;
    ZV_defoutgv = gv;
    // Without OPf_STACKED the op prints to ZV_defoutgv, so just the two items are passed.
    EXPECT_EQ(str(run1(op(OP_PRINT, OPf_WANT_SCALAR), {pv("a"), pv("b")}, 1)), "printed");
    EXPECT_EQ(g_printed, "ab|<none>");
    ZV_defoutgv = old_defout;
    // Here the handle is on the stack, in the slot before the item, as OPf_STACKED says.
    EXPECT_EQ(str(run1(op(OP_SAY, OPf_STACKED | OPf_WANT_SCALAR), {(SV *)gv, pv("c")}, 1)),
              "printed");
    EXPECT_EQ(g_printed, "c|\n");
    EXPECT_EQ(ZV_ors_sv, nullptr); // say's "\n" lasts for the call only
    Zorv_sv_unmagic((SV *)io, ZORV_MAGIC_tiedscalar);
    (void)cv;
}
