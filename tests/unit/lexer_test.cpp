// The parser record, the forced-token queue, the tokenizer helpers and the
// lexer-buffer interface.
#include <fcntl.h>

#include "lexer_fixture.h"
#include "stderr_capture.h"

namespace {

using LexerRecordTest = LexerTest;
using LexerBufferTest = LexerTest;

// Calls the tokenizer's internal functions directly on records built by the fixture and checks the
// buffer text, positions, line numbers and messages they leave. Positions are raw pointers into
// the record's linestr, so they are compared with its start plus an offset, and the start is
// fetched again after a call that may move the buffer. Records nest through ZV_parser: end()
// leaves the current one, and the fixture's TearDown leaves those still open. Calls expected to
// die go through run_in_child, so the parent's record stays as it was for the checks that follow.
TEST_F(LexerRecordTest, LineBufferOfANewRecord) {
    // A newline and a semicolon are added to text that does not end in a semicolon, even after a
    // newline, so "a\n" becomes "a\n\n;".
    struct Case {
        const char *text; // null: no text
        bool readonly;
        const char *expect;
        // True when the caller's own value becomes linestr. In these rows that takes text which
        // already ends in a semicolon and is not read-only, since nothing has to be added to it.
        bool in_place;
    } cases[] = {
        {nullptr, false, "\n;", false}, {"", false, "\n;", false}, {"1", false, "1\n;", false},
        {"x;", false, "x;", true},      {"x;", true, "x;", false}, {"a\n", true, "a\n\n;", false},
    };
    for (const Case &c : cases) {
        SV *text = c.text ? Zorv_sv_2mortal(Zorv_newSVpv(c.text, 0)) : nullptr;
        if (c.readonly)
            SvFLAGS(text) |= SVf_READONLY;
        Zorv_lex_start(text, nullptr, true);
        parser *p = ZV_parser;
        EXPECT_EQ(buffer(p), c.expect) << (c.text ? c.text : "(none)");
        EXPECT_EQ(p->linestr == text, c.in_place) << c.expect;
        if (c.in_place) {
            // The text came in as a mortal. Once it serves as the line buffer it may no longer
            // carry the temporary mark, because the record goes on using it.
            EXPECT_FALSE(SvTEMP(text));
        }
        EXPECT_EQ(p->bufptr, SvPVX(p->linestr));
        EXPECT_EQ(p->buf_end, SvPVX(p->linestr) + SvCUR(p->linestr));
        // buf_end points at the NUL behind the text, not at the last byte.
        EXPECT_EQ(*p->buf_end, '\0');
        end();
    }
}

TEST_F(LexerRecordTest, StartState) {
    parser *p = start("1;");
    EXPECT_EQ(p->previous, nullptr);
    EXPECT_EQ(p->lookahead, -2);
    EXPECT_EQ(p->stack_size, 200);
    EXPECT_EQ(p->stack_top, p->stack);
    EXPECT_EQ(p->stack->state, 0);
    EXPECT_EQ(p->lexer_state, LEXST_CODE);
    EXPECT_EQ(p->expect, EXPECT_STATEMENT);
    EXPECT_EQ(p->statement_line, 0xFFFFFFFFu);
    EXPECT_EQ(p->outer_curcop, &ZV_compiling);
    EXPECT_EQ(p->casemod_stack[0], '\0');
    EXPECT_EQ(p->last_unop_pos, nullptr);
    ASSERT_NE(p->filters, nullptr);
    // AvFILLp is the highest index in use, so -1 means that the array exists but is empty.
    EXPECT_EQ(AvFILLp(p->filters), -1);
}

TEST_F(LexerRecordTest, NestedRecordsShareOrRenewFilters) {
    parser *outer = start("1;");
    // The count is carried into both nested records, whether they share the filters or get their
    // own.
    outer->error_count = 3;
    parser *shared = start("2;", nullptr, false);
    EXPECT_EQ(shared->previous, outer);
    EXPECT_EQ(shared->filters, outer->filters);
    EXPECT_EQ(shared->error_count, 3);
    // Sharing takes a second reference on the outer record's array; ending the shared record gives
    // it back, which leaves 1 at the end of the test.
    EXPECT_EQ(SvREFCNT(outer->filters), 2u);

    // A record remembers the ZV_curcop in force when it started and puts it back when it ends.
    // Leaving fresh therefore gives &other, and leaving shared gives &ZV_compiling, although other
    // was set in between.
    COP other{};
    ZV_curcop = &other;
    parser *fresh = start("3;", nullptr, true);
    EXPECT_NE(fresh->filters, outer->filters);
    EXPECT_EQ(fresh->error_count, 3);
    end();
    EXPECT_EQ(ZV_parser, shared);
    EXPECT_EQ(ZV_curcop, &other);
    end();
    EXPECT_EQ(ZV_parser, outer);
    EXPECT_EQ(ZV_curcop, &ZV_compiling);
    EXPECT_EQ(SvREFCNT(outer->filters), 1u);
}

TEST_F(LexerRecordTest, ForcedTokensComeBackLastFirst) {
    parser *p = start("1;");
    p->lexer_state = LEXST_STR_PIECE;
    p->expect = EXPECT_OPERATOR;
    // The value goes into the slot before the push: S_force_next closes the entry, and the next
    // call of S_forced_value_slot hands out a new one.
    S_forced_value_slot()->ival = 1;
    S_force_next('A');
    p->expect = EXPECT_TERM; // changes after the first push are not kept
    S_forced_value_slot()->ival = 2;
    S_force_next('B');
    EXPECT_EQ(p->lexer_state, LEXST_FORCED);

    EXPECT_EQ(S_pop_forced(), 'B');
    EXPECT_EQ(p->lookahead_value.ival, 2);
    EXPECT_EQ(p->lexer_state, LEXST_FORCED);
    EXPECT_EQ(S_pop_forced(), 'A');
    EXPECT_EQ(p->lookahead_value.ival, 1);
    // The state and expectation saved at the first push come back only with the last pop. After
    // 'B' the record is still in LEXST_FORCED, as 'A' is waiting.
    EXPECT_EQ(p->lexer_state, LEXST_STR_PIECE);
    EXPECT_EQ(p->expect, EXPECT_OPERATOR);
    EXPECT_EQ(p->deferred_state, LEXST_CODE);
}

TEST_F(LexerRecordTest, ForcingASixthTokenPanics) {
    start("1;");
    // Fills the queue in the parent, so that both children start with no place left. Asking for a
    // value slot and pushing a token each check for room on their own.
    for (int i = 0; i < ZORV_FORCED_MAX; i++) {
        S_forced_value_slot()->ival = i;
        S_force_next(TOKEN_TERM);
    }
    ChildResult r = run_in_child([](void *) { S_forced_value_slot()->ival = 9; }, nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(first_message(r), "panic: forced-token queue overflow.\n");
    r = run_in_child([](void *) { S_force_next(TOKEN_TERM); }, nullptr);
    EXPECT_EQ(first_message(r), "panic: forced-token queue overflow.\n");
}

// S_ao looks at the byte right after an operator. An '=' there is consumed and turns the token
// into an assignment; the three logical operators then get their assigning op as value, while
// others keep the value they had, as 62 shows. A space before the '=' prevents the merge.
TEST_F(LexerRecordTest, AssignmentMerge) {
    struct Case {
        I32 token;
        I32 value;
        const char *after;
        I32 want_token;
        I32 want_value;
    } cases[] = {
        {TOKEN_OP_ANDAND, 0, "=1", TOKEN_OP_ASSIGN, OP_ANDASSIGN},
        {TOKEN_OP_OROR, 0, "=1", TOKEN_OP_ASSIGN, OP_ORASSIGN},
        {TOKEN_OP_DOR, 0, "=1", TOKEN_OP_ASSIGN, OP_DORASSIGN},
        {TOKEN_OP_ADD, 62, "=1", TOKEN_OP_ASSIGN, 62},
        {TOKEN_OP_ANDAND, 0, " =1", TOKEN_OP_ANDAND, 0},
    };
    for (const Case &c : cases) {
        parser *p = start(c.after);
        p->lookahead_value.ival = c.value;
        EXPECT_EQ(S_ao(c.token), c.want_token) << c.token;
        EXPECT_EQ(p->lookahead_value.ival, c.want_value) << c.token;
        EXPECT_EQ(p->bufptr - SvPVX(p->linestr), c.want_token == TOKEN_OP_ASSIGN ? 1 : 0);
        end();
    }
}

TEST_F(LexerRecordTest, MissingTerminatorNamesTheDelimiter) {
    start("1;");
    ChildResult r = run_in_child(
        [](void *) {
            // With no text given, the message names quote_close. A control character is shown in
            // caret form: 1 + 64 is 65, the letter A, hence ^A.
            ZV_parser->quote_close = 1;
            S_missingterm(nullptr);
        },
        nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(first_message(r), "Can't find string terminator \"^A\" anywhere before EOF.\n");
    r = run_in_child(
        [](void *) {
            ZV_parser->quote_close = ')';
            S_missingterm(nullptr);
        },
        nullptr);
    EXPECT_EQ(first_message(r), "Can't find string terminator \")\" anywhere before EOF.\n");
    r = run_in_child(
        [](void *) {
            // A given terminator loses its trailing newline in the message, and since this one
            // contains double quotes it is put between single quotes.
            char term[] = "say \"hi\"\n";
            S_missingterm(term);
        },
        nullptr);
    EXPECT_EQ(first_message(r), "Can't find string terminator 'say \"hi\"' anywhere before EOF.\n");
}

TEST_F(LexerRecordTest, OperatorExpectedGivesOneHint) {
    // The rows cover the choices in turn. An offending token at the start of the line points to a
    // missing semicolon; a word followed by a space may need predeclaring; the same word directly
    // before the variable gets no hint. Otherwise the text from bufptr to pos is named: bytes 2
    // and 3 of "1 2 $x" are "2 ", which is why a space stands before the question mark.
    struct Case {
        const char *text;
        int token_start, prev_token_start, bufptr, pos;
        const char *hint;
    } cases[] = {
        {"$a $b", 0, 0, 3, 3, "\t(Missing semicolon on previous line?)\n"},
        {"1 foo $x", 6, 2, 6, 6, "\t(Do you need to predeclare foo?)\n"},
        {"1+foo$x", 5, 2, 5, 5, ""},
        {"1 2 $x", 4, 2, 2, 4, "\t(Missing operator before 2 ?)\n"},
    };
    for (const Case &c : cases) {
        parser *p = start(c.text);
        char *buf = SvPVX(p->linestr);
        p->token_start = buf + c.token_start;
        p->prev_token_start = buf + c.prev_token_start;
        p->bufptr = buf + c.bufptr;
        StderrCapture cap;
        S_no_op("Scalar", buf + c.pos);
        const std::string err = cap.take();
        EXPECT_EQ(err.rfind("Scalar found where operator expected at ", 0), 0u) << err;
        // The first line goes on with the location, so only its beginning is compared; the hint is
        // everything after its newline.
        const size_t first_end = err.find('\n') + 1;
        EXPECT_EQ(err.substr(first_end), c.hint) << c.text;
        // The position passed in serves the message only; the reading position must be the same as
        // before the call.
        EXPECT_EQ(p->bufptr, buf + c.bufptr);
        EXPECT_EQ(p->error_count, 0) << "a warning is not an error";
        end();
    }
}

TEST_F(LexerBufferTest, StuffingConvertsBetweenEncodings) {
    // The encoding of the buffer decides what is stored. The byte E9 becomes C3 A9 in a UTF-8
    // buffer, and the pair C3 A9 becomes E9 in a byte buffer; where both sides agree, the bytes go
    // in unchanged.
    struct Case {
        const char *buf;
        bool buf_utf8;
        const char *text;
        U32 flags;
        const char *want;
    } cases[] = {
        {"ab", false, "xy", 0, "axyb"},
        {"ab", true, "\xE9", 0,
         "a\xC3\xA9"
         "b"},
        {"ab", false, "\xC3\xA9", LEXFLAG_UTF8,
         "a\xE9"
         "b"},
        {"ab", true, "\xC3\xA9", LEXFLAG_UTF8,
         "a\xC3\xA9"
         "b"},
        {"ab", false, "<\xC2\xA0\xC3\xBF>", LEXFLAG_UTF8, "a<\xA0\xFF>b"},
        {"ab", false, "\xE9", 0,
         "a\xE9"
         "b"},
    };
    for (const Case &c : cases) {
        parser *p = start_raw(c.buf, c.buf_utf8);
        // One byte counts as read, so the new text has to land between a and b and not at the
        // front.
        p->bufptr++;
        Zorv_lex_stuff_pvn(c.text, strlen(c.text), c.flags);
        EXPECT_EQ(buffer(p), c.want) << c.text;
        // bufptr stays in front of the stuffed text, which makes that text the next to be read.
        EXPECT_EQ(p->bufptr, SvPVX(p->linestr) + 1);
        EXPECT_EQ(p->buf_end, SvPVX(p->linestr) + SvCUR(p->linestr));
        EXPECT_EQ(*p->buf_end, '\0');
        end();
    }
    parser *p = start_raw("ab");
    SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn("\xC3\xA9", 2));
    // The variant for values takes the encoding from the value's own flag; its flags argument
    // stays 0.
    SvFLAGS(sv) |= SVf_UTF8;
    Zorv_lex_stuff_sv(sv, 0);
    // The literal is in two parts because a hex escape takes every hex digit that follows, and a
    // and b are hex digits.
    EXPECT_EQ(buffer(p), "\xE9"
                         "ab");
}

TEST_F(LexerBufferTest, StuffingRefusals) {
    start_raw("ab");
    // The buffer holds plain bytes. C4 80 encodes U+0100, the first character above Latin-1, so it
    // cannot be stored there. Next come a flag that stuffing does not accept and any flag at all
    // for the value variant. A9 is a continuation byte with no lead byte, which makes it
    // malformed.
    struct Case {
        void (*fn)(void *);
        const char *prefix;
    } cases[] = {
        {[](void *) { Zorv_lex_stuff_pvn("\xC4\x80", 2, LEXFLAG_UTF8); },
         "Lexing code attempted to stuff non-Latin-1 character into Latin-1 input.\n"},
        {[](void *) { Zorv_lex_stuff_pvn("x", 1, LEXFLAG_KEEP_PREVIOUS); },
         "Lexing code internal error (lex_stuff_pvn).\n"},
        {[](void *) { Zorv_lex_stuff_sv(&ZV_sv_yes, 1); },
         "Lexing code internal error (lex_stuff_sv).\n"},
        {[](void *) { Zorv_lex_stuff_pvn("\xA9", 1, LEXFLAG_UTF8); }, "Malformed UTF-8 character"},
    };
    for (const Case &c : cases) {
        ChildResult r = run_in_child(c.fn, nullptr);
        EXPECT_EQ(r.err.rfind(c.prefix, 0), 0u) << r.err;
        EXPECT_NE(r.status, 0);
    }
}

TEST_F(LexerBufferTest, GrowingMovesEveryPosition) {
    parser *p = start_raw("abc\ndef");
    char *buf = SvPVX(p->linestr);
    p->prev_token_start = buf;
    p->token_start = buf + 1;
    p->line_start = buf + 4;
    p->last_unop_pos = buf + 5;
    p->bufptr = buf + 6;
    // Far larger than the seven bytes in the buffer, so the storage is likely to move. Old
    // pointers are then invalid, and buf must be fetched again before any offset is compared.
    const std::string big(4000, 'z');
    Zorv_lex_stuff_pvn(big.data(), big.size(), 0);
    buf = SvPVX(p->linestr);
    EXPECT_EQ(p->prev_token_start, buf);
    EXPECT_EQ(p->token_start, buf + 1);
    EXPECT_EQ(p->line_start, buf + 4);
    EXPECT_EQ(p->last_unop_pos, buf + 5);
    // A position that was never set must stay null and not turn into an offset from the new
    // buffer.
    EXPECT_EQ(p->last_listop_pos, nullptr);
    EXPECT_EQ(p->bufptr, buf + 6);
    EXPECT_EQ(p->buf_end, buf + 7 + big.size());
    EXPECT_EQ(buffer(p), "abc\nde" + big + "f");
    EXPECT_EQ(Zorv_lex_grow_linestr(10), buf) << "a smaller size changes nothing";
}

TEST_F(LexerBufferTest, UnstuffAndReadTo) {
    parser *p = start_raw("abcdef");
    char *buf = SvPVX(p->linestr);
    p->bufptr = buf + 1;
    // Removes the unread bytes from bufptr up to the given pointer: "bc" at offsets 1 and 2 goes,
    // and buf_end drops from 6 to 4. With bufptr itself as the limit, nothing is removed.
    Zorv_lex_unstuff(buf + 3);
    EXPECT_EQ(buffer(p), "adef");
    EXPECT_EQ(p->buf_end, buf + 4);
    Zorv_lex_unstuff(p->bufptr);
    EXPECT_EQ(buffer(p), "adef");
    end();

    p = start_raw("a\nb\nc");
    CopLINE(ZV_curcop) = 5;
    buf = SvPVX(p->linestr);
    // Moving forward counts the newlines passed. Two of them take the line from 5 to 7, and
    // line_start lands just behind the second.
    Zorv_lex_read_to(buf + 4);
    EXPECT_EQ(CopLINE(ZV_curcop), 7u);
    EXPECT_EQ(p->line_start, buf + 4);
    EXPECT_EQ(p->bufptr, buf + 4);

    // The expected messages carry no location, so the line number left by the reading above is
    // cleared first.
    CopLINE(ZV_curcop) = 0;
    // Reading may only go forward, and unstuffing may not reach beyond buf_end.
    ChildResult r = run_in_child([](void *) { Zorv_lex_read_to(ZV_parser->bufptr - 1); }, nullptr);
    EXPECT_EQ(first_message(r), "Lexing code internal error (lex_read_to).\n");
    r = run_in_child([](void *) { Zorv_lex_unstuff(ZV_parser->buf_end + 1); }, nullptr);
    EXPECT_EQ(first_message(r), "Lexing code internal error (lex_unstuff).\n");
}

TEST_F(LexerBufferTest, DiscardDropsConsumedText) {
    parser *p = start_raw("abcdef");
    char *buf = SvPVX(p->linestr);
    p->bufptr = buf + 4;
    p->token_start = buf + 1;
    p->prev_token_start = buf + 3;
    p->last_unop_pos = buf + 1;
    p->last_listop_pos = buf + 3;
    // Discarding up to the start of the buffer removes nothing and moves no position.
    Zorv_lex_discard_to(buf);
    EXPECT_EQ(buffer(p), "abcdef");
    EXPECT_EQ(p->bufptr, buf + 4);

    // Two bytes go, so positions behind them drop by 2: bufptr from 4 to 2, prev_token_start from
    // 3 to 1. Those inside the dropped text differ: token_start and line_start are set to the new
    // start, while last_unop_pos becomes null.
    Zorv_lex_discard_to(buf + 2);
    EXPECT_EQ(buffer(p), "cdef");
    EXPECT_EQ(p->bufptr, buf + 2);
    EXPECT_EQ(p->token_start, buf);
    EXPECT_EQ(p->prev_token_start, buf + 1);
    EXPECT_EQ(p->last_unop_pos, nullptr);
    EXPECT_EQ(p->last_listop_pos, buf + 1);
    EXPECT_EQ(p->line_start, buf);
    EXPECT_EQ(p->buf_end, buf + 4);

    ChildResult r =
        run_in_child([](void *) { Zorv_lex_discard_to(ZV_parser->bufptr + 1); }, nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(first_message(r), "Lexing code internal error (lex_discard_to).\n");
}

TEST_F(LexerBufferTest, EndOfInputTails) {
    struct Case {
        U8 in_eval;
        bool minus_p, minus_n;
        // The text that closes the input. It is program source, so the \\n here is a backslash and
        // an n, which the qq in that source turns into a newline.
        const char *first;
    } cases[] = {
        {0, false, false, ";"},
        {0, false, true, ";}"},
        {0, true, true, ";}continue{print or die qq(-p destination: $!\\n);}"},
        {1, true, true, ";"},
    };
    for (const Case &c : cases) {
        ZV_in_eval = c.in_eval;
        ZV_minus_p = c.minus_p;
        ZV_minus_n = c.minus_n;
        ZV_doextract = true;
        parser *p = start("x;");
        // Everything counts as read, so the next chunk replaces the old text and the buffer holds
        // the tail alone.
        p->bufptr = p->buf_end;
        EXPECT_TRUE(Zorv_lex_next_chunk(LEXFLAG_FAKE_EOF));
        EXPECT_EQ(buffer(p), c.first) << c.first;
        EXPECT_EQ(rest(p), c.first);
        EXPECT_FALSE(ZV_doextract);
        // Closing the loop clears the switch, and so the second call yields a bare semicolon.
        // Inside an eval no loop is closed and the switch keeps its value.
        EXPECT_EQ(ZV_minus_p, c.in_eval && c.minus_p);
        p->bufptr = p->buf_end;
        EXPECT_TRUE(Zorv_lex_next_chunk(LEXFLAG_FAKE_EOF));
        EXPECT_EQ(buffer(p), ";") << "the loop is closed once";
        end();
        ZV_in_eval = 0;
    }
    EXPECT_EQ(strlen(cases[2].first), 50u);
}

TEST_F(LexerBufferTest, NextChunkReadsLinesAndResetsStandardInput) {
    StdinFrom in("one\ntwo");
    parser *p = start((SV *)nullptr, Zorv_ZorvIO_stdin());
    p->bufptr = p->buf_end;
    ASSERT_TRUE(Zorv_lex_next_chunk(0));
    EXPECT_EQ(buffer(p), "one\n");
    EXPECT_EQ(p->bufptr, SvPVX(p->linestr));

    char *buf = SvPVX(p->linestr);
    // Leaves "e\n" unread. The next line is then appended behind the old text, and the positions
    // keep their offsets even if the buffer moves.
    p->token_start = buf + 1;
    p->bufptr = buf + 2;
    ASSERT_TRUE(Zorv_lex_next_chunk(0)) << "unread text is kept";
    buf = SvPVX(p->linestr);
    EXPECT_EQ(buffer(p), "one\ntwo");
    EXPECT_EQ(p->token_start, buf + 1);
    EXPECT_EQ(p->bufptr, buf + 2);

    p->bufptr = p->buf_end;
    // The flag keeps text that was already read. The input is at its end now, so a semicolon is
    // added and the record lets go of its source, while the handle itself stays open.
    ASSERT_TRUE(Zorv_lex_next_chunk(LEXFLAG_KEEP_PREVIOUS));
    EXPECT_EQ(buffer(p), "one\ntwo;");
    EXPECT_EQ(p->source, nullptr);
    EXPECT_NE(*Zorv_ZorvIO_stdin(), nullptr);
    EXPECT_NE(fcntl(0, F_GETFD), -1) << "standard input is never closed";
    // The closing semicolon is supplied once; after that there is nothing left to give.
    EXPECT_FALSE(Zorv_lex_next_chunk(0));

    ChildResult r = run_in_child([](void *) { Zorv_lex_next_chunk(4); }, nullptr);
    EXPECT_EQ(first_message(r), "Lexing code internal error (lex_next_chunk).\n");
}

TEST_F(LexerBufferTest, PeekAndReadCharacters) {
    parser *p = start_raw("\xE9\n");
    EXPECT_EQ(Zorv_lex_peek_unichar(0), 0xE9);
    // In a byte buffer E9 is a whole character, so reading moves one byte; the UTF-8 buffer below
    // gives the same value for two bytes.
    EXPECT_EQ(Zorv_lex_read_unichar(0), 0xE9);
    EXPECT_EQ(p->bufptr, SvPVX(p->linestr) + 1);
    EXPECT_EQ(Zorv_lex_read_unichar(0), '\n');
    // Reading a newline raises the line number, here from 0 to 1.
    EXPECT_EQ(CopLINE(ZV_curcop), 1u);
    EXPECT_EQ(Zorv_lex_peek_unichar(0), -1) << "no source: the end of input";
    end();

    p = start_raw("\xC3\xA9x", true);
    EXPECT_EQ(Zorv_lex_read_unichar(0), 0xE9);
    EXPECT_EQ(p->bufptr, SvPVX(p->linestr) + 2);
    EXPECT_EQ(Zorv_lex_read_unichar(0), 'x');
    end();

    CopHINTS(&ZV_compiling) = HINT_BYTES;
    p = start_raw("\xC3\xA9", true);
    EXPECT_EQ(Zorv_lex_read_unichar(0), 0xC3) << "use bytes reads bytes";
    CopHINTS(&ZV_compiling) = 0;
}

TEST_F(LexerBufferTest, ReadSpaceSkipsCommentsAndCountsLines) {
    parser *p = start_raw("  # note\n\t\r\f #\nx y");
    CopLINE(ZV_curcop) = 1;
    Zorv_lex_read_space(0);
    // Blanks, tabs, carriage returns, form feeds and both comments are skipped, and the two
    // newlines take the line from 1 to 3.
    EXPECT_EQ(rest(p), "x y");
    EXPECT_EQ(CopLINE(ZV_curcop), 3u);
    EXPECT_EQ(p->line_start, p->bufptr);
    end();

    // The newline ending the whole text of an eval string is not counted.
    p = start_raw(" \n");
    Zorv_lex_read_space(0);
    EXPECT_EQ(CopLINE(ZV_curcop), 3u);
    EXPECT_EQ(p->bufptr, p->buf_end);
    end();

    p = start_raw("\n#line 50\nx");
    Zorv_lex_read_space(LEXFLAG_NO_MORE_INPUT);
    EXPECT_EQ(rest(p), "x");
    EXPECT_EQ(CopLINE(ZV_curcop), 50u);
}

TEST_F(LexerBufferTest, LineDirectives) {
    // Blanks and tabs may surround the word and the number, and the final newline may be missing.
    // A number attached to the word, other text behind the number, a missing # or a missing number
    // turn the line into an ordinary one.
    struct Case {
        const char *line;
        U32 next_line; // the number the line after it gets
    } cases[] = {
        {"# line 200\n", 200},
        {"#line 200\n", 200},
        {"#  line \t 7 \t\r\n", 7},
        {"#\tline 7", 7},
        {"#line200\n", 11},
        {"#line 7x\n", 11},
        {"# line 200 foo bar\n", 11},
        {"line 7\n", 11},
        {"# lines 7\n", 11},
        {"#line 7 \"a b\" c\n", 11},
        {"#line 0\n", 0},
        {"#line\n", 11},
    };
    start("1;");
    for (const Case &c : cases) {
        // S_incline counts the line it is given, so an ordinary line moves 9 to 10 and the next
        // one is 11. A directive stores its number less one: 200 is kept as 199. For 0 the
        // unsigned value wraps, and adding 1 gives 0 again.
        CopLINE(ZV_curcop) = 9;
        S_incline(c.line);
        EXPECT_EQ(CopLINE(ZV_curcop) + 1, c.next_line) << c.line;
    }
}

TEST_F(LexerBufferTest, BufferIsUtf8) {
    struct Case {
        bool sv_utf8;
        U32 cop_hints, hints;
        bool want;
    } cases[] = {
        {false, 0, 0, false},
        {true, 0, 0, true},
        {true, HINT_BYTES, 0, false},
        {false, 0, HINT_UTF8, true},
        {false, HINT_BYTES, HINT_UTF8, true},
    };
    // HINT_BYTES in the current cop only hides the flag of the buffer's value. HINT_UTF8 in
    // ZV_hints is enough by itself, even with HINT_BYTES set, as the last row shows.
    for (const Case &c : cases) {
        start_raw("x", c.sv_utf8);
        CopHINTS(ZV_curcop) = c.cop_hints;
        ZV_hints = c.hints;
        EXPECT_EQ(Zorv_lex_bufutf8(), c.want);
        end();
    }
    CopHINTS(ZV_curcop) = 0;
}

} // namespace
