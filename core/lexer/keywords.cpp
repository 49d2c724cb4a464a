// The reserved words: their codes, which of them a sub may override, and the six
// that exist only where their feature is enabled.
#include <algorithm>
#include <array>
#include <string_view>

#include "lexer/lexer_internal.h"

namespace {

// Turns a word of program text into a signed number that says which reserved word it is, or 0 for
// an ordinary name. The hand-written table, kept in code order, is copied and sorted at compile
// time, and static assertions stop the build if its size, its numbering or the uniqueness of its
// words is broken. At run time Zorv_keyword does a binary search of the sorted copy, then asks
// S_feature_of whether the match depends on a feature that is enabled at this point of the
// program. The tables are constant, so a lookup changes no state here, though a misspelt elsif can
// raise a warning.
struct keyword_row {
    const char *name;
    // Equals the row's position counted from 1, which leaves 0 free to mean "not a keyword".
    I16 code;
    // Decides only the sign of the lookup's result: true makes the code negative.
    bool overridable;
};

// In code order.
constexpr keyword_row S_keywords[] = {
    {"__FILE__", 1, true},
    {"__LINE__", 2, true},
    {"__PACKAGE__", 3, true},
    {"__DATA__", 4, false},
    {"__END__", 5, false},
    {"AUTOLOAD", 6, false},
    {"BEGIN", 7, false},
    {"UNITCHECK", 8, false},
    {"CORE", 9, true},
    {"DESTROY", 10, false},
    {"END", 11, false},
    {"INIT", 12, false},
    {"CHECK", 13, false},
    {"abs", 14, true},
    {"accept", 15, true},
    {"alarm", 16, true},
    {"and", 17, true},
    {"atan2", 18, true},
    {"bind", 19, true},
    {"binmode", 20, true},
    {"bless", 21, true},
    {"break", 22, true},
    {"caller", 23, true},
    {"chdir", 24, true},
    {"chmod", 25, true},
    {"chomp", 26, true},
    {"chop", 27, true},
    {"chown", 28, true},
    {"chr", 29, true},
    {"chroot", 30, true},
    {"close", 31, true},
    {"closedir", 32, true},
    {"cmp", 33, true},
    {"connect", 34, true},
    {"continue", 35, true},
    {"cos", 36, true},
    {"crypt", 37, true},
    {"dbmclose", 38, true},
    {"dbmopen", 39, true},
    {"default", 40, false},
    {"defined", 41, false},
    {"delete", 42, false},
    {"die", 43, true},
    {"do", 44, false},
    {"dump", 45, true},
    {"each", 46, true},
    {"else", 47, false},
    {"elsif", 48, false},
    {"endgrent", 49, true},
    {"endhostent", 50, true},
    {"endnetent", 51, true},
    {"endprotoent", 52, true},
    {"endpwent", 53, true},
    {"endservent", 54, true},
    {"eof", 55, true},
    {"eq", 56, true},
    {"eval", 57, false},
    {"exec", 58, true},
    {"exists", 59, false},
    {"exit", 60, true},
    {"exp", 61, true},
    {"fcntl", 62, true},
    {"fileno", 63, true},
    {"flock", 64, true},
    {"for", 65, false},
    {"foreach", 66, false},
    {"fork", 67, true},
    {"format", 68, false},
    {"formline", 69, true},
    {"ge", 70, true},
    {"getc", 71, true},
    {"getgrent", 72, true},
    {"getgrgid", 73, true},
    {"getgrnam", 74, true},
    {"gethostbyaddr", 75, true},
    {"gethostbyname", 76, true},
    {"gethostent", 77, true},
    {"getlogin", 78, true},
    {"getnetbyaddr", 79, true},
    {"getnetbyname", 80, true},
    {"getnetent", 81, true},
    {"getpeername", 82, true},
    {"getpgrp", 83, true},
    {"getppid", 84, true},
    {"getpriority", 85, true},
    {"getprotobyname", 86, true},
    {"getprotobynumber", 87, true},
    {"getprotoent", 88, true},
    {"getpwent", 89, true},
    {"getpwnam", 90, true},
    {"getpwuid", 91, true},
    {"getservbyname", 92, true},
    {"getservbyport", 93, true},
    {"getservent", 94, true},
    {"getsockname", 95, true},
    {"getsockopt", 96, true},
    {"given", 97, false},
    {"glob", 98, false},
    {"gmtime", 99, true},
    {"goto", 100, false},
    {"grep", 101, false},
    {"gt", 102, true},
    {"hex", 103, true},
    {"if", 104, false},
    {"index", 105, true},
    {"int", 106, true},
    {"ioctl", 107, true},
    {"join", 108, true},
    {"keys", 109, true},
    {"kill", 110, true},
    {"last", 111, false},
    {"lc", 112, true},
    {"lcfirst", 113, true},
    {"le", 114, true},
    {"length", 115, true},
    {"link", 116, true},
    {"listen", 117, true},
    {"local", 118, false},
    {"localtime", 119, true},
    {"lock", 120, true},
    {"log", 121, true},
    {"lstat", 122, true},
    {"lt", 123, true},
    {"m", 124, false},
    {"map", 125, false},
    {"mkdir", 126, true},
    {"msgctl", 127, true},
    {"msgget", 128, true},
    {"msgrcv", 129, true},
    {"msgsnd", 130, true},
    {"my", 131, false},
    {"ne", 132, true},
    {"next", 133, false},
    {"no", 134, false},
    {"not", 135, true},
    {"oct", 136, true},
    {"open", 137, true},
    {"opendir", 138, true},
    {"or", 139, true},
    {"ord", 140, true},
    {"our", 141, false},
    {"pack", 142, true},
    {"package", 143, false},
    {"pipe", 144, true},
    {"pop", 145, true},
    {"pos", 146, false},
    {"print", 147, false},
    {"printf", 148, false},
    {"prototype", 149, false},
    {"push", 150, true},
    {"q", 151, false},
    {"qq", 152, false},
    {"qr", 153, false},
    {"quotemeta", 154, true},
    {"qw", 155, false},
    {"qx", 156, false},
    {"rand", 157, true},
    {"read", 158, true},
    {"readdir", 159, true},
    {"readline", 160, true},
    {"readlink", 161, true},
    {"readpipe", 162, true},
    {"recv", 163, true},
    {"redo", 164, false},
    {"ref", 165, true},
    {"rename", 166, true},
    {"require", 167, false},
    {"reset", 168, true},
    {"return", 169, false},
    {"reverse", 170, true},
    {"rewinddir", 171, true},
    {"rindex", 172, true},
    {"rmdir", 173, true},
    {"s", 174, false},
    {"say", 175, false},
    {"scalar", 176, false},
    {"seek", 177, true},
    {"seekdir", 178, true},
    {"select", 179, true},
    {"semctl", 180, true},
    {"semget", 181, true},
    {"semop", 182, true},
    {"send", 183, true},
    {"setgrent", 184, true},
    {"sethostent", 185, true},
    {"setnetent", 186, true},
    {"setpgrp", 187, true},
    {"setpriority", 188, true},
    {"setprotoent", 189, true},
    {"setpwent", 190, true},
    {"setservent", 191, true},
    {"setsockopt", 192, true},
    {"shift", 193, true},
    {"shmctl", 194, true},
    {"shmget", 195, true},
    {"shmread", 196, true},
    {"shmwrite", 197, true},
    {"shutdown", 198, true},
    {"sin", 199, true},
    {"sleep", 200, true},
    {"socket", 201, true},
    {"socketpair", 202, true},
    {"sort", 203, false},
    {"splice", 204, true},
    {"split", 205, false},
    {"sprintf", 206, true},
    {"sqrt", 207, true},
    {"srand", 208, true},
    {"stat", 209, true},
    {"state", 210, false},
    {"study", 211, false},
    {"sub", 212, false},
    {"substr", 213, true},
    {"symlink", 214, true},
    {"syscall", 215, true},
    {"sysopen", 216, true},
    {"sysread", 217, true},
    {"sysseek", 218, true},
    {"system", 219, true},
    {"syswrite", 220, true},
    {"tell", 221, true},
    {"telldir", 222, true},
    {"tie", 223, false},
    {"tied", 224, false},
    {"time", 225, true},
    {"times", 226, true},
    {"tr", 227, false},
    {"truncate", 228, true},
    {"uc", 229, true},
    {"ucfirst", 230, true},
    {"umask", 231, true},
    {"undef", 232, false},
    {"unless", 233, false},
    {"unlink", 234, true},
    {"unpack", 235, true},
    {"unshift", 236, true},
    {"untie", 237, false},
    {"until", 238, false},
    {"use", 239, false},
    {"utime", 240, true},
    {"values", 241, true},
    {"vec", 242, true},
    {"wait", 243, true},
    {"waitpid", 244, true},
    {"wantarray", 245, true},
    {"warn", 246, true},
    {"when", 247, false},
    {"while", 248, false},
    {"write", 249, true},
    {"x", 250, true},
    {"xor", 251, true},
    {"y", 252, false},
};

constexpr size_t S_count = sizeof S_keywords / sizeof S_keywords[0];
// Adding or removing a word means changing this number and renumbering the rows after it. The KEY_
// constants in lexer_internal.h and the case labels in S_feature_of repeat some of these codes and
// must move with them.
static_assert(S_count == 252, "every reserved word has its code");

// Sorting, searching and the duplicate check all share this one ordering; if they disagreed, the
// binary search could miss words that are in the table. It is strict, so two equal words give
// false both ways round.
constexpr bool S_before(std::string_view a, std::string_view b) {
    // Length decides first, so "x" comes before "do" and "do" before "abs"; bytes are compared
    // only between words of equal length, as when "eq" precedes "ge".
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The words ordered by length, then by their bytes, for a binary search.
constexpr std::array<keyword_row, S_count> S_make_sorted() {
    std::array<keyword_row, S_count> t{};
    for (size_t i = 0; i < S_count; i++)
        t[i] = S_keywords[i];
    // Whole rows are moved, so each code and override flag stays with its word once position no
    // longer matches code.
    std::sort(t.begin(), t.end(),
              [](const keyword_row &a, const keyword_row &b) { return S_before(a.name, b.name); });
    return t;
}

// Being constexpr, the sorted table is built by the compiler; nothing has to be initialised before
// the first lookup.
constexpr auto S_sorted = S_make_sorted();

constexpr bool S_check_table() {
    // Index 0 must hold code 1 and index 251 code 252, so a skipped, repeated or misplaced code
    // fails here.
    for (size_t i = 0; i < S_count; i++)
        if (S_keywords[i].code != (I16)(i + 1))
            return false;
    // Sorting puts equal words next to each other, and S_before is false for equals, so comparing
    // neighbours is enough to find any repeat.
    for (size_t i = 1; i < S_count; i++)
        if (!S_before(S_sorted[i - 1].name, S_sorted[i].name))
            return false;
    return true;
}
static_assert(S_check_table(), "codes run 1 to 252 and no word repeats");

// The feature a gated keyword needs, or NULL.
const char *S_feature_of(I16 code) {
    // The labels are codes from the table: 97 is "given", 247 "when", 40 "default" and 22 "break",
    // which all hang on the one feature "switch".
    switch (code) {
    case 175:
        return "say";
    case 210:
        return "state";
    case 97:
    case 247:
    case 40:
    case 22:
        return "switch";
    default:
        return nullptr;
    }
}

} // namespace

// Returns 0 for a word that is not reserved or whose feature is off, a negative code for an
// overridable keyword and a positive code for the rest. Code that cares only which keyword it is
// must therefore allow for both signs. With all_keywords set, the feature test is skipped, so
// "say" gives 175 whether or not its feature is enabled.
extern "C" I32 Zorv_keyword(const char *name, I32 len, bool all_keywords) {
    // The longest reserved word, "getprotobynumber", has 16 bytes, so a longer name cannot match.
    // A longer keyword would need this limit raised. For a length of zero or less, name is not
    // read at all.
    if (len <= 0 || len > 16)
        return 0;
    // The view takes its length from len, so name need not end in a NUL and may point into the
    // middle of a longer text.
    const std::string_view word(name, (size_t)len);
    // Finds the first row that does not sort before the word, in about eight steps for 252 rows.
    // That row is only a candidate, since an unknown word lands on its next larger neighbour.
    const keyword_row *it = std::lower_bound(
        S_sorted.begin(), S_sorted.end(), word,
        [](const keyword_row &row, std::string_view w) { return S_before(row.name, w); });
    // The end test must come first: a 16-byte word sorting after "getprotobynumber" yields the end
    // position, which has no row to read.
    if (it == S_sorted.end() || word != it->name) {
        // "elseif" is not in the table, so it only draws the warning and is still reported as an
        // ordinary name.
        if (word == "elseif")
            Zorv_ck_warner_d(ZORV_WARN_SYNTAX, "elseif should be elsif");
        return 0;
    }
    if (!all_keywords) {
        const char *feature = S_feature_of(it->code);
        // The hint bit is tested first, so S_feature_is_enabled is called only when
        // HINT_LOCALIZE_HH is set; without that bit a gated word counts as an ordinary name.
        if (feature &&
            !((ZV_hints & HINT_LOCALIZE_HH) && S_feature_is_enabled(feature, strlen(feature))))
            return 0;
    }
    // For example, "abs" gives -14 and "my" gives 131.
    return it->overridable ? -it->code : it->code;
}
