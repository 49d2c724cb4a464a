// Source filters, the -e reader, byte-order marks and UTF-16 program text.
#include <string>
#include <vector>

#include "lexer_fixture.h"

namespace {

using FilterTest = LexerTest;

// The filter callbacks receive only an index, a buffer and a length, so they share state with the
// tests through these globals. Removals are logged here in the order they happen.
std::string g_log;
std::vector<std::string> g_lines; // what the innermost filter hands out
// Index of the next entry of g_lines to serve. It equals the size of g_lines once the source is
// exhausted, so a test that replaces g_lines relies on SetUp having set it to 0.
size_t g_next_line;
I32 g_seen_maxlen;

// The innermost filter: serves g_lines, removes itself at their end.
I32 source_filter(I32 idx, SV *buf, I32 maxlen) {
    (void)idx;
    g_seen_maxlen = maxlen;
    if (g_next_line == g_lines.size()) {
        g_log += "-source ";
        // The oldest filter sits last in the array, and only the last can be removed, so the
        // source has to go before the filters that read from it.
        Zorv_filter_del(source_filter);
        return 0;
    }
    const std::string &l = g_lines[g_next_line++];
    Zorv_sv_catpvn_flags(buf, l.data(), l.size(), 0);
    return 1;
}

// Upper-cases what the filter behind it gives.
I32 upper_filter(I32 idx, SV *buf, I32 maxlen) {
    // A read appends to buf, so the old length marks where the new text starts.
    const STRLEN old = SvCUR(buf);
    // A higher index means an older filter, so idx + 1 is the next one towards the source.
    const I32 status = Zorv_filter_read(idx + 1, buf, maxlen);
    if (status <= 0) {
        g_log += "-upper ";
        // By now the nested read has returned and the source has removed itself, which makes this
        // filter the last and so removable.
        Zorv_filter_del(upper_filter);
        return status;
    }
    // Starting at old leaves alone what the caller already had in buf. The unsigned char cast
    // keeps bytes above 0x7F from reaching toupper as negative values.
    for (STRLEN i = old; i < SvCUR(buf); i++)
        SvPVX(buf)[i] = (char)toupper((unsigned char)SvPVX(buf)[i]);
    return status;
}

// Marks each line it passes on; it reads through index idx + 1 only.
I32 mark_filter(I32 idx, SV *buf, I32 maxlen) {
    const I32 status = Zorv_filter_read(idx + 1, buf, maxlen);
    if (status <= 0) {
        g_log += "-mark ";
        Zorv_filter_del(mark_filter);
        return status;
    }
    // The mark goes in after the nested read, hence behind the newline: "a\n" becomes "a\n#".
    Zorv_sv_catpvn_flags(buf, "#", 1, 0);
    return status;
}

// Resets the shared globals before each test and offers a loop that reads a whole chain dry.
class FilterChainTest : public FilterTest {
  protected:
    void SetUp() override {
        FilterTest::SetUp();
        g_log.clear();
        g_lines = {"a\n", "b\n"};
        g_next_line = 0;
        // No read here asks for -99, so the value shows that the source has not been called yet.
        g_seen_maxlen = -99;
    }
    // Everything the chain delivers, a line per read, as "line|line|...".
    static std::string drain() {
        std::string out;
        SV *buf = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
        // The bound ends the loop even if a chain keeps reporting data.
        for (int guard = 0; guard < 10; guard++) {
            // Reads append, so without this reset the second piece would be "A\n#B\n#" instead of
            // "B\n#".
            SvCUR(buf) = 0;
            if (Zorv_filter_read(0, buf, 0) <= 0)
                break;
            out.append(SvPVX(buf), SvCUR(buf));
            out += '|';
        }
        return out;
    }
};

// A read at index 0 enters mark_filter, which calls upper_filter at 1, which calls source_filter
// at 2. Text is changed on the way back: "a\n", then "A\n", then "A\n#". At the end the same
// unwinding removes the source first and the mark last.
TEST_F(FilterChainTest, NewestFilterRunsFirstAndOldestGoesFirst) {
    start("1;");
    Zorv_filter_add(source_filter, nullptr);
    SV *data = Zorv_newSVpvn("kept", 4);
    // The caller's own value comes back, turned into an IO value that carries the filter.
    EXPECT_EQ(Zorv_filter_add(upper_filter, data), data);
    Zorv_filter_add(mark_filter, nullptr);
    ASSERT_EQ(AvFILLp(ZV_parser->filters), 2);
    EXPECT_EQ(SvTYPE(data), SVt_PVIO);
    EXPECT_TRUE(IoFLAGS(data) & IOf_DIR_UNOWNED);
    EXPECT_EQ(std::string(SvPVX(data), SvCUR(data)), "kept") << "the data value's string stays";

    EXPECT_EQ(drain(), "A\n#|B\n#|");
    EXPECT_EQ(g_log, "-source -upper -mark ");
    // AvFILLp is the highest index, so -1 means an empty array, as 2 above means three filters.
    EXPECT_EQ(AvFILLp(ZV_parser->filters), -1);
}

TEST_F(FilterChainTest, RemovedFilterIsSkipped) {
    start("1;");
    Zorv_filter_add(source_filter, nullptr);
    Zorv_filter_add(upper_filter, nullptr);
    Zorv_filter_add(mark_filter, nullptr);
    // Slot 1 is upper_filter, between mark_filter at 0 and source_filter at 2. The slot stays in
    // place, so the read at idx + 1 has to pass over it, and "x" arrives in lower case.
    Zorv_av_store(ZV_parser->filters, 1, &ZV_sv_undef);
    g_lines = {"x\n"};
    SV *buf = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    EXPECT_EQ(Zorv_filter_read(0, buf, 0), 1);
    EXPECT_EQ(std::string(SvPVX(buf), SvCUR(buf)), "x\n#");
}

TEST_F(FilterChainTest, OnlyTheLastFilterCanBeRemoved) {
    start("1;");
    Zorv_filter_add(source_filter, nullptr);
    Zorv_filter_add(upper_filter, nullptr);
    // The refused removal ends the process with status 255, so it runs in a child. source_filter
    // is last in the array here, not upper_filter.
    ChildResult r = run_in_child([](void *) { Zorv_filter_del(upper_filter); }, nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(first_message(r), "filter_del can only delete in reverse order (currently).\n");
    Zorv_av_store(ZV_parser->filters, 1, &ZV_sv_undef);
    r = run_in_child([](void *) { Zorv_filter_del(upper_filter); }, nullptr);
    EXPECT_EQ(first_message(r), "filter_del can only delete in reverse order (currently).\n")
        << "a removed filter matches no function";
}

TEST_F(FilterChainTest, ReadsWithoutAParserOrASource) {
    SV *buf = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    // No parser exists before start, so reading reports -1 and adding gives back null.
    EXPECT_EQ(Zorv_filter_read(0, buf, 0), -1);
    EXPECT_EQ(Zorv_filter_add(source_filter, nullptr), nullptr);
    Zorv_filter_del(source_filter); // nothing to remove: no effect

    start("1;");
    EXPECT_EQ(Zorv_filter_read(0, buf, 0), -1) << "past the filters, no source handle";
    Zorv_filter_add(source_filter, nullptr);
    EXPECT_EQ(Zorv_filter_read(0, buf, -5), 1);
    EXPECT_EQ(g_seen_maxlen, I32_MAX) << "a negative length asks for a block";
}

// No filter is added, so index 0 is already past the chain and reads go straight to the handle.
// The result is the buffer's whole length, not the bytes read: "<" plus 3 bytes gives 4, plus
// "defgh\n" gives 10, plus "ij" gives 12. At the end it is 0 and the buffer keeps its text.
TEST_F(FilterChainTest, BlockReadsFromTheSource) {
    StdinFrom in("abcdefgh\nij");
    start((SV *)nullptr, Zorv_ZorvIO_stdin());
    SV *buf = Zorv_sv_2mortal(Zorv_newSVpvn("<", 1));
    EXPECT_EQ(Zorv_filter_read(0, buf, 3), 4);
    EXPECT_EQ(Zorv_filter_read(0, buf, 0), 10) << "a line is appended";
    EXPECT_EQ(std::string(SvPVX(buf), SvCUR(buf)), "<abcdefgh\n");
    EXPECT_EQ(Zorv_filter_read(0, buf, 100), 12);
    EXPECT_EQ(Zorv_filter_read(0, buf, 100), 0);
    EXPECT_EQ(Zorv_filter_read(0, buf, 0), 0);
    EXPECT_EQ(std::string(SvPVX(buf), SvCUR(buf)), "<abcdefgh\nij");
}

TEST_F(FilterTest, ScriptLinesComeThroughTheFilter) {
    ZV_e_script = Zorv_newSVpvn("print 1\nprint 2\n", 16);
    StdinFrom devnull("");
    parser *p = start((SV *)nullptr, Zorv_ZorvIO_stdin());
    Zorv_filter_add(read_e_script, nullptr);
    std::vector<std::string> got;
    for (int i = 0; i < 3; i++) {
        // Puts the scan position at the end, so the line counts as used up and the next chunk
        // replaces it. The third chunk is the ";" the lexer supplies when input runs out.
        p->bufptr = p->buf_end;
        ASSERT_TRUE(Zorv_lex_next_chunk(0));
        got.push_back(buffer(p));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"print 1\n", "print 2\n", ";"}));
    EXPECT_EQ(AvFILLp(p->filters), -1) << "the reader removed itself";
    EXPECT_EQ(SvCUR(ZV_e_script), 0u);
}

// ---- program files ----

struct BomCase {
    const char *name;
    std::string bytes;
    std::vector<std::string> lines; // as the lexer reads them, in UTF-8
    // Whether the mark test is expected to leave a filter installed.
    bool filtered;
};

// Writes UTF-16 code units low byte first, so U+00E9 becomes E9 00. A character beyond U+FFFF is
// already two units in s: U+1F600 gives 3D D8 00 DE.
std::string le16(const std::u16string &s) {
    std::string out;
    for (char16_t c : s) {
        out += (char)(c & 0xFF);
        out += (char)(c >> 8);
    }
    return out;
}

// The same with the high byte first: "A" becomes 00 41.
std::string be16(const std::u16string &s) {
    std::string out;
    for (char16_t c : s) {
        out += (char)(c >> 8);
        out += (char)(c & 0xFF);
    }
    return out;
}

// Reads a program file as the tokenizer does: first line, then the mark test.
std::vector<std::string> read_program(parser *p, bool *filtered) {
    std::vector<std::string> lines;
    p->bufptr = p->buf_end;
    if (!Zorv_lex_next_chunk(0))
        return lines;
    // Returns where the text starts after any mark, and may install the UTF-16 filter. Only the
    // first line needs this; later ones start at bufptr.
    char *s = S_skip_bom(p->bufptr);
    *filtered = AvFILLp(p->filters) >= 0;
    for (int guard = 0; guard < 20; guard++) {
        lines.emplace_back(s, p->buf_end);
        // The lexer's closing ";" ends the list, so a program line holding just ";" would end it
        // too.
        if (lines.back() == ";")
            break;
        p->bufptr = p->buf_end;
        if (!Zorv_lex_next_chunk(0))
            break;
        s = p->bufptr;
    }
    return lines;
}

TEST_F(FilterTest, ByteOrderMarksAndUtf16Programs) {
    // In little-endian text a raw line read stops at the 0A of a newline, and its 00 comes with
    // the next read, so the filter has to join the two. The last two cases carry no mark and are
    // still recognized.
    const BomCase cases[] = {
        {"plain", "a\nb\n", {"a\n", "b\n", ";"}, false},
        {"utf-8 mark",
         "\xEF\xBB\xBF"
         "a\n",
         {"a\n", ";"},
         false},
        {"mark only", "\xFF\xFE", {"", ";"}, false},
        {"utf-16le mark",
         "\xFF\xFE" + le16(u"a\n\u00e9\n\U0001F600\n"),
         {"a\n", "\xC3\xA9\n", "\xF0\x9F\x98\x80\n", ";"},
         true},
        {"utf-16be mark", "\xFE\xFF" + be16(u"x=1;\ny\n"), {"x=1;\n", "y\n", ";"}, true},
        {"utf-16be", be16(u"AB\nc"), {"AB\n", "c", ";"}, true},
        {"utf-16le", le16(u"AB\n"), {"AB\n", ";"}, true},
    };
    for (const BomCase &c : cases) {
        StdinFrom in(c.bytes);
        parser *p = start((SV *)nullptr, Zorv_ZorvIO_stdin());
        bool filtered = false;
        EXPECT_EQ(read_program(p, &filtered), c.lines) << c.name;
        EXPECT_EQ(filtered, c.filtered) << c.name;
        if (c.filtered) {
            EXPECT_TRUE(SvUTF8(p->linestr)) << c.name;
        }
        end();
    }
}

TEST_F(FilterTest, Utf32ProgramsAreRefused) {
    struct Case {
        // The length 8 is given explicitly because the literals contain zero bytes. The first case
        // begins with FF FE just like a UTF-16LE mark; the two zeros after it make the difference.
        std::string bytes;
        const char *err;
    } cases[] = {
        {std::string("\xFF\xFE\0\0a\0\0\0", 8), "Unsupported script encoding UTF-32LE.\n"},
        {std::string("\0\0\xFE\xFF\0\0\0a", 8), "Unsupported script encoding UTF-32BE.\n"},
    };
    for (const Case &c : cases) {
        StdinFrom in(c.bytes);
        parser *p = start((SV *)nullptr, Zorv_ZorvIO_stdin());
        p->bufptr = p->buf_end;
        // A line read stops at the first newline byte; these have none.
        ASSERT_TRUE(Zorv_lex_next_chunk(0));
        ChildResult r = run_in_child([](void *) { S_skip_bom(ZV_parser->bufptr); }, nullptr);
        EXPECT_EQ(first_message(r), c.err);
        end();
    }
}

// Hands out one byte of g_raw per call, whatever the length asked for.
std::string g_raw;
size_t g_raw_pos;
// At its end it returns 0 but stays installed, so it can be asked again.
I32 dribble_filter(I32 idx, SV *buf, I32 maxlen) {
    (void)idx;
    (void)maxlen;
    if (g_raw_pos == g_raw.size())
        return 0;
    Zorv_sv_catpvn_flags(buf, &g_raw[g_raw_pos++], 1, 0);
    return 1;
}

// One code unit takes two reads here and the pair D83D DE00 takes four, so the text filter must
// hold partial input between calls.
TEST_F(FilterTest, SurrogatePairSplitAcrossReads) {
    g_raw = le16(u"\U0001F600z\n");
    g_raw_pos = 0;
    parser *p = start_raw("");
    // Goes in before the text filter, which then stands in front of it and reads from it.
    Zorv_filter_add(dribble_filter, nullptr);
    char *s = S_add_utf16_textfilter(p->buf_end, true);
    EXPECT_EQ(std::string(s, p->buf_end), "\xF0\x9F\x98\x80z\n");
    SV *buf = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    EXPECT_EQ(Zorv_filter_read(0, buf, 0), 0);
    EXPECT_EQ(Zorv_filter_read(0, buf, 0), 0) << "the filter stays at its end";

    // A length other than 0 asks for a block, which the text filter refuses by ending the process.
    ChildResult r = run_in_child([](void *) { Zorv_filter_read(0, Zorv_newSV(0), 10); }, nullptr);
    EXPECT_EQ(first_message(r),
              "panic: utf16_textfilter called in block mode (for 10 characters).\n");
}

TEST_F(FilterTest, UnpairedSurrogateDies) {
    // The bytes 00 DC are the low surrogate DC00 with no high one before it. The first line still
    // arrives whole; the error comes with the read that reaches the pair's lone half.
    g_raw = le16(u"a\n") + std::string("\x00\xDC", 2) + le16(u"\n");
    g_raw_pos = 0;
    parser *p = start_raw("");
    Zorv_filter_add(dribble_filter, nullptr);
    char *s = S_add_utf16_textfilter(p->buf_end, true);
    EXPECT_EQ(std::string(s, p->buf_end), "a\n");
    ChildResult r = run_in_child(
        [](void *) { Zorv_filter_read(0, Zorv_sv_2mortal(Zorv_newSVpvn("", 0)), 0); }, nullptr);
    EXPECT_EQ(first_message(r), "Malformed UTF-16 surrogate.\n");
}

} // namespace
