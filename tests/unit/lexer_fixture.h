// A compilation unit for lexer tests: parser records over given text, and
// program files fed through the standard-input handle.
#ifndef ZORV_TESTS_LEXER_FIXTURE_H
#define ZORV_TESTS_LEXER_FIXTURE_H

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "lexer/lexer_internal.h"

class LexerTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        CopLINE(&ZV_compiling) = 0;
        CopHINTS(&ZV_compiling) = 0;
        ZV_compiling.cop_warnings = WARNINGS_STD;
    }
    void TearDown() override {
        while (ZV_parser && end())
            ;
        SvREFCNT_dec(ZV_errors);
        ZV_errors = nullptr;
        SvREFCNT_dec(ZV_e_script);
        ZV_e_script = nullptr;
        ZV_minus_n = ZV_minus_p = ZV_doextract = false;
        ZV_in_eval = 0;
        ZV_hints = 0;
        ZV_dowarn = 0;
        CopLINE(&ZV_compiling) = 0;
        ZorvTest::TearDown();
    }

    // A record over text (the value is handed over) reading more from source.
    parser *start(SV *text, ZorvIO *source = nullptr, bool new_filter = true) {
        Zorv_lex_start(text, source, new_filter);
        SvREFCNT_dec(text);
        return ZV_parser;
    }
    parser *start(const std::string &text, ZorvIO *source = nullptr, bool new_filter = true) {
        return start(Zorv_newSVpvn(text.data(), text.size()), source, new_filter);
    }
    // A record whose whole buffer is exactly these bytes, nothing consumed.
    parser *start_raw(const std::string &bytes, bool utf8 = false) {
        parser *p = start((SV *)nullptr);
        Zorv_sv_setpvn(p->linestr, bytes.data(), bytes.size());
        if (utf8)
            SvFLAGS(p->linestr) |= SVf_UTF8;
        reset_positions(p);
        return p;
    }
    static void reset_positions(parser *p) {
        char *buf = SvPVX(p->linestr);
        p->bufptr = p->token_start = p->prev_token_start = p->line_start = buf;
        p->buf_end = buf + SvCUR(p->linestr);
    }

    // Leaves the scope entry of the current record, as a scope exit does.
    static bool end() {
        const bool on_top = ZV_savestack_ix >= 2 &&
                            ZV_savestack[ZV_savestack_ix - 1].any_i32 == SAVEt_PARSER &&
                            ZV_savestack[ZV_savestack_ix - 2].any_ptr == (void *)ZV_parser;
        EXPECT_TRUE(on_top) << "the record's scope entry is not on top of the save stack";
        if (!on_top)
            return false;
        ZV_savestack_ix -= 2;
        Zorv_parser_free(ZV_parser);
        return true;
    }

    static std::string buffer(const parser *p) {
        return std::string(SvPVX_const(p->linestr), SvCUR(p->linestr));
    }
    static std::string rest(const parser *p) { return std::string(p->bufptr, p->buf_end); }
};

// The first message a dying child wrote: unwinding a compilation may add others
// once the die has been reported.
inline std::string first_message(const ChildResult &r) {
    const size_t nl = r.err.find('\n');
    return nl == std::string::npos ? r.err : r.err.substr(0, nl + 1);
}

// The standard-input descriptor reads the given bytes while the object lives.
class StdinFrom {
  public:
    explicit StdinFrom(const std::string &bytes) {
        file_ = tmpfile();
        if (!bytes.empty())
            fwrite(bytes.data(), 1, bytes.size(), file_);
        fflush(file_);
        rewind(file_);
        saved_ = dup(0);
        dup2(fileno(file_), 0);
    }
    ~StdinFrom() {
        dup2(saved_, 0);
        close(saved_);
        fclose(file_);
    }
    StdinFrom(const StdinFrom &) = delete;
    StdinFrom &operator=(const StdinFrom &) = delete;

  private:
    FILE *file_ = nullptr;
    int saved_ = -1;
};

#endif
