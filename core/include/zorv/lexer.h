/* The parser record, the lexer states, token codes, the lexer-buffer interface,
 * source filters and the literal scanners. */
#ifndef ZORV_LEXER_H
#define ZORV_LEXER_H

#include "zorv/cop.h"
#include "zorv/scope.h"
#include "zorv/sv.h"

/* ---- lexer states (lexer_state) ---- */
#define LEXST_FORCED 0
#define LEXST_FORMAT 1
#define LEXST_STR_PIECE 3
#define LEXST_STR_AFTER_VAR_MAYBE 4
#define LEXST_STR_AFTER_VAR 5
#define LEXST_STR_VAR_START 6
#define LEXST_STR_PUSH 7
#define LEXST_STR_CASEMOD 8
#define LEXST_STR_CODE 9
#define LEXST_CODE 10

/* ---- what comes next (expect, deferred_expect, bracket_kinds) ---- */
#define EXPECT_OPERATOR 0
#define EXPECT_TERM 1
#define EXPECT_REF 2
#define EXPECT_STATEMENT 3
#define EXPECT_BLOCK 4
#define EXPECT_ATTR_BLOCK 5
#define EXPECT_ATTR_TERM 6
#define EXPECT_TERM_BLOCK 7
#define EXPECT_TERM_OR_DORDOR 8

/* ---- named token codes; single-character tokens are their own byte ---- */
enum {
    TOKEN_BAREWORD = 258,
    TOKEN_METHOD_NAME,
    TOKEN_METHOD_PAREN,
    TOKEN_TERM,
    TOKEN_PATTERN_OP,
    TOKEN_LEXICAL_VAR,
    TOKEN_SUB_NOARGS,
    TOKEN_SUB_UNARY,
    TOKEN_SUB_LISTOP,
    TOKEN_PLUGIN_EXPR,
    TOKEN_PLUGIN_STMT,
    TOKEN_LABEL,
    TOKEN_KW_FORMAT,
    TOKEN_KW_SUB,
    TOKEN_KW_ANONSUB,
    TOKEN_KW_PACKAGE,
    TOKEN_KW_USE,
    TOKEN_KW_WHILE,
    TOKEN_KW_UNTIL,
    TOKEN_KW_IF,
    TOKEN_KW_UNLESS,
    TOKEN_KW_ELSE,
    TOKEN_KW_ELSIF,
    TOKEN_KW_CONTINUE,
    TOKEN_KW_FOR,
    TOKEN_KW_GIVEN,
    TOKEN_KW_WHEN,
    TOKEN_KW_DEFAULT,
    TOKEN_LOOP_CONTROL,
    TOKEN_OP_RANGE,
    TOKEN_ELLIPSIS_STMT,
    TOKEN_FUNC_NOARGS,
    TOKEN_UNARY_PAREN,
    TOKEN_FUNC_PAREN,
    TOKEN_UNARY,
    TOKEN_LISTOP,
    TOKEN_OP_RELATIONAL,
    TOKEN_OP_EQUALITY,
    TOKEN_OP_MULTIPLY,
    TOKEN_OP_ADD,
    TOKEN_LAST_INDEX,
    TOKEN_KW_DO,
    TOKEN_HASH_BRACE,
    TOKEN_PLAIN_CALL,
    TOKEN_KW_LOCAL,
    TOKEN_KW_MY,
    TOKEN_KW_MY_SUB,
    TOKEN_KW_REQUIRE,
    TOKEN_ATTR_COLON,
    TOKEN_PREC_LOWEST,
    TOKEN_OP_LOW_DOR,
    TOKEN_OP_LOW_OR,
    TOKEN_OP_LOW_AND,
    TOKEN_OP_LOW_NOT,
    TOKEN_OP_ASSIGN,
    TOKEN_OP_DOR,
    TOKEN_OP_OROR,
    TOKEN_OP_ANDAND,
    TOKEN_OP_BITOR,
    TOKEN_OP_BITAND,
    TOKEN_OP_SHIFT,
    TOKEN_OP_BIND,
    TOKEN_OP_REFERENCE,
    TOKEN_PREC_NEGATE,
    TOKEN_OP_POWER,
    TOKEN_OP_POSTDEC,
    TOKEN_OP_POSTINC,
    TOKEN_OP_PREDEC,
    TOKEN_OP_PREINC,
    TOKEN_OP_ARROW,
    TOKEN_PLACEHOLDER
};

/* ---- flags of the lexer-buffer functions ---- */
#define LEXFLAG_UTF8 0x1u
#define LEXFLAG_KEEP_PREVIOUS 0x2u
#define LEXFLAG_FAKE_EOF 0x80000000u
#define LEXFLAG_NO_MORE_INPUT 0x80000000u

/* On a replacement text of s///e: the text is code, not a string. */
#define SVf_EVALED_REPL SVf_TYPE_BIT

/* The forced-token queue holds this many tokens. */
#define ZORV_FORCED_MAX 5

/* The value of a token: an I32, a text, an op or a glob. */
typedef union token_value {
    I32 ival;
    char *pval;
    OP *opval;
    GV *gvval;
} token_value;

/* One slot of the parser stack. */
typedef struct parser_frame {
    token_value val;
    I16 state;
    I32 savestack_ix;
    CV *compcv;
} parser_frame;

/* Set up when a nested lexing level starts. */
struct sublex_info {
    U8 outer_state;
    U16 sub_in_what;
    OP *sub_op;
    char *outer_bufptr;
    char *outer_bufend;
};

/* All lexer and parser state of one compilation unit. Positions point into
 * the string buffer of linestr. */
typedef struct parser {
    struct parser *previous;
    token_value lookahead_value;
    I32 lookahead;
    I32 error_recovery;
    I32 stack_size;
    I32 reduce_length;
    parser_frame *stack;
    parser_frame *stack_top;
    I32 bracket_depth;
    I32 casemod_depth;
    U8 *bracket_kinds;
    char *casemod_stack;
    U8 deferred_state;
    U8 joining;
    U8 deferred_expect;
    U8 expect;
    I32 format_brackets;
    OP *in_pattern;
    OP *pending_op;
    SV *replacement;
    U16 in_what;
    U16 last_listop_type;
    I32 interp_count;
    SV *quoted_text;
    I32 quote_start_line;
    I32 quote_end_line;
    char quote_open;
    char quote_close;
    char ident_pending;
    U8 preamble_done;
    struct sublex_info sublex_info;
    SV *linestr;
    char *bufptr;
    char *token_start;
    char *prev_token_start;
    char *buf_end;
    char *line_start;
    char *last_unop_pos;
    char *last_listop_pos;
    U32 statement_line;
    U16 declaring;
    U8 lexer_state;
    U8 error_count;
    HV *declared_class;
    ZorvIO *source;
    AV *filters;
    token_value forced_values[ZORV_FORCED_MAX];
    I32 forced_types[ZORV_FORCED_MAX];
    I32 forced_count;
    COP *outer_curcop;
    char tokenbuf[256];
} parser;

#ifdef __cplusplus
static_assert(sizeof(token_value) == 8, "a token value is one word");
#endif

/* A source filter: appends to the buffer; > 0 text, 0 end of input, < 0 error.
 * A maximum length of 0 asks for one line. */
typedef I32 (*filter_t)(I32 idx, SV *buf_sv, I32 maxlen);

ZORV_BEGIN_DECLS

extern parser *ZV_parser;

/* ---- the parser record ---- */
void Zorv_lex_start(SV *line, ZorvIO *rsfp, bool new_filter);
void Zorv_parser_free(parser *p);
void Zorv_lex_end(void);

/* ---- the lexer-buffer interface ---- */
bool Zorv_lex_bufutf8(void);
char *Zorv_lex_grow_linestr(STRLEN len);
void Zorv_lex_stuff_pvn(const char *pv, STRLEN len, U32 flags);
void Zorv_lex_stuff_sv(SV *sv, U32 flags);
void Zorv_lex_unstuff(char *ptr);
void Zorv_lex_read_to(char *ptr);
void Zorv_lex_discard_to(char *ptr);
bool Zorv_lex_next_chunk(U32 flags);
I32 Zorv_lex_peek_unichar(U32 flags);
I32 Zorv_lex_read_unichar(U32 flags);
void Zorv_lex_read_space(U32 flags);

/* ---- source filters ---- */
SV *Zorv_filter_add(filter_t funcp, SV *datasv);
void Zorv_filter_del(filter_t funcp);
I32 Zorv_filter_read(I32 idx, SV *buf_sv, I32 maxlen);
/* The filter that feeds the text of the -e switches, a line per call. */
I32 read_e_script(I32 idx, SV *buf_sv, I32 maxlen);

/* ---- words, keywords and literals ---- */
I32 Zorv_keyword(const char *name, I32 len, bool all_keywords);
int Zorv_keyword_plugin_standard(char *keyword_ptr, STRLEN keyword_len, OP **op_ptr);
/* The keyword hook, asked about every word before the keyword table: 0 declines,
 * 1 has parsed a statement, 2 an expression (its op in *op_ptr). */
extern int (*ZV_keyword_plugin)(char *keyword_ptr, STRLEN keyword_len, OP **op_ptr);
char *Zorv_scan_num(const char *start, token_value *lvalp);
char *Zorv_scan_vstring(const char *s, const char *e, SV *sv);
NV Zorv_str_to_version(SV *sv);

/* ---- the tokenizer ---- */
I32 Zorv_yylex(void);
void Zorv_pmflag(U32 *pmfl, int ch);

/* ---- compile errors ---- */
I32 Zorv_yyerror(const char *s);

ZORV_END_DECLS

#define ZV_bufptr (ZV_parser->bufptr)
#define ZV_tokenbuf (ZV_parser->tokenbuf)

/* Whether the current compilation has queued errors. */
static inline bool compile_has_errors(void) { return ZV_parser && ZV_parser->error_count; }

#endif
