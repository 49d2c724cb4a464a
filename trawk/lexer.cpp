// The awk lexer: tokens for the grammar, plus the facts the later passes
// need about fields, separators and names.
#include "awkgram.h"
#include "trawk.h"

#include <cstdlib>
#include <cstring>

extern "C" {

// Reads awk source line by line into linestr and hands the grammar one token per yylex call, with
// bufptr keeping the place between calls. Text that a token carries goes into a string leaf whose
// index is left in yylval. expectterm, set as tokens go by, decides whether the next "/" opens a
// pattern or divides. Along the way flags such as do_split, maxfld and const_FS are set from the
// fields and special variables the program mentions. Run lex_reset before reading another program,
// or the position, end flag and renamed words carry over.
StrBuf *linestr;
char *bufptr;
int line;
const char *filename = "-";
FILE *rsfp;
char *tokenbuf;
int tokenbuf_cap;
int expectterm = 1;
int idtype;

} // extern "C"

// growstr is given the address of tokenbuf, so the buffer may move: take pointers into it only
// after this call.
void tokenbuf_need(int n) {
    growstr(&tokenbuf, &tokenbuf_cap, n < 2048 ? 2048 : n);
}

namespace {

// Where the lexer planted the byte that stands for a closing brace.
char *S_brace_mark;
// Set once reading has ended. From then on rsfp is either stdin or already closed, so it must not
// be read or closed again.
bool S_at_eof;

void S_forget_renames();

} // namespace

void lex_reset() {
    if (rsfp && rsfp != stdin && !S_at_eof)
        fclose(rsfp);
    rsfp = nullptr;
    bufptr = nullptr;
    line = 0;
    expectterm = 1;
    idtype = 0;
    S_brace_mark = nullptr;
    S_at_eof = false;
    S_forget_renames();
}

namespace {

bool S_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool S_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool S_digit(int c) {
    return c >= '0' && c <= '9';
}
bool S_word(int c) {
    return S_alpha(c) || S_digit(c) || c == '_';
}

const char *S_curline() {
    return linestr->text ? linestr->text : "";
}

// Makes a STRING leaf of source text. A byte above 126, and the byte that
// introduces such an encoding, become that byte followed by two hex digits,
// so that no later stage mistakes one for a mark of its own.
int S_text_leaf(const char *src) {
    static const char hex[] = "0123456789abcdef";
    size_t n = strlen(src);
    char *buf = static_cast<char *>(safemalloc(3 * n + 1));
    char *d = buf;
    // Bytes are read as unsigned so that high ones pass the 0x7f test and give hex indexes from 0
    // to 15. Byte 0xe9 becomes ENCODED_BYTE, 'e', '9', which is why the buffer allows three bytes
    // for one.
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(src); *s; s++) {
        if (*s >= 0x7f || *s == static_cast<unsigned char>(ENCODED_BYTE)) {
            *d++ = ENCODED_BYTE;
            *d++ = hex[*s >> 4];
            *d++ = hex[*s & 15];
        } else {
            *d++ = static_cast<char>(*s);
        }
    }
    *d = '\0';
    int node = string(buf, 0);
    safefree(buf);
    return node;
}

// Reads the next line into linestr; false at the end of the program text.
bool S_next_line(char **s) {
    if (S_at_eof)
        return false;
    line++;
    char *p = str_gets(linestr, rsfp);
    if (!p) {
        if (rsfp != stdin)
            fclose(rsfp);
        S_at_eof = true;
        *s = linestr->text;
        return false;
    }
    *s = p;
    return true;
}

// Words of the target language: an awk name equal to one of them gets an
// upper-case first letter.
const char *const S_target_words[] = {
    "chdir",   "crypt",  "chop",   "chmod",  "chown",    "die",    "elsif",  "eq",
    "eval",    "eof",    "each",   "exec",   "foreach",  "format", "fork",   "fh",
    "ge",      "gt",     "goto",   "gmtime", "hex",      "join",   "keys",   "kill",
    "last",    "local",  "lt",     "le",     "locatime", "link",   "m",      "ne",
    "open",    "ord",    "oct",    "push",   "pop",      "reset",  "redo",   "rename",
    "s",       "shift",  "select", "seek",   "stat",     "study",  "sleep",  "symlink",
    "sort",    "tr",     "tell",   "time",   "times",    "until",  "unless", "umask",
    "unshift", "unlink", "utime",  "values", "write",    "wait",   "x",      "y",
};

constexpr size_t S_TARGET_WORDS = sizeof S_target_words / sizeof S_target_words[0];

// Which of those the program has used as names.
bool S_renamed[S_TARGET_WORDS];

void S_forget_renames() {
    for (bool &r : S_renamed)
        r = false;
}

// Upper-cases the first letter in place, so last becomes Last, and notes the word for
// renamed_words. The arithmetic holds because each table word starts with a lower-case letter.
// Other names are left alone.
void S_rename(char *name) {
    for (size_t i = 0; i < S_TARGET_WORDS; i++) {
        if (strcmp(name, S_target_words[i]) == 0) {
            name[0] = static_cast<char>(name[0] - 'a' + 'A');
            S_renamed[i] = true;
            return;
        }
    }
}

// One reserved word and what S_name does on meeting it: token is returned, a nonzero value goes to
// yylval, and term is stored in expectterm.
struct Keyword {
    const char *word;
    int token;
    int value; // node type for T_BUILTIN and T_ATAN2
    int term;  // expectterm afterwards
};

const Keyword S_keywords[] = {
    {"BEGIN", T_BEGIN, 0, 1},
    {"END", T_END, 0, 1},
    {"break", T_BREAK, 0, 1},
    {"continue", T_CONTINUE, 0, 1},
    {"do", T_DO, 0, 1},
    {"delete", T_DELETE, 0, 1},
    {"else", T_ELSE, 0, 1},
    {"for", T_FOR, 0, 1},
    {"if", T_IF, 0, 1},
    {"in", T_IN, 0, 1},
    {"while", T_WHILE, 0, 1},
    {"function", T_FUNCTION, 0, 1},
    {"print", T_PRINT, 0, 1},
    {"printf", T_PRINTF, 0, 1},
    {"split", T_SPLIT, 0, 0},
    {"exit", T_EXIT, 0, 1},
    {"next", T_NEXT, 0, 1},
    {"return", T_RETURN, 0, 1},
    {"getline", T_GETLINE, 0, 1},
    {"sub", T_SUB, 0, 1},
    {"gsub", T_GSUB, 0, 1},
    {"match", T_MATCH, 0, 1},
    {"index", T_INDEX, 0, 1},
    {"substr", T_SUBSTR, 0, 1},
    {"length", T_BUILTIN, OLENGTH, 1},
    {"log", T_BUILTIN, OLOG, 1},
    {"exp", T_BUILTIN, OEXP, 1},
    {"sqrt", T_BUILTIN, OSQRT, 1},
    {"int", T_BUILTIN, OINT, 1},
    {"sin", T_BUILTIN, OSIN, 1},
    {"cos", T_BUILTIN, OCOS, 1},
    {"rand", T_BUILTIN, ORAND, 1},
    {"srand", T_BUILTIN, OSRAND, 1},
    {"system", T_BUILTIN, OSYSTEM, 1},
    {"close", T_BUILTIN, OCLOSE, 1},
    {"atan2", T_ATAN2, OATAN2, 1},
};

// Special variables whose names become the target language's names.
struct Special {
    const char *word;
    const char *name;
};

const Special S_specials[] = {
    {"FILENAME", "ARGV"}, {"FS", "FS"}, {"NF", "NF"},  {"RS", "/"},
    {"ORS", "\\"},        {"OFS", ","}, {"OFMT", "OFMT"}, {"SUBSEP", ";"},
};

// Takes a run of word characters at *sp, moves *sp past it and returns its token. The order of
// lookups matters: keywords first, then sprintf, ARGV and the special variables, and only what
// remains is an ordinary name that S_rename may change.
int S_name(char **sp) {
    char *s = *sp;
    char *start = s;
    while (S_word(*s))
        s++;
    int n = static_cast<int>(s - start);
    tokenbuf_need(n + 1);
    memcpy(tokenbuf, start, n);
    tokenbuf[n] = '\0';
    // Only a "(" directly against the name marks a call: f(x) gives T_CALL, f (x) gives T_VAR.
    idtype = *s == '(' ? T_CALL : T_VAR;
    *sp = s;

    for (const Keyword &k : S_keywords) {
        if (strcmp(tokenbuf, k.word) != 0)
            continue;
        expectterm = k.term;
        if (k.token == T_EXIT || k.token == T_NEXT)
            saw_line_op = 1;
        if (k.value)
            yylval = k.value;
        if (k.token == T_BUILTIN && k.value == OCLOSE)
            do_fancy_opens = 1;
        if (k.token == T_BEGIN)
            in_begin = 1; // until the parser has the BEGIN action
        return k.token;
    }
    if (strcmp(tokenbuf, "sprintf") == 0) {
        expectterm = 1;
        return old_awk ? T_SPRINTF_OLD : T_SPRINTF;
    }
    if (strcmp(tokenbuf, "ARGV") == 0) {
        // numary enters ARGV in symtab as an array at once, without waiting for a subscript.
        yylval = numary(string("ARGV", 0));
        expectterm = 0;
        return T_VAR;
    }
    for (const Special &sp_ : S_specials) {
        if (strcmp(tokenbuf, sp_.word) != 0)
            continue;
        if (strcmp(sp_.word, "FS") == 0) {
            // Only the first mention of FS can supply a constant separator, and only while
            // in_begin is set. The text ahead is peeked at without being consumed: FS = ":" stores
            // the code of ':' in const_FS, while a longer separator such as "ab" stores nothing.
            if (saw_FS++ == 0 && in_begin) {
                const char *d = s;
                while (*d == ' ' || *d == '\t')
                    d++;
                if (*d == '=') {
                    d++;
                    while (*d == ' ' || *d == '\t')
                        d++;
                    if (*d == '"' && d[1] && d[2] == '"')
                        const_FS = static_cast<unsigned char>(d[1]);
                }
            }
        } else if (strcmp(sp_.word, "NF") == 0) {
            split_to_array = do_split = do_chop = 1;
        } else if (strcmp(sp_.word, "RS") == 0) {
            saw_RS = 1;
        } else if (strcmp(sp_.word, "ORS") == 0) {
            saw_ORS = 1;
        } else if (strcmp(sp_.word, "OFS") == 0) {
            saw_OFS = 1;
        }
        yylval = string(sp_.name, 0);
        // A variable is a whole term: a "/" after it divides.
        expectterm = 0;
        // T_VAR rather than idtype, so a special variable followed by "(" is still a variable.
        return T_VAR;
    }
    if (strcmp(tokenbuf, "NR") == 0)
        saw_NR = 1;
    S_rename(tokenbuf);
    if (strcmp(tokenbuf, "ENVIRON") == 0)
        strcpy(tokenbuf, "ENV"); // the environment is the target language's %ENV
    yylval = string(tokenbuf, 0);
    expectterm = 0;
    return idtype;
}

} // namespace

// The names S_rename changed in this program, as the alternatives of a
// pattern (empty when none).
void renamed_words(StrBuf *str) {
    // Lists the words as the table spells them, in table order: a program using x and last gives
    // last|x. Pass an empty str, because text already in it would put a "|" before the first word.
    for (size_t i = 0; i < S_TARGET_WORDS; i++) {
        if (!S_renamed[i])
            continue;
        if (str->len)
            str_cat(str, "|");
        str_cat(str, S_target_words[i]);
    }
}

extern "C" {

void yyerror(const char *msg) {
    // The parser's own word for a full stack.
    if (strcmp(msg, "memory exhausted") == 0)
        msg = "yacc stack overflow";
    fprintf(stderr, "%s in file %s at line %d\n", msg, filename, line);
}

// Copies the pattern between the slashes into tokenbuf, makes a leaf of it for yylval and returns
// the position after the closing "/". For example /a\/b[/]/ gives the text a\/b[\/].
char *scanpat(char *s) {
    if (*s != '/')
        Myfatal("Search pattern not found:\n%s", S_curline());
    s++;
    // At worst each source byte becomes two, as when a "/" in brackets gains a backslash; the rest
    // covers the terminator.
    tokenbuf_need(2 * static_cast<int>(strlen(s)) + 2);
    char *d = tokenbuf;
    while (*s && *s != '\n' && *s != '/') {
        if (*s == '\\') {
            // Left to the next turn of the loop, "/" would end the pattern, a backslash would
            // start another escape and "[" would open a bracket list, so these are copied together
            // with their backslash. Before other characters the backslash goes alone and the
            // character follows as plain text.
            if (s[1] == '/' || s[1] == '\\' || s[1] == '[')
                *d++ = *s++;
            *d++ = *s++;
            continue;
        }
        if (*s == '[') {
            *d++ = *s++;
            // Inside brackets a "/" does not end the pattern. Both it and a "-" just before the
            // "]" are given a backslash, so [a-] becomes [a\-].
            while (*s && *s != '\n' && *s != ']') {
                if (*s == '\\') {
                    *d++ = *s++;
                    if (*s && *s != '\n')
                        *d++ = *s++;
                } else if (*s == '/') {
                    *d++ = '\\';
                    *d++ = *s++;
                } else if (*s == '-' && s[1] == ']') {
                    *d++ = '\\';
                    *d++ = *s++;
                } else {
                    *d++ = *s++;
                }
            }
            if (*s != ']')
                Myfatal("Search pattern not terminated:\n%s", S_curline());
            *d++ = *s++;
            continue;
        }
        *d++ = *s++;
    }
    if (*s != '/')
        Myfatal("Search pattern not terminated:\n%s", S_curline());
    *d = '\0';
    yylval = S_text_leaf(tokenbuf);
    return s + 1;
}

// Leaves the number's text in yylval and returns the position after it. The text is kept as
// written rather than converted, apart from leading zeros and a point with no digit after it: 5.
// becomes 5.
char *scannum(char *s) {
    tokenbuf_need(static_cast<int>(strlen(s)) + 1);
    char *d = tokenbuf;
    while (S_digit(*s))
        *d++ = *s++;
    if (*s == '.') {
        if (S_digit(s[1])) {
            *d++ = *s++;
            while (S_digit(*s))
                *d++ = *s++;
        } else {
            s++;
        }
    }
    // The e belongs to the number only when a sign or digit follows; otherwise it is left for the
    // next token, so 2ex is 2 and then ex.
    if ((*s == 'e' || *s == 'E') && (s[1] == '+' || s[1] == '-' || S_digit(s[1]))) {
        *d++ = *s++;
        if (*s == '+' || *s == '-')
            *d++ = *s++;
        while (S_digit(*s))
            *d++ = *s++;
    }
    *d = '\0';
    // A leading 0 makes an octal constant in the target language.
    char *t = tokenbuf;
    // Stops when the next character is not a digit: 007 becomes 7, 00 becomes 0 and 0.5 keeps its
    // zero.
    while (t[0] == '0' && S_digit(t[1]))
        t++;
    yylval = string(t, 0);
    return s;
}

// Returns the next token, or 0 at the end of the program. Input that yields no token, such as
// blanks and joined lines, goes round the loop with continue. The token cases settle bufptr and
// expectterm before returning, because the next call starts from them.
int yylex() {
    char *s = bufptr;
    for (;;) {
        if (!s) {
            if (!S_next_line(&s)) {
                bufptr = s;
                return 0;
            }
            continue;
        }
        int c = static_cast<unsigned char>(*s);
        switch (c) {
        // The end of this line's text, not of the program. The newline and comment cases write a
        // NUL themselves so that the next call comes here and fetches a new line.
        case '\0':
            if (!S_next_line(&s)) {
                bufptr = s;
                return 0;
            }
            continue;
        case ' ':
        case '\t':
            s++;
            continue;
        case '\\':
            // A backslash at the end of a line joins the next one to it: no T_NEWLINE is returned.
            if (s[1] == '\n' || s[1] == '\0') {
                if (!S_next_line(&s)) {
                    bufptr = s;
                    return 0;
                }
                continue;
            }
            yyerror("Ignoring spurious backslash");
            s++;
            continue;
        case '\n':
            *s = '\0';
            bufptr = s;
            expectterm = 1;
            return T_NEWLINE;
        case ';':
            expectterm = 1;
            if (s[1] == '\n') {
                bufptr = s + 2;
                return T_SEMINL;
            }
            bufptr = s + 1;
            return ';';
        // A comment takes the newline into its leaf, so T_COMMENT also stands for the line end and
        // no T_NEWLINE follows. The leaf has to be made before the "#" is overwritten with a NUL.
        case '#': {
            size_t n = strlen(s);
            if (n && s[n - 1] == '\n') {
                yylval = S_text_leaf(s);
            } else {
                // The last line of the file: the comment still ends its line.
                StrBuf *t = str_make(s);
                str_cat(t, "\n");
                yylval = S_text_leaf(t->text);
                str_free(t);
            }
            *s = '\0';
            bufptr = s;
            expectterm = 1;
            return T_COMMENT;
        }
        // A closing brace becomes two tokens, ";" now and "}" on the next call, so the last
        // statement of a block is ended even without its own ";". The mark byte left in the line
        // brings the next call to the default case. When only blanks remain, the mark goes on the
        // last of them: in "}\n" it replaces the newline, and no T_NEWLINE follows.
        case '}': {
            char *d = s + 1;
            while (S_blank(*d))
                d++;
            if (!*d)
                s = d - 1;
            *s = '\177';
            S_brace_mark = s;
            bufptr = s;
            expectterm = 1;
            return ';';
        }
        case '{':
        case ')':
        case ':':
        case '?':
        case '[':
        case ']':
            bufptr = s + 1;
            expectterm = 0;
            return c;
        case '(':
        case ',':
            bufptr = s + 1;
            expectterm = 1;
            return c;
        case '|':
            expectterm = 1;
            if (s[1] == '|') {
                bufptr = s + 2;
                return T_OROR;
            }
            {
                // Looks past blanks to tell cmd | getline from a pipe on output. Only the "|" is
                // consumed; getline comes as its own token.
                const char *d = s + 1;
                while (*d == ' ' || *d == '\t')
                    d++;
                bufptr = s + 1;
                return strncmp(d, "getline", 7) == 0 ? 'p' : '|';
            }
        case '&':
            expectterm = 1;
            if (s[1] == '&') {
                bufptr = s + 2;
                return T_ANDAND;
            }
            bufptr = s + 1;
            return '&';
        case '=':
            expectterm = 1;
            if (s[1] == '=') {
                yylval = string("==", 2);
                bufptr = s + 2;
                return T_RELOP;
            }
            yylval = string("=", 1);
            bufptr = s + 1;
            return T_ASSIGNOP;
        case '!':
            expectterm = 1;
            if (s[1] == '=' || s[1] == '~') {
                // The length is passed because s runs on to the end of the line, and without it
                // the leaf would hold all of that.
                yylval = string(s, 2);
                bufptr = s + 2;
                return s[1] == '=' ? T_RELOP : T_MATCHOP;
            }
            bufptr = s + 1;
            return T_NOT;
        case '<':
            expectterm = 1;
            if (s[1] == '=') {
                yylval = string("<=", 2);
                bufptr = s + 2;
                return T_RELOP;
            }
            bufptr = s + 1;
            return '<';
        case '>':
            expectterm = 1;
            if (s[1] == '=') {
                yylval = string(">=", 2);
                bufptr = s + 2;
                return T_RELOP;
            }
            if (s[1] == '>') {
                yylval = string(">>", 2);
                bufptr = s + 2;
                return T_APPEND;
            }
            bufptr = s + 1;
            return '>';
        case '~':
            expectterm = 1;
            yylval = string("~", 1);
            bufptr = s + 1;
            return T_MATCHOP;
        case '+':
        case '-':
            expectterm = 1;
            // The doubled sign is tried first, so a+++b reads as a, ++, +, b.
            if (s[1] == c) {
                bufptr = s + 2;
                return c == '+' ? T_INCR : T_DECR;
            }
            if (s[1] == '=') {
                yylval = string(s, 2);
                bufptr = s + 2;
                return T_ASSIGNOP;
            }
            bufptr = s + 1;
            return c;
        case '*':
        case '%':
            expectterm = 1;
            if (s[1] == '=') {
                yylval = string(s, 2);
                bufptr = s + 2;
                return T_ASSIGNOP;
            }
            bufptr = s + 1;
            return c;
        case '^':
            expectterm = 1;
            if (s[1] == '=') {
                yylval = string("**=", 3);
                bufptr = s + 2;
                return T_ASSIGNOP;
            }
            bufptr = s + 1;
            return c;
        case '/':
            // In a / b the name cleared expectterm, so the slash divides; after "(" or "~" it is
            // set, and scanpat reads a pattern.
            if (expectterm) {
                bufptr = scanpat(s);
                expectterm = 0;
                return T_REGEX;
            }
            expectterm = 1;
            if (s[1] == '=') {
                yylval = string("/=", 2);
                bufptr = s + 2;
                return T_ASSIGNOP;
            }
            bufptr = s + 1;
            return c;
        case '"': {
            s++;
            tokenbuf_need(2 * static_cast<int>(strlen(s)) + 2);
            char *d = cpy2(tokenbuf, s, '"');
            if (*d != '"')
                Myfatal("String not terminated:\n%s", S_curline());
            yylval = S_text_leaf(tokenbuf);
            bufptr = d + 1;
            expectterm = 0;
            return T_STRING;
        }
        case '$': {
            // $0 is the whole record, so do_split is left alone. The test on s[2] sends $01 and
            // the like to the numbered fields instead.
            if (s[1] == '0' && !S_digit(s[2])) {
                do_chop = need_entire = 1;
                yylval = string("0", 1);
                bufptr = s + 2;
                expectterm = 0;
                return T_VAR;
            }
            do_split = 1;
            if (S_digit(s[1])) {
                char *d = s + 1;
                while (S_digit(*d))
                    d++;
                // For $12, d ends three past s, so 3 - 1 = 2 digits go into the leaf.
                yylval = string(s + 1, static_cast<int>(d - s - 1));
                // A field past the largest int is never split into: it stays empty.
                int n = field_number(s + 1);
                if (n > maxfld)
                    maxfld = n;
                bufptr = d;
                expectterm = 0;
                return T_FIELD;
            }
            if (S_word(s[1])) {
                char *d = s + 1;
                while (S_word(*d))
                    d++;
                int n = static_cast<int>(d - s - 1);
                tokenbuf_need(n + 1);
                memcpy(tokenbuf, s + 1, n);
                tokenbuf[n] = '\0';
                // The same name as the variable it stands for elsewhere.
                S_rename(tokenbuf);
                yylval = string(tokenbuf, 0);
                split_to_array = 1;
                bufptr = d;
                // $i is a whole term: a "/" after it divides.
                expectterm = 0;
                return T_NAMEDFIELD;
            }
            // Any other operand, such as the parenthesis in $(i+1), is left for the grammar to
            // read.
            split_to_array = 1;
            bufptr = s + 1;
            expectterm = 0;
            return T_DOLLAR;
        }
        default:
            // The position is compared as well as the byte, so a 0177 elsewhere in the source is
            // not taken for a brace.
            if (c == 0177 && s == S_brace_mark) {
                S_brace_mark = nullptr;
                bufptr = s + 1;
                expectterm = 1;
                return '}';
            }
            if (c == '.' || S_digit(c)) {
                bufptr = scannum(s);
                expectterm = 0;
                return T_NUMBER;
            }
            if (S_alpha(c)) {
                int tok = S_name(&s);
                bufptr = s;
                return tok;
            }
            fprintf(stderr, "Unrecognized character %c in file %s line %d--ignoring.\n", c,
                    filename, line);
            s++;
            continue;
        }
    }
}

} // extern "C"
