// Build-time generator of the Unicode tables that the utf8 library layer hands
// to the interpreter. Reads the Unicode Character Database and writes one .zm
// file per property or case mapping (the LIST text of a swash, plus the
// special-case hashes of the mappings) and an index of them.
// Usage: unigen UCD_DIR OUTDIR
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned S_NCODES = 0x110000;

std::string S_dir;

[[noreturn]] void S_fail(const std::string &what) {
    std::cerr << "unigen: " << what << "\n";
    std::exit(1);
}

std::string S_trim(const std::string &s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return "";
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

std::vector<std::string> S_fields(const std::string &line) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == ';') {
            out.push_back(S_trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(S_trim(cur));
    return out;
}

unsigned S_hex(const std::string &s) {
    return (unsigned)std::strtoul(s.c_str(), nullptr, 16);
}

std::vector<unsigned> S_codes(const std::string &s) {
    std::vector<unsigned> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(S_hex(w));
    return out;
}

// Data lines of a UCD file, comments and blank lines dropped.
std::vector<std::string> S_lines(const std::string &name) {
    std::ifstream in(S_dir + "/" + name);
    if (!in)
        S_fail("cannot read " + S_dir + "/" + name);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        if (!S_trim(line).empty())
            out.push_back(line);
    }
    return out;
}

using Set = std::vector<bool>;

// "XXXX" or "XXXX..YYYY", clipped to the code space.
void S_range(const std::string &field, unsigned *lo, unsigned *hi) {
    const size_t dots = field.find("..");
    *lo = S_hex(field.substr(0, dots));
    *hi = dots == std::string::npos ? *lo : S_hex(field.substr(dots + 2));
    *hi = std::min(*hi, S_NCODES - 1);
}

// A "range ; value" file: the code points whose value (first field after the range) is wanted.
Set S_ranges(const std::string &file, const std::string &value) {
    Set set(S_NCODES);
    bool seen = false;
    for (const std::string &line : S_lines(file)) {
        std::vector<std::string> f = S_fields(line);
        if (f.size() < 2 || f[1] != value)
            continue;
        seen = true;
        unsigned lo, hi;
        S_range(f[0], &lo, &hi);
        for (unsigned c = lo; c <= hi; c++)
            set[c] = true;
    }
    if (!seen)
        S_fail(file + " has no " + value);
    return set;
}

struct CharData {
    std::vector<std::string> gc = std::vector<std::string>(S_NCODES, "Cn");
    std::vector<unsigned> upper = std::vector<unsigned>(S_NCODES, 0);
    std::vector<unsigned> lower = std::vector<unsigned>(S_NCODES, 0);
    std::vector<unsigned> title = std::vector<unsigned>(S_NCODES, 0);
};

void S_read_unicodedata(CharData &d) {
    unsigned first = 0;
    for (const std::string &line : S_lines("UnicodeData.txt")) {
        std::vector<std::string> f = S_fields(line);
        if (f.size() < 15)
            S_fail("short UnicodeData.txt line: " + line);
        const unsigned c = S_hex(f[0]);
        if (f[1].find(", First>") != std::string::npos) {
            first = c;
            continue;
        }
        const unsigned lo = f[1].find(", Last>") != std::string::npos ? first : c;
        for (unsigned k = lo; k <= c; k++)
            d.gc[k] = f[2];
        if (!f[12].empty())
            d.upper[c] = S_hex(f[12]);
        if (!f[13].empty())
            d.lower[c] = S_hex(f[13]);
        // An empty title case is the upper case.
        d.title[c] = !f[14].empty() ? S_hex(f[14]) : d.upper[c];
    }
}

Set S_gc(const CharData &d, const std::string &prefix) {
    Set set(S_NCODES);
    for (unsigned c = 0; c < S_NCODES; c++)
        set[c] = d.gc[c].compare(0, prefix.size(), prefix) == 0;
    return set;
}

Set S_or(Set a, const Set &b) {
    for (unsigned c = 0; c < S_NCODES; c++)
        a[c] = a[c] || b[c];
    return a;
}

Set S_not(Set a) {
    a.flip();
    return a;
}

Set S_span(unsigned lo, unsigned hi) {
    Set set(S_NCODES);
    for (unsigned c = lo; c <= hi; c++)
        set[c] = true;
    return set;
}

Set S_chars(const std::string &chars) {
    Set set(S_NCODES);
    for (unsigned char c : chars)
        set[c] = true;
    return set;
}

// The LIST text of a property: "start end" lines, or "start" for one code point.
std::string S_set_list(const Set &set) {
    std::string out;
    char buf[32];
    for (unsigned c = 0; c < S_NCODES;) {
        if (!set[c]) {
            c++;
            continue;
        }
        unsigned e = c;
        while (e + 1 < S_NCODES && set[e + 1])
            e++;
        if (e == c)
            std::snprintf(buf, sizeof buf, "%04X\n", c);
        else
            std::snprintf(buf, sizeof buf, "%04X\t%04X\n", c, e);
        out += buf;
        c = e + 1;
    }
    return out;
}

// The LIST text of a mapping: "start end value" lines over runs whose values
// ascend with the code points; the width its largest value needs.
std::string S_map_list(const std::map<unsigned, unsigned> &m, unsigned *bits) {
    std::string out;
    char buf[48];
    unsigned maxval = 0;
    for (auto it = m.begin(); it != m.end();) {
        const unsigned lo = it->first, val = it->second;
        unsigned hi = lo;
        auto next = std::next(it);
        while (next != m.end() && next->first == hi + 1 && next->second == val + (hi + 1 - lo)) {
            hi++;
            next++;
        }
        if (hi == lo)
            std::snprintf(buf, sizeof buf, "%04X\t\t%04X\n", lo, val);
        else
            std::snprintf(buf, sizeof buf, "%04X\t%04X\t%04X\n", lo, hi, val);
        out += buf;
        maxval = std::max(maxval, val + (hi - lo));
        it = next;
    }
    *bits = maxval > 0xFFFF ? 32 : maxval > 0xFF ? 16 : 8;
    return out;
}

std::string S_utf8(unsigned c) {
    std::string s;
    if (c < 0x80) {
        s += (char)c;
    } else if (c < 0x800) {
        s += (char)(0xC0 | (c >> 6));
        s += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += (char)(0xE0 | (c >> 12));
        s += (char)(0x80 | ((c >> 6) & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    } else {
        s += (char)(0xF0 | (c >> 18));
        s += (char)(0x80 | ((c >> 12) & 0x3F));
        s += (char)(0x80 | ((c >> 6) & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    }
    return s;
}

// A double-quoted Zorv string holding these bytes, every byte escaped.
std::string S_quoted_bytes(const std::string &bytes) {
    std::string out = "\"";
    char buf[8];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "\\x%02X", b);
        out += buf;
    }
    return out + "\"";
}

using Special = std::map<unsigned, std::vector<unsigned>>;

struct Table {
    std::string name, file;
};
std::vector<Table> S_tables;
std::string S_outdir;
// LIST text -> the table written with it, so equal sets share one file.
std::map<std::string, std::string> S_by_list;
// Loose name (lower case; no blanks, '-' or '_') -> table name.
std::map<std::string, std::string> S_aliases;

const char S_HEADER[] =
    "# Generated at build time from the Unicode Character Database; do not edit.\n";

void S_write(const std::string &file, const std::string &text) {
    std::ofstream out(S_outdir + "/" + file + ".zm");
    if (!out)
        S_fail("cannot write " + S_outdir + "/" + file + ".zm");
    out << S_HEADER << text << "1;\n";
}

// The file name of a table: its name with "=" written "_".
std::string S_file_of(const std::string &name) {
    std::string f = name;
    for (char &c : f)
        if (c == '=')
            c = '_';
    return f;
}

// LIST text sits in a single-quoted string: hex digits, blanks and newlines only.
void S_entry(std::string &text, const std::string &name, unsigned bits, const std::string &list) {
    text += "$utf8::Table{'" + name + "'} = [" + std::to_string(bits) + ", '" + list + "'];\n";
}

std::string S_loose(const std::string &name) {
    std::string out;
    for (char c : name)
        if (c != ' ' && c != '-' && c != '_')
            out += (char)std::tolower((unsigned char)c);
    return out;
}

// A weak alias gives way to another table's claim; two strong claims are a fault.
void S_alias(const std::string &name, const std::string &table, bool weak = false) {
    const std::string key = S_loose(name);
    auto [it, fresh] = S_aliases.emplace(key, table);
    if (!fresh && it->second != table && !weak)
        S_fail("\"" + key + "\" names both " + it->second + " and " + table);
}

// Writes the table unless an equal one exists; answers the table that holds the set.
// Its name, and for "IsX" also X, become aliases of it.
std::string S_property(const std::string &name, const Set &set) {
    const std::string list = S_set_list(set);
    auto [it, fresh] = S_by_list.emplace(list, name);
    if (fresh) {
        std::string text;
        S_entry(text, name, 1, list);
        const std::string file = S_file_of(name);
        S_write(file, text);
        S_tables.push_back({name, file});
    }
    S_alias(name, it->second);
    if (name.compare(0, 2, "Is") == 0)
        S_alias(name.substr(2), it->second);
    return it->second;
}

void S_mapping(const std::string &name, const std::map<unsigned, unsigned> &m,
               const std::string &special_name, const Special &special) {
    unsigned bits;
    const std::string list = S_map_list(m, &bits);
    std::string text;
    S_entry(text, name, bits, list);
    text += "%utf8::" + special_name + " = (\n";
    for (const auto &[c, to] : special) {
        std::string mapped;
        for (unsigned t : to)
            mapped += S_utf8(t);
        text += S_quoted_bytes(S_utf8(c)) + " => " + S_quoted_bytes(mapped) + ",\n";
    }
    text += ");\n";
    S_write(name, text);
    S_tables.push_back({name, name});
}

// The general categories, their unions and every name PropertyValueAliases.txt
// gives them, as "gc=NAME" and bare. Tables "gc=Lu" and the like.
void S_general_categories(const CharData &d) {
    std::map<std::string, Set> by_value;
    for (unsigned c = 0; c < S_NCODES; c++) {
        Set &set = by_value[d.gc[c]];
        if (set.empty())
            set.resize(S_NCODES);
        set[c] = true;
    }
    auto value = [&](const std::string &gc) {
        auto it = by_value.find(gc);
        return it == by_value.end() ? Set(S_NCODES) : it->second;
    };
    bool seen = false;
    for (const std::string &line : S_lines("PropertyValueAliases.txt")) {
        std::vector<std::string> f = S_fields(line);
        if (f.size() < 3 || f[0] != "gc")
            continue;
        const std::string &gc = f[1];
        Set set(S_NCODES);
        if (gc == "LC") {
            set = S_or(S_or(value("Lu"), value("Ll")), value("Lt"));
        } else if (gc.size() == 1) {
            for (const auto &[v, members] : by_value)
                if (v[0] == gc[0])
                    set = S_or(set, members);
        } else {
            set = value(gc);
        }
        const std::string table = S_property("gc=" + gc, set);
        // Names past the long one (cntrl, digit, punct) yield to the POSIX classes.
        for (size_t i = 1; i < f.size(); i++) {
            S_alias("gc=" + f[i], table, i > 2);
            S_alias(f[i], table, i > 2);
        }
        if (gc == "LC") {
            S_alias("gc=L&", table);
            S_alias("L&", table);
        }
        seen = true;
    }
    if (!seen)
        S_fail("PropertyValueAliases.txt has no general categories");
}

// One table per script of Scripts.txt ("sc=Greek"), code points it leaves out
// being Unknown; named by its long and short names, as "sc=NAME" and bare.
void S_scripts() {
    std::vector<std::string> names{"Unknown"};
    std::map<std::string, uint16_t> number{{"Unknown", 0}};
    std::vector<uint16_t> script(S_NCODES, 0);
    for (const std::string &line : S_lines("Scripts.txt")) {
        std::vector<std::string> f = S_fields(line);
        if (f.size() < 2)
            continue;
        auto [it, fresh] = number.emplace(f[1], (uint16_t)names.size());
        if (fresh)
            names.push_back(f[1]);
        unsigned lo, hi;
        S_range(f[0], &lo, &hi);
        for (unsigned c = lo; c <= hi; c++)
            script[c] = it->second;
    }
    if (names.size() < 2)
        S_fail("Scripts.txt has no scripts");
    std::vector<Set> sets(names.size(), Set(S_NCODES));
    for (unsigned c = 0; c < S_NCODES; c++)
        sets[script[c]][c] = true;
    std::map<std::string, std::string> table_of;
    for (size_t i = 0; i < names.size(); i++) {
        const std::string table = S_property("sc=" + names[i], sets[i]);
        S_alias(names[i], table);
        table_of[names[i]] = table;
    }
    for (const std::string &line : S_lines("PropertyValueAliases.txt")) {
        std::vector<std::string> f = S_fields(line);
        if (f.size() < 3 || f[0] != "sc")
            continue;
        auto it = table_of.find(f[2]);
        if (it == table_of.end())
            continue; // a script with no code points yet
        for (size_t i = 1; i < f.size(); i++) {
            S_alias("sc=" + f[i], it->second);
            S_alias(f[i], it->second);
        }
    }
}

std::map<unsigned, unsigned> S_simple(const std::vector<unsigned> &v) {
    std::map<unsigned, unsigned> m;
    for (unsigned c = 0; c < S_NCODES; c++)
        if (v[c] && v[c] != c)
            m[c] = v[c];
    return m;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3)
        S_fail("usage: unigen UCD_DIR OUTDIR");
    S_dir = argv[1];
    S_outdir = argv[2];

    CharData d;
    S_read_unicodedata(d);
    const Set alpha = S_ranges("DerivedCoreProperties.txt", "Alphabetic");
    const Set white = S_ranges("PropList.txt", "White_Space");
    const Set mark = S_gc(d, "M");
    const Set digit = S_gc(d, "Nd");
    const Set cntrl = S_gc(d, "Cc");
    const Set ascii_word = S_or(S_or(S_span('0', '9'), S_span('A', 'Z')),
                                S_or(S_span('a', 'z'), S_chars("_")));
    Set space = white;
    space[0x0B] = false; // vertical tab is not a space to the language
    const Set graph =
        S_not(S_or(S_or(white, cntrl), S_or(S_gc(d, "Cs"), S_gc(d, "Cn"))));
    const std::string gcb = "auxiliary/GraphemeBreakProperty.txt";
    auto gcb_set = [&](const char *v) { return S_ranges(gcb, v); };

    S_property("IsWord", S_or(S_or(alpha, mark), S_or(digit, S_gc(d, "Pc"))));
    S_property("IdStart", S_ranges("DerivedCoreProperties.txt", "ID_Start"));
    S_property("IdContinue", S_ranges("DerivedCoreProperties.txt", "ID_Continue"));
    S_property("IsAlpha", alpha);
    S_property("IsAscii", S_span(0, 0x7F));
    S_property("IsSpaceZorv", space);
    S_property("IsZorvSpace", S_chars("\t\n\f\r "));
    S_property("IsZorvWord", ascii_word);
    S_property("IsDigit", digit);
    S_property("IsPosixDigit", S_span('0', '9'));
    const std::string upper = S_property("IsUppercase", S_ranges("DerivedCoreProperties.txt", "Uppercase"));
    const std::string lower = S_property("IsLowercase", S_ranges("DerivedCoreProperties.txt", "Lowercase"));
    S_property("IsCntrl", cntrl);
    S_property("IsGraph", graph);
    S_property("IsPrint", S_or(graph, S_gc(d, "Zs")));
    S_property("IsPunct", S_gc(d, "P"));
    S_property("IsXDigit", S_ranges("PropList.txt", "Hex_Digit"));
    S_property("IsM", mark);
    const Set extend = S_or(S_or(gcb_set("Extend"), gcb_set("SpacingMark")), gcb_set("ZWJ"));
    S_property("_X_Extend", extend);
    S_property("_X_Begin",
               S_not(S_or(S_or(gcb_set("CR"), gcb_set("LF")), S_or(gcb_set("Control"), extend))));
    S_property("GCB=Prepend", gcb_set("Prepend"));
    S_property("GCB=L", gcb_set("L"));
    S_property("GCB=LV", gcb_set("LV"));
    S_property("GCB=LVT", gcb_set("LVT"));
    S_property("GCB=T", gcb_set("T"));
    S_property("GCB=V", gcb_set("V"));
    S_property("_X_LV_LVT_V", S_or(S_or(gcb_set("LV"), gcb_set("LVT")), gcb_set("V")));
    Set hangul(S_NCODES);
    for (const char *v : {"L", "V", "T", "LV", "LVT"})
        hangul = S_or(hangul, S_ranges("HangulSyllableType.txt", v));
    S_property("HST=Not_Applicable", S_not(hangul));

    // The rest of the POSIX names the pattern compiler asks for.
    S_property("IsAlnum", S_or(alpha, digit));
    S_alias("Upper", upper);
    S_alias("Lower", lower);
    S_property("IsSpace", white);
    Set blank = S_gc(d, "Zs");
    blank['\t'] = true;
    S_property("IsBlank", blank);
    Set vert = S_span(0x0A, 0x0D);
    for (unsigned c : {0x85u, 0x2028u, 0x2029u})
        vert[c] = true;
    S_property("IsVertSpace", vert);
    Set horiz = S_span(0x2000, 0x200A);
    for (unsigned c : {0x09u, 0x20u, 0xA0u, 0x1680u, 0x180Eu, 0x202Fu, 0x205Fu, 0x3000u})
        horiz[c] = true;
    S_property("IsHorizSpace", horiz);
    S_property("Any", S_span(0, S_NCODES - 1));
    S_property("Assigned", S_not(S_gc(d, "Cn")));
    S_general_categories(d);
    S_scripts();

    // Full case mappings that are not one character: the unconditional ones.
    Special spec_upper, spec_title, spec_lower, spec_fold;
    for (const std::string &line : S_lines("SpecialCasing.txt")) {
        std::vector<std::string> f = S_fields(line);
        if (f.size() < 4 || (f.size() > 4 && !f[4].empty()))
            continue;
        const unsigned c = S_hex(f[0]);
        const std::vector<unsigned> lower = S_codes(f[1]), title = S_codes(f[2]),
                                    upper = S_codes(f[3]);
        if (lower.size() > 1)
            spec_lower[c] = lower;
        if (title.size() > 1)
            spec_title[c] = title;
        if (upper.size() > 1)
            spec_upper[c] = upper;
    }
    std::map<unsigned, unsigned> fold;
    for (const std::string &line : S_lines("CaseFolding.txt")) {
        std::vector<std::string> f = S_fields(line);
        if (f.size() < 3)
            continue;
        const unsigned c = S_hex(f[0]);
        if (f[1] == "C" || f[1] == "S")
            fold[c] = S_hex(f[2]);
        else if (f[1] == "F")
            spec_fold[c] = S_codes(f[2]);
    }
    S_mapping("ToUpper", S_simple(d.upper), "ToSpecUpper", spec_upper);
    S_mapping("ToTitle", S_simple(d.title), "ToSpecTitle", spec_title);
    S_mapping("ToLower", S_simple(d.lower), "ToSpecLower", spec_lower);
    S_mapping("ToFold", fold, "ToSpecFold", spec_fold);

    std::string index = "%utf8::TableFile = (\n";
    for (const Table &t : S_tables)
        index += "'" + t.name + "' => '" + t.file + "',\n";
    index += ");\n%utf8::Alias = (\n";
    for (const auto &[loose, table] : S_aliases)
        index += "'" + loose + "' => '" + table + "',\n";
    index += ");\n";
    S_write("Index", index);
    return 0;
}
