/* The grammar of the language. Only its tables are used: the driver in
 * grammar.cpp runs the automaton and performs each rule's action by rule number,
 * so the rules carry no actions and their order is fixed. */

%define api.prefix {zorvgram_}
%expect 22
%token-table

%union {
    int ival;
    char *pval;
    void *opval;
}

/* The kind of each symbol's value, read back by the table generator. */
%destructor { S_value_kind = 1; } <opval>
%destructor { S_value_kind = 2; } <pval>
%destructor { S_value_kind = 3; } <ival>

%token END_OF_INPUT 0
%token <ival> '{' '}' '[' ']' '-' '+' '$' '@' '%' '*' '&' ';'
%token <opval> TOKEN_BAREWORD 258 TOKEN_METHOD_NAME 259 TOKEN_METHOD_PAREN 260
%token <opval> TOKEN_TERM 261 TOKEN_PATTERN_OP 262 TOKEN_LEXICAL_VAR 263
%token <opval> TOKEN_SUB_NOARGS 264 TOKEN_SUB_UNARY 265 TOKEN_SUB_LISTOP 266
%token <opval> TOKEN_PLUGIN_EXPR 267 TOKEN_PLUGIN_STMT 268
%token <pval> TOKEN_LABEL 269
%token <ival> TOKEN_KW_FORMAT 270 TOKEN_KW_SUB 271 TOKEN_KW_ANONSUB 272 TOKEN_KW_PACKAGE 273
%token <ival> TOKEN_KW_USE 274 TOKEN_KW_WHILE 275 TOKEN_KW_UNTIL 276 TOKEN_KW_IF 277
%token <ival> TOKEN_KW_UNLESS 278 TOKEN_KW_ELSE 279 TOKEN_KW_ELSIF 280 TOKEN_KW_CONTINUE 281
%token <ival> TOKEN_KW_FOR 282 TOKEN_KW_GIVEN 283 TOKEN_KW_WHEN 284 TOKEN_KW_DEFAULT 285
%token <ival> TOKEN_LOOP_CONTROL 286 TOKEN_OP_RANGE 287 TOKEN_ELLIPSIS_STMT 288
%token <ival> TOKEN_FUNC_NOARGS 289 TOKEN_UNARY_PAREN 290 TOKEN_FUNC_PAREN 291
%token <ival> TOKEN_UNARY 292 TOKEN_LISTOP 293 TOKEN_OP_RELATIONAL 294 TOKEN_OP_EQUALITY 295
%token <ival> TOKEN_OP_MULTIPLY 296 TOKEN_OP_ADD 297 TOKEN_LAST_INDEX 298 TOKEN_KW_DO 299
%token <ival> TOKEN_HASH_BRACE 300 TOKEN_PLAIN_CALL 301 TOKEN_KW_LOCAL 302 TOKEN_KW_MY 303
%token <ival> TOKEN_KW_MY_SUB 304 TOKEN_KW_REQUIRE 305 TOKEN_ATTR_COLON 306
%token <ival> TOKEN_PREC_LOWEST 307 TOKEN_OP_LOW_DOR 308 TOKEN_OP_LOW_OR 309
%token <ival> TOKEN_OP_LOW_AND 310 TOKEN_OP_LOW_NOT 311
%token <ival> ','
%token <ival> TOKEN_OP_ASSIGN 312
%token <ival> '?' ':'
%token <ival> TOKEN_OP_DOR 313 TOKEN_OP_OROR 314 TOKEN_OP_ANDAND 315 TOKEN_OP_BITOR 316
%token <ival> TOKEN_OP_BITAND 317 TOKEN_OP_SHIFT 318 TOKEN_OP_BIND 319
%token <ival> '!' '~'
%token <ival> TOKEN_OP_REFERENCE 320 TOKEN_PREC_NEGATE 321 TOKEN_OP_POWER 322
%token <ival> TOKEN_OP_POSTDEC 323 TOKEN_OP_POSTINC 324 TOKEN_OP_PREDEC 325
%token <ival> TOKEN_OP_PREINC 326 TOKEN_OP_ARROW 327
%token <ival> ')' '('
%token <ival> TOKEN_PLACEHOLDER 328

%type <ival> program
%type <opval> braced_block
%type <ival> block_scope_start
%type <ival> given_topic_slot
%type <ival> program_start
%type <opval> loop_body_block
%type <ival> loop_scope_start
%type <opval> statement_list
%type <opval> statement
%type <opval> simple_statement
%type <opval> else_part
%type <opval> if_statement
%type <opval> when_statement
%type <opval> continue_part
%type <opval> loop_statement
%type <opval> given_statement
%type <ival> lexicals_intro_point
%type <opval> optional_simple_statement
%type <opval> loop_condition
%type <opval> negated_condition
%type <opval> intro_expression
%type <opval> intro_optional_simple_statement
%type <opval> intro_negated_condition
%type <pval> statement_label
%type <opval> declaration
%type <opval> placeholder_statement
%type <opval> format_definition
%type <opval> format_name
%type <opval> lexical_subroutine_definition
%type <opval> subroutine_definition
%type <ival> named_sub_start
%type <ival> anon_sub_start
%type <ival> format_sub_start
%type <opval> subroutine_name
%type <opval> subroutine_prototype
%type <opval> subroutine_attributes
%type <opval> variable_attributes
%type <opval> subroutine_body
%type <opval> package_declaration
%type <opval> use_statement
%type <ival> use_special_block
%type <opval> expression
%type <opval> comma_list
%type <opval> list_operator_call
%type <opval> block_argument_sub
%type <opval> method_name
%type <opval> subscripted_term
%type <opval> infix_operation
%type <opval> unary_operation
%type <opval> anonymous_constructor
%type <opval> do_expression
%type <opval> operand
%type <opval> declared_variables
%type <opval> declared_term
%type <opval> optional_list
%type <opval> optional_list_with_comma
%type <opval> declared_scalar
%type <opval> ampersand_call
%type <opval> scalar_variable
%type <opval> array_variable
%type <opval> hash_variable
%type <opval> last_index_variable
%type <opval> glob_variable
%type <opval> indirect_object

%nonassoc TOKEN_LOOP_CONTROL
%left TOKEN_OP_LOW_DOR TOKEN_OP_LOW_OR
%left TOKEN_OP_LOW_AND
%right TOKEN_OP_LOW_NOT
%left ','
%right TOKEN_OP_ASSIGN
%right '?' ':'
%nonassoc TOKEN_OP_RANGE
%left TOKEN_OP_OROR TOKEN_OP_DOR
%left TOKEN_OP_ANDAND
%left TOKEN_OP_BITOR
%left TOKEN_OP_BITAND
%nonassoc TOKEN_OP_EQUALITY
%nonassoc TOKEN_OP_RELATIONAL
%nonassoc TOKEN_UNARY TOKEN_SUB_UNARY TOKEN_KW_REQUIRE TOKEN_KW_DO TOKEN_KW_LOCAL
%left TOKEN_OP_SHIFT
%left TOKEN_OP_ADD
%left TOKEN_OP_MULTIPLY
%left TOKEN_OP_BIND
%right '!' '~' '-' '+' TOKEN_OP_REFERENCE
%right TOKEN_OP_POWER
%nonassoc TOKEN_OP_PREINC TOKEN_OP_PREDEC TOKEN_OP_POSTINC TOKEN_OP_POSTDEC
%left TOKEN_OP_ARROW

%start program

%%

program: program_start statement_list ;

braced_block: '{' block_scope_start statement_list '}' ;

block_scope_start: %empty ;

given_topic_slot: %empty ;

program_start: %empty ;

loop_body_block: '{' loop_scope_start statement_list '}' ;

loop_scope_start: %empty ;

statement_list: %empty
    | statement_list declaration
    | statement_list statement
    ;

statement: statement_label if_statement
    | loop_statement
    | given_statement
    | statement_label when_statement
    | statement_label ';'
    | statement_label simple_statement ';'
    | statement_label TOKEN_PLUGIN_STMT
    ;

simple_statement: error
    | expression
    | expression TOKEN_KW_IF expression
    | expression TOKEN_KW_UNLESS expression
    | expression TOKEN_KW_WHILE expression
    | expression TOKEN_KW_UNTIL negated_condition
    | expression TOKEN_KW_FOR expression
    | expression TOKEN_KW_WHEN expression
    ;

else_part: %empty
    | TOKEN_KW_ELSE loop_body_block
    | TOKEN_KW_ELSIF '(' intro_expression ')' loop_body_block else_part
    ;

if_statement: TOKEN_KW_IF '(' block_scope_start intro_expression ')' loop_body_block else_part
    | TOKEN_KW_UNLESS '(' block_scope_start intro_negated_condition ')' loop_body_block else_part
    ;

when_statement: TOKEN_KW_WHEN '(' block_scope_start intro_expression ')' loop_body_block
    | TOKEN_KW_DEFAULT braced_block
    ;

continue_part: %empty
    | TOKEN_KW_CONTINUE braced_block
    ;

loop_statement: statement_label TOKEN_KW_WHILE '(' block_scope_start loop_condition ')'
        lexicals_intro_point loop_body_block continue_part
    | statement_label TOKEN_KW_UNTIL '(' block_scope_start negated_condition ')'
        lexicals_intro_point loop_body_block continue_part
    | statement_label TOKEN_KW_FOR TOKEN_KW_MY block_scope_start declared_scalar
        '(' intro_expression ')' loop_body_block continue_part
    | statement_label TOKEN_KW_FOR scalar_variable '(' block_scope_start intro_expression ')'
        loop_body_block continue_part
    | statement_label TOKEN_KW_FOR '(' block_scope_start intro_expression ')'
        loop_body_block continue_part
    | statement_label TOKEN_KW_FOR '(' block_scope_start intro_optional_simple_statement ';'
        loop_condition ';' lexicals_intro_point intro_optional_simple_statement ')'
        loop_body_block
    | statement_label braced_block continue_part
    ;

given_statement: statement_label TOKEN_KW_GIVEN '(' block_scope_start given_topic_slot
        intro_expression ')' loop_body_block
    ;

lexicals_intro_point: %empty ;

optional_simple_statement: %empty
    | simple_statement
    ;

loop_condition: %empty
    | expression
    ;

negated_condition: expression ;

intro_expression: expression ;

intro_optional_simple_statement: optional_simple_statement ;

intro_negated_condition: negated_condition ;

statement_label: %empty
    | TOKEN_LABEL
    ;

declaration: format_definition
    | subroutine_definition
    | lexical_subroutine_definition
    | package_declaration
    | use_statement
    | placeholder_statement
    ;

placeholder_statement: TOKEN_PLACEHOLDER ;

format_definition: TOKEN_KW_FORMAT format_sub_start format_name braced_block ;

format_name: TOKEN_BAREWORD
    | %empty
    ;

lexical_subroutine_definition: TOKEN_KW_MY_SUB named_sub_start subroutine_name
        subroutine_prototype subroutine_attributes subroutine_body
    ;

subroutine_definition: TOKEN_KW_SUB named_sub_start subroutine_name subroutine_prototype
        subroutine_attributes subroutine_body
    ;

named_sub_start: %empty ;

anon_sub_start: %empty ;

format_sub_start: %empty ;

subroutine_name: TOKEN_BAREWORD ;

subroutine_prototype: %empty
    | TOKEN_TERM
    ;

subroutine_attributes: %empty
    | TOKEN_ATTR_COLON TOKEN_TERM
    | TOKEN_ATTR_COLON
    ;

variable_attributes: TOKEN_ATTR_COLON TOKEN_TERM
    | TOKEN_ATTR_COLON
    ;

subroutine_body: braced_block
    | ';'
    ;

package_declaration: TOKEN_KW_PACKAGE TOKEN_BAREWORD TOKEN_BAREWORD ';' ;

use_special_block: %empty ;

use_statement: TOKEN_KW_USE named_sub_start use_special_block TOKEN_BAREWORD TOKEN_BAREWORD
        optional_list ';'
    ;

expression: expression TOKEN_OP_LOW_AND expression
    | expression TOKEN_OP_LOW_OR expression
    | expression TOKEN_OP_LOW_DOR expression
    | comma_list
    ;

comma_list: comma_list ','
    | comma_list ',' operand
    | operand
    ;

list_operator_call: TOKEN_LISTOP indirect_object comma_list
    | TOKEN_FUNC_PAREN '(' indirect_object expression ')'
    | operand TOKEN_OP_ARROW method_name '(' optional_list_with_comma ')'
    | operand TOKEN_OP_ARROW method_name
    | TOKEN_METHOD_NAME indirect_object optional_list
    | TOKEN_METHOD_PAREN indirect_object '(' optional_list_with_comma ')'
    | TOKEN_LISTOP optional_list
    | TOKEN_FUNC_PAREN '(' optional_list_with_comma ')'
    ;

block_argument_sub: %empty ;

list_operator_call: TOKEN_SUB_LISTOP anon_sub_start braced_block block_argument_sub optional_list ;

method_name: TOKEN_METHOD_NAME
    | scalar_variable
    ;

subscripted_term: glob_variable '{' expression ';' '}'
    | scalar_variable '[' expression ']'
    | operand TOKEN_OP_ARROW '[' expression ']'
    | subscripted_term '[' expression ']'
    | scalar_variable '{' expression ';' '}'
    | operand TOKEN_OP_ARROW '{' expression ';' '}'
    | subscripted_term '{' expression ';' '}'
    | operand TOKEN_OP_ARROW '(' ')'
    | operand TOKEN_OP_ARROW '(' expression ')'
    | subscripted_term '(' expression ')'
    | subscripted_term '(' ')'
    | '(' expression ')' '[' expression ']'
    | '(' ')' '[' expression ']'
    ;

infix_operation: operand TOKEN_OP_ASSIGN operand
    | operand TOKEN_OP_POWER operand
    | operand TOKEN_OP_MULTIPLY operand
    | operand TOKEN_OP_ADD operand
    | operand TOKEN_OP_SHIFT operand
    | operand TOKEN_OP_RELATIONAL operand
    | operand TOKEN_OP_EQUALITY operand
    | operand TOKEN_OP_BITAND operand
    | operand TOKEN_OP_BITOR operand
    | operand TOKEN_OP_RANGE operand
    | operand TOKEN_OP_ANDAND operand
    | operand TOKEN_OP_OROR operand
    | operand TOKEN_OP_DOR operand
    | operand TOKEN_OP_BIND operand
    ;

unary_operation: '-' operand
    | '+' operand
    | '!' operand
    | '~' operand
    | operand TOKEN_OP_POSTINC
    | operand TOKEN_OP_POSTDEC
    | TOKEN_OP_PREINC operand
    | TOKEN_OP_PREDEC operand
    ;

anonymous_constructor: '[' expression ']'
    | '[' ']'
    | TOKEN_HASH_BRACE expression ';' '}'
    | TOKEN_HASH_BRACE ';' '}'
    | TOKEN_KW_ANONSUB anon_sub_start subroutine_prototype subroutine_attributes braced_block

    ;

do_expression: TOKEN_KW_DO operand
    | TOKEN_KW_DO braced_block
    | TOKEN_KW_DO TOKEN_BAREWORD '(' ')'
    | TOKEN_KW_DO TOKEN_BAREWORD '(' expression ')'
    | TOKEN_KW_DO scalar_variable '(' ')'
    | TOKEN_KW_DO scalar_variable '(' expression ')'
    ;

operand: infix_operation
    | unary_operation
    | anonymous_constructor
    | do_expression
    | operand '?' operand ':' operand
    | TOKEN_OP_REFERENCE operand
    | declared_variables
    | TOKEN_KW_LOCAL operand
    | '(' expression ')'
    | '(' ')'
    | scalar_variable
    | glob_variable
    | hash_variable
    | array_variable
    | last_index_variable
    | subscripted_term
    | array_variable '[' expression ']'
    | array_variable '{' expression ';' '}'
    | TOKEN_TERM
    | ampersand_call
    | ampersand_call '(' ')'
    | ampersand_call '(' expression ')'
    | TOKEN_PLAIN_CALL TOKEN_BAREWORD optional_list
    | TOKEN_LOOP_CONTROL
    | TOKEN_LOOP_CONTROL operand
    | TOKEN_OP_LOW_NOT comma_list
    | TOKEN_UNARY
    | TOKEN_UNARY braced_block
    | TOKEN_UNARY operand
    | TOKEN_KW_REQUIRE
    | TOKEN_KW_REQUIRE operand
    | TOKEN_SUB_UNARY
    | TOKEN_SUB_UNARY operand
    | TOKEN_FUNC_NOARGS
    | TOKEN_FUNC_NOARGS '(' ')'
    | TOKEN_SUB_NOARGS
    | TOKEN_UNARY_PAREN '(' ')'
    | TOKEN_UNARY_PAREN '(' expression ')'
    | TOKEN_PATTERN_OP '(' comma_list ')'
    | TOKEN_BAREWORD
    | list_operator_call
    | TOKEN_ELLIPSIS_STMT
    | TOKEN_PLUGIN_EXPR
    ;

declared_variables: TOKEN_KW_MY declared_term variable_attributes
    | TOKEN_KW_MY declared_term
    ;

declared_term: '(' expression ')'
    | '(' ')'
    | scalar_variable
    | hash_variable
    | array_variable
    ;

optional_list: %empty
    | comma_list
    ;

optional_list_with_comma: %empty
    | expression
    | expression ','
    ;

declared_scalar: scalar_variable ;

ampersand_call: '&' indirect_object ;

scalar_variable: '$' indirect_object ;

array_variable: '@' indirect_object ;

hash_variable: '%' indirect_object ;

last_index_variable: TOKEN_LAST_INDEX indirect_object ;

glob_variable: '*' indirect_object ;

indirect_object: TOKEN_BAREWORD
    | scalar_variable
    | braced_block
    | TOKEN_LEXICAL_VAR
    ;

%%
