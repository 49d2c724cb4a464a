// Build-time generator of the grammar's tables. Compiles the automaton that
// bison made from grammar.y and writes its tables, with the value kind of each
// symbol, as a header the parser driver includes.
// Usage: grammargen OUTFILE REPORT
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Set by the %destructor of each value type in grammar.y.
int S_value_kind;

int zorvgram_lex(void) {
    return 0;
}
void zorvgram_error(const char *) {}

#include ZORV_GRAMMAR_AUTOMATON

template <typename T>
void S_table(FILE *out, const char *type, const char *name, const T *v, int n) {
    std::fprintf(out, "constexpr %s %s[%d] = {", type, name, n);
    for (int i = 0; i < n; i++)
        std::fprintf(out, "%s%d,", i % 16 ? " " : "\n    ", (int)v[i]);
    std::fprintf(out, "\n};\n\n");
}

// The conflicts bison's report lists: those the precedence table decided, and the
// shift/reduce and reduce/reduce ones it had to resolve by default.
bool S_count_conflicts(const char *report, int counts[3]) {
    FILE *in = std::fopen(report, "r");
    if (!in)
        return false;
    char line[1024];
    while (std::fgets(line, sizeof line, in)) {
        if (std::strstr(line, "Conflict between rule") && std::strstr(line, "resolved as"))
            counts[0]++;
        const char *c = std::strstr(line, " conflicts: ");
        if (std::strncmp(line, "State ", 6) != 0 || !c)
            continue;
        // "State N conflicts: 1 shift/reduce, 2 reduce/reduce"
        for (c += std::strlen(" conflicts: "); *c;) {
            char *end;
            const long n = std::strtol(c, &end, 10);
            if (end == c)
                break;
            c = end + std::strspn(end, " ");
            if (std::strncmp(c, "shift/reduce", 12) == 0)
                counts[1] += (int)n;
            else if (std::strncmp(c, "reduce/reduce", 13) == 0)
                counts[2] += (int)n;
            c += std::strcspn(c, ",");
            c += std::strspn(c, ", ");
        }
    }
    std::fclose(in);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: grammargen OUTFILE REPORT\n");
        return 2;
    }
    int conflicts[3] = {0, 0, 0};
    if (!S_count_conflicts(argv[2], conflicts)) {
        std::perror(argv[2]);
        return 1;
    }
    FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    (void)&zorvgram_parse;
    constexpr int nsyms = YYNTOKENS + YYNNTS;
    unsigned char kinds[nsyms];
    for (int s = 0; s < nsyms; s++) {
        YYSTYPE v{};
        S_value_kind = 0;
        yydestruct(nullptr, (yysymbol_kind_t)s, &v);
        kinds[s] = (unsigned char)S_value_kind;
    }
    std::fprintf(out, "// Generated from grammar.y by grammargen. Do not edit.\n"
                      "#ifndef ZORV_GRAMMAR_TABLES_H\n#define ZORV_GRAMMAR_TABLES_H\n\n"
                      "namespace {\n\n");
    std::fprintf(out,
                 "constexpr int S_YYFINAL = %d;\nconstexpr int S_YYLAST = %d;\n"
                 "constexpr int S_YYNTOKENS = %d;\nconstexpr int S_YYNNTS = %d;\n"
                 "constexpr int S_YYNRULES = %d;\nconstexpr int S_YYNSTATES = %d;\n"
                 "constexpr int S_YYMAXUTOK = %d;\nconstexpr int S_YYPACT_NINF = %d;\n"
                 "constexpr int S_YYTABLE_NINF = %d;\nconstexpr int S_YYUNDEF = %d;\n"
                 "constexpr int S_YYERROR_SYM = %d;\n\n"
                 "// Conflicts: decided by precedence, shift/reduce and reduce/reduce left.\n"
                 "constexpr int S_SR_BY_PRECEDENCE = %d;\nconstexpr int S_SR_DEFAULT = %d;\n"
                 "constexpr int S_RR_DEFAULT = %d;\n\n",
                 YYFINAL, YYLAST, YYNTOKENS, YYNNTS, YYNRULES, YYNSTATES, YYMAXUTOK,
                 (int)YYPACT_NINF, (int)YYTABLE_NINF, (int)YYSYMBOL_YYUNDEF, (int)YYSYMBOL_YYerror,
                 conflicts[0], conflicts[1], conflicts[2]);
    std::fprintf(out, "// Value kinds: 0 none, 1 op, 2 text, 3 integer.\n");
    S_table(out, "unsigned char", "S_value_kind", kinds, nsyms);
    S_table(out, "unsigned char", "S_yytranslate", yytranslate, YYMAXUTOK + 1);
    S_table(out, "short", "S_yypact", yypact, YYNSTATES);
    S_table(out, "unsigned char", "S_yydefact", yydefact, YYNSTATES);
    S_table(out, "short", "S_yypgoto", yypgoto, YYNNTS);
    S_table(out, "short", "S_yydefgoto", yydefgoto, YYNNTS);
    S_table(out, "short", "S_yytable", yytable, YYLAST + 1);
    S_table(out, "short", "S_yycheck", yycheck, YYLAST + 1);
    S_table(out, "unsigned char", "S_yystos", yystos, YYNSTATES);
    S_table(out, "unsigned char", "S_yyr1", yyr1, YYNRULES + 1);
    S_table(out, "unsigned char", "S_yyr2", yyr2, YYNRULES + 1);
    std::fprintf(out, "constexpr const char *S_yytname[%d] = {", nsyms);
    for (int s = 0; s < nsyms; s++) {
        std::fprintf(out, "%s\"", s % 4 ? " " : "\n    ");
        for (const char *c = yytname[s]; *c; c++) {
            if (*c == '"' || *c == '\\')
                std::fputc('\\', out);
            std::fputc(*c, out);
        }
        std::fprintf(out, "\",");
    }
    std::fprintf(out, "\n};\n\n} // namespace\n\n#endif\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
