/* The awk grammar; each rule builds its node in the node store. */
%code top {
#include "trawk.h"
}

%code {
/* The parse stack holds 500 entries and never moves. */
#define YYINITDEPTH 500
#define YYMAXDEPTH 500

namespace {
inline bool S_is(int node, int type) { return node && node_type(node) == type; }
inline bool S_is_field(int node) { return S_is(node, OFLD) || S_is(node, OVFLD); }
}
}

%define api.value.type {int}

%token T_BEGIN T_END T_REGEX T_SEMINL T_NEWLINE T_COMMENT T_BUILTIN T_ATAN2 T_APPEND
%token T_PRINT T_PRINTF T_SPRINTF_OLD T_SPRINTF T_SPLIT T_IF T_ELSE T_WHILE T_FOR T_IN
%token T_EXIT T_NEXT T_BREAK T_CONTINUE T_RETURN T_GETLINE T_DO T_SUB T_GSUB T_MATCH
%token T_FUNCTION T_CALL T_DELETE T_ASSIGNOP T_OROR T_ANDAND T_NUMBER T_VAR T_SUBSTR
%token T_INDEX T_MATCHOP T_RELOP T_STRING T_NOT T_INCR T_DECR T_FIELD T_DOLLAR
%token T_NAMEDFIELD

/* Loosest first. */
%precedence T_ASSIGNOP
%precedence ','
%right '?' ':'
%left T_OROR
%left T_ANDAND
%precedence T_NOT
%precedence T_MATCHOP T_RELOP '<' '>'
%precedence T_IN
%left '+' '-'
%left '*' '/' '%'
%precedence UNARY
%right '^'
%precedence 'p'
%precedence T_DOLLAR

/* The remaining conflicts are the line-break, concatenation and parenthesis
   ones, each settled by shifting. */
%expect 323

%start program

%%

program
    : junk hunk_list    { root = oper4(OPROG, $1, begins, $2, ends); $$ = root; }
    ;

begin_section
    : T_BEGIN '{' line_breaks statement_list '}' junk
        { begins = oper4(OJUNK, begins, $3, $4, $6); $$ = 0; in_begin = 0; }
    ;

end_section
    : T_END '{' line_breaks statement_list '}'
        { ends = oper3(OJUNK, ends, $3, $4); $$ = 0; }
    | end_section T_NEWLINE
    ;

hunk_list
    : hunk_list hunk junk   { $$ = oper3(OHUNKS, $1, $2, $3); }
    | %empty                { $$ = 0; }
    ;

hunk
    : pattern               { $$ = oper1(OHUNK, $1); need_entire = saw_ORS = 1; }
    | pattern '{' line_breaks statement_list '}'
        { $$ = oper2(OHUNK, $1, oper2(OJUNK, $3, $4)); }
    | T_FUNCTION T_CALL '(' param_list ')' line_breaks '{' line_breaks statement_list '}'
        { fixfargs($2, $4, 0); $$ = oper5(OUSERDEF, $2, $4, $6, $8, $9); }
    | '{' line_breaks statement_list '}'
        { $$ = oper2(OHUNK, 0, oper2(OJUNK, $2, $3)); }
    | begin_section
    | end_section
    ;

param_list
    : expr_list             { $$ = rememberargs($1); }
    ;

pattern
    : condition             { $$ = oper1(OPAT, $1); }
    | condition ',' condition { $$ = oper2(ORANGE, $1, $3); }
    ;

condition
    : expression %prec T_OROR /* a && b ? c : d tests a && b */
    | match_test
    | relation
    | logical
    | condition '?' expression ':' expression { $$ = oper3(OCOND, $1, $3, $5); }
    ;

logical
    : condition T_ANDAND line_breaks condition { $$ = oper3(OCANDAND, $1, $3, $4); }
    | condition T_OROR line_breaks condition   { $$ = oper3(OCOROR, $1, $3, $4); }
    ;

relation
    : expression T_RELOP expression { $$ = oper3(ORELOP, $2, $1, $3); }
    | expression '>' expression     { $$ = oper3(ORELOP, string(">", 1), $1, $3); }
    | expression '<' expression     { $$ = oper3(ORELOP, string("<", 1), $1, $3); }
    ;

match_test
    : expression T_MATCHOP expression  { $$ = oper3(OMATCHOP, $2, $1, $3); }
    | expression T_MATCHOP T_REGEX     { $$ = oper3(OMATCHOP, $2, $1, oper1(OREGEX, $3)); }
    | T_REGEX                          { $$ = oper1(OREGEX, $1); }
    ;

expression
    : term
    | expression term       { $$ = oper2(OCONCAT, $1, $2); }
    | expression '?' expression ':' expression { $$ = oper3(OCOND, $1, $3, $5); }
    | variable T_ASSIGNOP condition
        { $$ = oper3(OASSIGN, $2, $1, $3); if (S_is_field($1)) lval_field = 1; }
    ;

sprintf_word
    : T_SPRINTF
    | T_SPRINTF_OLD
    ;

term
    : variable
    | T_NUMBER              { $$ = oper1(ONUM, $1); }
    | T_STRING              { $$ = oper1(OSTR, $1); }
    | term '+' term         { $$ = oper2(OADD, $1, $3); }
    | term '-' term         { $$ = oper2(OSUBTRACT, $1, $3); }
    | term '*' term         { $$ = oper2(OMULT, $1, $3); }
    | term '/' term         { $$ = oper2(ODIV, $1, $3); }
    | term '%' term         { $$ = oper2(OMOD, $1, $3); }
    | term '^' term         { $$ = oper2(OPOW, $1, $3); }
    | term T_IN T_VAR       { $$ = oper2(ODEFINED, aryrefarg($3), $1); }
    | '(' subscript_list ')' T_IN T_VAR { $$ = oper2(ODEFINED, aryrefarg($5), $2); }
    | variable T_INCR       { $$ = oper1(OPOSTINCR, $1); if (S_is_field($1)) lval_field = 1; }
    | variable T_DECR       { $$ = oper1(OPOSTDECR, $1); if (S_is_field($1)) lval_field = 1; }
    | T_INCR variable       { $$ = oper1(OPREINCR, $2); if (S_is_field($2)) lval_field = 1; }
    | T_DECR variable       { $$ = oper1(OPREDECR, $2); if (S_is_field($2)) lval_field = 1; }
    | T_NOT term %prec UNARY { $$ = oper1(OCNOT, $2); }
    | T_NOT T_REGEX         { $$ = oper1(OCNOT, oper1(OREGEX, $2)); }
    | '-' term %prec UNARY  { $$ = oper1(OUMINUS, $2); }
    | '+' term %prec UNARY  { $$ = oper1(OUPLUS, $2); }
    | '(' condition ')'     { $$ = oper1(OPAREN, $2); }
    | T_GETLINE             { $$ = oper0(OGETLINE); }
    | T_GETLINE variable    { $$ = oper1(OGETLINE, $2); }
    | T_GETLINE '<' expression
        { $$ = oper3(OGETLINE, 0, string("<", 1), $3); do_fancy_opens = 1; (void)$3; }
    | T_GETLINE variable '<' expression
        { $$ = oper3(OGETLINE, $2, string("<", 1), $4); do_fancy_opens = 1; (void)$4; }
    | term 'p' T_GETLINE
        { $$ = oper3(OGETLINE, 0, string("|", 1), $1); do_fancy_opens = 1; (void)$1; }
    | term 'p' T_GETLINE variable
        { $$ = oper3(OGETLINE, $4, string("|", 1), $1); do_fancy_opens = 1; (void)$1; }
    | T_BUILTIN             { $$ = oper0($1); do_chop = need_entire = 1; }
    | T_BUILTIN '(' ')'     { $$ = oper1($1, 0); do_chop = need_entire = 1; }
    | T_BUILTIN '(' condition ')' { $$ = oper1($1, $3); }
    | T_ATAN2 '(' subscripts ')'   { $$ = oper1(OATAN2, $3); }
    | T_CALL '(' arg_list ')'      { $$ = oper2(OUSERFUN, $1, $3); }
    | T_SPRINTF '(' subscripts ')' { $$ = oper1(OSPRINTF, $3); }
    | sprintf_word expr_list       { $$ = oper1(OSPRINTF, $2); }
    | T_SUBSTR '(' condition ',' condition ')' { $$ = oper2(OSUBSTR, $3, $5); }
    | T_SUBSTR '(' condition ',' condition ',' condition ')'
        { $$ = oper3(OSUBSTR, $3, $5, $7); }
    | T_SPLIT '(' condition ',' T_VAR ',' condition ')'
        { $$ = oper3(OSPLIT, $3, aryrefarg(numary($5)), $7); }
    | T_SPLIT '(' condition ',' T_VAR ',' T_REGEX ')'
        { $$ = oper3(OSPLIT, $3, aryrefarg(numary($5)), oper1(OREGEX, $7)); }
    | T_SPLIT '(' condition ',' T_VAR ')'
        { $$ = oper2(OSPLIT, $3, aryrefarg(numary($5))); }
    | T_INDEX '(' condition ',' condition ')' { $$ = oper2(OINDEX, $3, $5); }
    | T_MATCH '(' condition ',' T_REGEX ')'    { $$ = oper2(OMATCH, $3, oper1(OREGEX, $5)); }
    | T_MATCH '(' condition ',' condition ')' { $$ = oper2(OMATCH, $3, $5); }
    | T_SUB '(' condition ',' condition ')'   { $$ = oper2(OSUB, $3, $5); }
    | T_SUB '(' T_REGEX ',' condition ')'      { $$ = oper2(OSUB, oper1(OREGEX, $3), $5); }
    | T_GSUB '(' condition ',' condition ')'  { $$ = oper2(OGSUB, $3, $5); }
    | T_GSUB '(' T_REGEX ',' condition ')'     { $$ = oper2(OGSUB, oper1(OREGEX, $3), $5); }
    | T_SUB '(' condition ',' condition ',' condition ')'
        { $$ = oper3(OSUB, $3, $5, $7); }
    | T_SUB '(' T_REGEX ',' condition ',' condition ')'
        { $$ = oper3(OSUB, oper1(OREGEX, $3), $5, $7); }
    | T_GSUB '(' condition ',' condition ',' condition ')'
        { $$ = oper3(OGSUB, $3, $5, $7); }
    | T_GSUB '(' T_REGEX ',' condition ',' condition ')'
        { $$ = oper3(OGSUB, oper1(OREGEX, $3), $5, $7); }
    ;

variable
    : T_VAR                 { $$ = oper1(OVAR, $1); }
    | T_VAR '[' subscripts ']' { $$ = oper2(OVAR, aryrefarg($1), $3); }
    | T_FIELD               { $$ = oper1(OFLD, $1); }
    | T_NAMEDFIELD          { $$ = oper1(OVFLD, oper1(OVAR, $1)); }
    | T_DOLLAR term         { $$ = oper1(OVFLD, $2); }
    ;

/* A print list takes what a condition takes but for an unparenthesised
   '>', which is the redirection. */
print_list
    : print_cond
    | print_comma
    | %empty                { $$ = 0; }
    ;

print_comma
    : print_cond ',' line_breaks print_cond  { $$ = oper3(OCOMMA, $1, $3, $4); }
    | print_comma ',' line_breaks print_cond { $$ = oper3(OCOMMA, $1, $3, $4); }
    | '(' subscript_list ')' { $$ = $2; }
    ;

print_cond
    : expression %prec T_OROR /* a && b ? c : d tests a && b */
    | expression T_MATCHOP expression  { $$ = oper3(OMATCHOP, $2, $1, $3); }
    | expression T_MATCHOP T_REGEX     { $$ = oper3(OMATCHOP, $2, $1, oper1(OREGEX, $3)); }
    | T_REGEX                          { $$ = oper1(OREGEX, $1); }
    | expression T_RELOP expression    { $$ = oper3(ORELOP, $2, $1, $3); }
    | expression '<' expression        { $$ = oper3(ORELOP, string("<", 1), $1, $3); }
    | print_cond T_ANDAND line_breaks print_cond { $$ = oper3(OCANDAND, $1, $3, $4); }
    | print_cond T_OROR line_breaks print_cond   { $$ = oper3(OCOROR, $1, $3, $4); }
    | print_cond '?' expression ':' expression   { $$ = oper3(OCOND, $1, $3, $5); }
    ;

/* Between brackets a comparison or a match needs no parentheses. */
subscripts
    : condition
    | subscript_list
    | %empty                { $$ = 0; }
    ;

subscript_list
    : condition ',' line_breaks condition { $$ = oper3(OCOMMA, $1, $3, $4); }
    | subscript_list ',' line_breaks condition { $$ = oper3(OCOMMA, $1, $3, $4); }
    ;

expr_list
    : expression
    | comma_list
    | %empty                { $$ = 0; }
    ;

arg_list
    : condition
    | arg_list ',' line_breaks condition { $$ = oper3(OCOMMA, $1, $3, $4); }
    | %empty                { $$ = 0; }
    ;

comma_list
    : expression ',' line_breaks expression { $$ = oper3(OCOMMA, $1, $3, $4); }
    | comma_list ',' line_breaks expression { $$ = oper3(OCOMMA, $1, $3, $4); }
    | '(' comma_list ')'    { $$ = $2; }
    ;

junk
    : junk junk_item        { $$ = oper2(OJUNK, $1, $2); }
    | %empty                { $$ = 0; }
    ;

junk_item
    : ';'                   { $$ = oper2(OJUNK, oper0(OSEMICOLON), oper0(ONEWLINE)); }
    | T_SEMINL              { $$ = oper2(OJUNK, oper0(OSEMICOLON), oper0(ONEWLINE)); }
    | T_NEWLINE             { $$ = oper0(ONEWLINE); }
    | T_COMMENT             { $$ = oper1(OCOMMENT, $1); }
    ;

line_breaks
    : line_breaks break_item { $$ = oper2(OJUNK, $1, $2); }
    | %empty                { $$ = 0; }
    ;

break_item
    : T_NEWLINE             { $$ = oper0(ONEWLINE); }
    | T_COMMENT             { $$ = oper1(OCOMMENT, $1); }
    ;

separator
    : ';' line_breaks       { $$ = oper2(OJUNK, oper0(OSEMICOLON), $2); }
    | T_SEMINL line_breaks  { $$ = oper2(OJUNK, oper0(OSNEWLINE), $2); }
    | T_NEWLINE line_breaks { $$ = oper2(OJUNK, oper0(OSNEWLINE), $2); }
    | T_COMMENT line_breaks { $$ = oper2(OJUNK, oper1(OSCOMMENT, $1), $2); }
    ;

statement_list
    : statement_list statement { $$ = oper2(OSTATES, $1, $2); }
    | %empty                { $$ = 0; }
    ;

statement
    : simple_statement separator line_breaks { $$ = oper2(OJUNK, oper2(OSTATE, $1, $2), $3); }
    | ';' line_breaks       { $$ = oper2(OSTATE, 0, oper2(OJUNK, oper0(OSEMICOLON), $2)); }
    | T_SEMINL line_breaks  { $$ = oper2(OSTATE, 0, oper2(OJUNK, oper0(OSNEWLINE), $2)); }
    | compound_statement
    ;

optional_simple
    : simple_statement
    | %empty                { $$ = 0; }
    ;

simple_statement
    : expression
    | T_PRINT print_list redirection expression
        {
            $$ = oper3(OPRINT, $2, $3, $4);
            do_opens = saw_OFS = saw_ORS = 1;
            if (!$2) need_entire = 1;
            do_fancy_opens = 1; (void)$4;
        }
    | T_PRINT print_list
        { $$ = oper1(OPRINT, $2); saw_OFS = saw_ORS = 1; if (!$2) need_entire = 1; }
    | T_PRINTF print_list redirection expression
        {
            $$ = oper3(OPRINTF, $2, $3, $4);
            do_opens = 1;
            if (!$2) need_entire = 1;
            do_fancy_opens = 1; (void)$4;
        }
    | T_PRINTF print_list   { $$ = oper1(OPRINTF, $2); if (!$2) need_entire = 1; }
    | T_BREAK               { $$ = oper0(OBREAK); }
    | T_NEXT                { $$ = oper0(ONEXT); }
    | T_EXIT                { $$ = oper0(OEXIT); }
    | T_EXIT condition      { $$ = oper1(OEXIT, $2); }
    | T_CONTINUE            { $$ = oper0(OCONTINUE); }
    | T_RETURN              { $$ = oper0(ORETURN); }
    | T_RETURN condition    { $$ = oper1(ORETURN, $2); }
    | T_DELETE T_VAR '[' subscripts ']' { $$ = oper2(ODELETE, aryrefarg($2), $4); }
    | T_DELETE T_VAR        { $$ = oper1(ODELETE, aryrefarg($2)); }
    | T_DO line_breaks statement T_WHILE '(' condition ')'
        { $$ = oper2(ODO, bl($3, $2), $6); }
    ;

for_semi
    : ';' line_breaks
    | T_SEMINL line_breaks
    ;

redirection
    : '>'                   { $$ = oper1(OREDIR, string(">", 1)); }
    | T_APPEND              { $$ = oper1(OREDIR, string(">>", 2)); }
    | '|'                   { $$ = oper1(OREDIR, string("|", 1)); }
    ;

compound_statement
    : T_IF '(' condition ')' line_breaks statement
        { $$ = oper2(OIF, $3, bl($6, $5)); }
    | T_IF '(' condition ')' line_breaks statement T_ELSE line_breaks statement
        { $$ = oper3(OIF, $3, bl($6, $5), bl($9, $8)); }
    | T_WHILE '(' condition ')' line_breaks statement
        { $$ = oper2(OWHILE, $3, bl($6, $5)); }
    | T_FOR '(' optional_simple for_semi condition for_semi optional_simple ')' line_breaks statement
        { $$ = oper4(OFOR, $3, $5, $7, bl($10, $9)); }
    | T_FOR '(' optional_simple for_semi for_semi optional_simple ')' line_breaks statement
        { $$ = oper4(OFOR, $3, string("", 0), $6, bl($9, $8)); }
    | T_FOR '(' expression ')' line_breaks statement
        { $$ = oper2(OFORIN, $3, bl($6, $5)); }
    | '{' line_breaks statement_list '}' line_breaks
        { $$ = oper3(OBLOCK, oper2(OJUNK, $2, $3), 0, $5); }
    ;

%%
