// Helpers the lexer files share, and the services of other areas they call.
#ifndef ZORV_LEXER_LEXER_INTERNAL_H
#define ZORV_LEXER_LEXER_INTERNAL_H

#include "zorv/zorv.h"

// bracket_kinds: a bracket the tokenizer opened itself.
constexpr U8 LEX_FAKE_BRACKET = 0x80;

// ---- character classes of program text (ASCII, locale-independent) ----
inline bool lex_isdigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool lex_isalpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool lex_isupper(char c) {
    return c >= 'A' && c <= 'Z';
}
inline bool lex_isword(char c) {
    return lex_isalpha(c) || lex_isdigit(c) || c == '_';
}
inline bool lex_isidfirst(char c) {
    return lex_isalpha(c) || c == '_';
}
inline bool lex_isblank(char c) {
    return c == ' ' || c == '\t';
}
// Space, tab, newline, carriage return and form feed.
inline bool lex_isspace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
inline U8 lex_toctrl(char c) {
    const U8 u = (U8)c;
    return (U8)(((u >= 'a' && u <= 'z') ? u - 32 : u) ^ 64);
}
// The first byte of a multi-byte UTF-8 character.
inline bool lex_utf8_start(char c) {
    return (U8)c >= 0xC0 && (U8)c <= 0xFD;
}

// Bytes of the UTF-8 character at s, never past a NUL or a missing continuation.
inline STRLEN lex_utf8_len(const char *s) {
    const STRLEN want = ZV_utf8skip[(U8)*s];
    STRLEN n = 1;
    while (n < want && ((U8)s[n] & 0xC0) == 0x80)
        n++;
    return n;
}

// Words in UTF-8 mode: the buffer holds UTF-8 and "use bytes" is off.
inline bool lex_utf() {
    if (CopHINTS(ZV_curcop) & HINT_BYTES)
        return false;
    return (ZV_parser && SvUTF8(ZV_parser->linestr)) || (ZV_hints & HINT_UTF8);
}

extern "C" {
bool Zorv_is_utf8_alnum(const U8 *p);
bool Zorv_is_utf8_idcont(const U8 *p);
bool Zorv_is_utf8_digit(const U8 *p);
bool Zorv_is_utf8_mark(const U8 *p);
}

inline bool lex_isidfirst_lazy(const char *p, bool utf) {
    if (utf && lex_utf8_start(*p))
        return Zorv_is_utf8_idcont((const U8 *)p) && !Zorv_is_utf8_digit((const U8 *)p);
    return lex_isidfirst(*p);
}
inline bool lex_isword_lazy(const char *p, bool utf) {
    if (utf && lex_utf8_start(*p))
        return Zorv_is_utf8_alnum((const U8 *)p);
    return lex_isword(*p);
}
// Bytes of the character at p, which the two tests above judged.
inline STRLEN lex_char_len(const char *p, bool utf) {
    return utf && lex_utf8_start(*p) ? lex_utf8_len(p) : 1;
}

// The string of a value, running get-magic.
inline const char *lex_sv_pv(SV *sv, STRLEN *len) {
    return Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
}

// statement_line takes the current line when that is earlier.
inline void lex_cline() {
    if (CopLINE(ZV_curcop) < ZV_parser->statement_line)
        ZV_parser->statement_line = CopLINE(ZV_curcop);
}

// ---- the parser record and the forced-token queue ----
token_value *S_forced_value_slot();
void S_force_next(I32 type);
I32 S_pop_forced();
void S_push_bracket(U8 kind);
void S_no_op(const char *what, char *s);
[[noreturn]] void S_missingterm(char *s);
I32 S_ao(I32 toketype);
I32 S_deprecate_commaless_var_list();
bool S_feature_is_enabled(const char *name, STRLEN namelen);

// ---- line input ----
char *S_skipspace(char *s);
void S_incline(const char *s);
void S_update_debugger_info(SV *orig_sv, const char *buf, STRLEN len);
// Decodes a malformed character with warnings made fatal, so that it dies.
void S_fatal_utf8_check(const U8 *s, STRLEN len);

// ---- source filters and source encoding ----
char *S_filter_gets(SV *sv, STRLEN append);
char *S_skip_bom(char *s);
char *S_add_utf16_textfilter(char *s, bool reversed);
I32 S_utf16_textfilter(I32 idx, SV *sv, I32 maxlen);

// ---- words and identifiers ----
char *S_scan_word(char *s, char *dest, STRLEN destlen, bool allow_package, STRLEN *slp);
char *S_scan_ident(char *s, const char *send, char *dest, STRLEN destlen, bool ck_uni);
char *S_force_word(char *start, I32 token, bool check_keyword, bool allow_pack,
                   bool allow_initial_tick);
void S_force_ident(const char *s, int kind);
SV *S_newSV_maybe_utf8(const char *start, STRLEN len);
I32 S_intuit_method(char *start, GV *gv, CV *cv);
HV *S_find_in_my_stash(const char *pkgname, STRLEN len);
void S_readpipe_override();
char *S_tokenize_use(bool is_use, char *s);
void S_checkcomma(const char *s, const char *name, const char *what);
void S_check_uni();
I32 S_lop(I32 f, U8 x, char *s);

// ---- version literals ----
char *S_force_version(char *s, bool guessing);
char *S_force_strict_version(char *s);

// ---- the tokenizer ----
// What a dispatch helper returns when it has no token for the parser yet.
constexpr I32 LEX_AGAIN = -1000;    // start the call over (bufptr is where to go on)
constexpr I32 LEX_WORD = -1001;     // the character starts a word
constexpr I32 LEX_FAKE_EOF = -1002; // the program text ends here
constexpr I32 LEX_POD = -1003;      // documentation starts at the "="

// Keyword codes the tokenizer tests by name.
enum : I32 {
    KEY___DATA__ = 4,
    KEY___END__ = 5,
    KEY_and = 17,
    KEY_cmp = 33,
    KEY_eq = 56,
    KEY_for = 65,
    KEY_foreach = 66,
    KEY_ge = 70,
    KEY_gt = 102,
    KEY_if = 104,
    KEY_le = 114,
    KEY_lt = 123,
    KEY_m = 124,
    KEY_ne = 132,
    KEY_or = 139,
    KEY_our = 141,
    KEY_q = 151,
    KEY_qq = 152,
    KEY_qr = 153,
    KEY_qw = 155,
    KEY_qx = 156,
    KEY_s = 174,
    KEY_tr = 227,
    KEY_unless = 233,
    KEY_until = 238,
    KEY_while = 248,
    KEY_x = 250,
    KEY_y = 252,
};

// Warning categories the tokenizer uses beyond the named ones.
constexpr U32 LEX_WARN_REGEXP = 20;
constexpr U32 LEX_WARN_SEMICOLON = 38;

// Token returns: "operator" (a term comes next), "term" (an operator comes next).
inline I32 lex_optok(I32 tok, char *s) {
    ZV_parser->expect = EXPECT_TERM;
    ZV_parser->bufptr = s;
    return tok;
}
inline I32 lex_termtok(I32 tok, char *s) {
    lex_cline();
    ZV_parser->expect = EXPECT_OPERATOR;
    ZV_parser->bufptr = s;
    return tok;
}
inline I32 lex_plaintok(I32 tok, char *s) {
    ZV_parser->bufptr = s;
    return tok;
}

// toke.cpp
void S_hand_over_data(bool is_data);
// toke_ops.cpp: the rules of the printable characters, s at the character.
I32 S_punct_token(char *s);
I32 S_close_brace(char *s);
// The word rules and the lookup of a variable name read by the previous call.
I32 S_word_token(char *s);
I32 S_pending_ident();

// ---- quote-like operators ----
char *S_scan_str(char *start, bool keep_quoted, bool keep_delims);
char *S_scan_pat(char *start, I32 type);
char *S_scan_subst(char *start);
char *S_scan_trans(char *start);
U32 S_pmflag(U32 pmfl, int ch);
char *S_scan_heredoc(char *s);
char *S_scan_inputsymbol(char *start);
char *S_scan_formline(char *s);

// ---- interpolation and constant overloading ----
SV *S_tokeq(SV *sv);
I32 S_sublex_start();
I32 S_sublex_push();
I32 S_sublex_done();
char *S_scan_const(char *start);
bool S_intuit_more(char *s);
SV *S_new_constant(const char *s, STRLEN len, const char *key, STRLEN keylen, SV *sv, SV *pv,
                   const char *type, STRLEN typelen);

// A quote-like construct read as a term: the token comes from the start of its
// interpolation, which has the last word on expect.
inline I32 lex_term_sublex(char *s) {
    lex_cline();
    ZV_parser->expect = EXPECT_OPERATOR;
    ZV_parser->bufptr = s;
    return S_sublex_start();
}

// ---- the parser driver ----
I32 S_yywarn(const char *s);

// For tests: tokenizes text (or what source gives, or both) from the given
// expectation and returns a new value with one line per token, its code and
// value; stops after limit tokens when limit is positive. A ";" in code makes
// a statement expected next, as the grammar does at the end of a statement.
SV *S_token_dump(SV *text, ZorvIO *source, I32 limit, U8 expect = EXPECT_STATEMENT);

// ---- services of other areas, declared here until their headers carry them ----
extern "C" {
SV **Zorv_av_store(AV *av, I32 key, SV *val);
void Zorv_av_unshift(AV *av, I32 num);
SV *Zorv_av_pop(AV *av);
void *Zorv_hv_common_key_len(HV *hv, const char *key, I32 klen_i32, int action, SV *val, U32 hash);
GV *Zorv_gv_fetchfile_flags(const char *name, STRLEN len, U32 flags);
void Zorv_gv_init(GV *gv, HV *stash, const char *name, STRLEN len, int multi);
HV *Zorv_gv_stashpvn(const char *name, U32 len, I32 flags);
CV *Zorv_get_cvn_flags(const char *name, STRLEN len, I32 flags);
char *Zorv_sv_gets(SV *sv, ZorvIO *fp, I32 append);
int Zorv_ZorvIO_error(ZorvIO *f);
void Zorv_ZorvIO_clearerr(ZorvIO *f);
void Zorv_save_sptr(SV **sptr);
OP *Zorv_newSVOP(I32 type, I32 flags, SV *sv);
OP *Zorv_newUNOP(I32 type, I32 flags, OP *first);
OP *Zorv_newGVOP(I32 type, I32 flags, GV *gv);
OP *Zorv_newCVREF(I32 flags, OP *o);
OP *Zorv_append_elem(I32 type, OP *first, OP *last);
void Zorv_op_free(OP *o);
const char *Zorv_prescan_version(const char *s, bool strict, const char **errstr, bool *sqv,
                                 int *ssaw_decimal, int *swidth, bool *salpha);
const char *Zorv_scan_version(const char *s, SV *rv, bool qv);
U32 Zorv_parse_unicode_opts(const char **popt);
void Zorv_init_argv_symbols(int argc, char **argv);

// Switches and start-up state the tokenizer reads.
extern Sighandler_t ZV_sigfpe_saved;
}

// Glob-slot access that tolerates a missing glob or glob record.
inline CV *lex_glob_cv(GV *gv) {
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv) || GvCVGEN(gv))
        return nullptr;
    return GvCV(gv);
}
inline IO *lex_glob_io(GV *gv) {
    if (!gv || SvTYPE(gv) != SVt_PVGV || !GvGP(gv))
        return nullptr;
    return GvIOp(gv);
}

#endif
