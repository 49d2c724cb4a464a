// Writes a module's tables of load-time constants as a header from a list of
// names. The values are not known here: the header tests each name with the
// preprocessor where the module compiles it, against the host's own headers,
// so a name the headers define lands in its valued table and any other in the
// table of missing names.
//
//   gen_constants [--lookup] LIST OUTPUT
//
// LIST holds "include <header>" lines and "KIND NAME [if EXPR]" lines, KIND
// being iv, nv, uv, pv or yes; EXPR is a further preprocessor condition.
// With --lookup the header holds instead the table that a module answering
// one name at a time searches (S_constants): iv names, each with its value or
// marked not defined here, and "fn NAME FUNCTION" lines for a value the
// module computes at each lookup.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Name {
    std::string kind;
    std::string name;
    std::string cond;
};

const char *const S_kinds[] = {"iv", "nv", "uv", "pv", "yes"};

std::string S_condition(const Name &n) {
    std::string c = "defined(" + n.name + ")";
    if (!n.cond.empty())
        c += " && (" + n.cond + ")";
    return c;
}

void S_write_proxy(std::ostringstream &out, const std::vector<Name> &names) {
    out << "\n#include \"zorv/constant.h\"\n\nnamespace {\n\n"
        << "template <typename T> constexpr IV S_iv_of(T v) { return (IV)v; }\n"
        << "template <typename T> constexpr UV S_uv_of(T v) { return (UV)v; }\n"
        << "template <typename T> constexpr NV S_nv_of(T v) { return (NV)v; }\n\n";
    for (const char *k : S_kinds) {
        const std::string kind = k;
        const bool valued = kind != "yes";
        out << "const " << (valued ? "Zorv_proxy_entry" : "Zorv_proxy_name") << " S_" << kind
            << "_constants[] = {\n";
        for (const Name &n : names) {
            if (n.kind != kind)
                continue;
            out << "#if " << S_condition(n) << "\n    {\"" << n.name << "\", " << n.name.size();
            if (kind == "iv")
                out << ", {.iv = S_iv_of(" << n.name << ")}";
            else if (kind == "uv")
                out << ", {.uv = S_uv_of(" << n.name << ")}";
            else if (kind == "nv")
                out << ", {.nv = S_nv_of(" << n.name << ")}";
            else if (kind == "pv")
                out << ", {.pv = " << n.name << "}";
            out << "},\n#endif\n";
        }
        out << "    {nullptr, 0" << (valued ? ", {.iv = 0}" : "") << "}};\n\n";
    }
    out << "const Zorv_proxy_name S_missing_constants[] = {\n";
    for (const Name &n : names)
        out << "#if !(" << S_condition(n) << ")\n    {\"" << n.name << "\", " << n.name.size()
            << "},\n#endif\n";
    out << "    {nullptr, 0}};\n\n"
        << "const Zorv_proxy_tables S_constant_tables = {S_iv_constants, S_nv_constants,\n"
        << "                                             S_uv_constants, S_pv_constants,\n"
        << "                                             S_yes_constants, "
           "S_missing_constants};\n\n"
        << "} // namespace\n";
}

void S_write_lookup(std::ostringstream &out, const std::vector<Name> &names) {
    out << "\n#include \"zorv/constant.h\"\n\nnamespace {\n\n"
        << "const Zorv_constant_entry S_constants[] = {\n";
    for (const Name &n : names) {
        const std::string head = "    {\"" + n.name + "\", " + std::to_string(n.name.size());
        if (n.kind == "fn") {
            out << head << ", ZV_CONSTANT_IV, 0, " << n.cond << "},\n";
            continue;
        }
        out << "#if " << S_condition(n) << "\n"
            << head << ", ZV_CONSTANT_IV, (IV)(" << n.name << "), nullptr},\n#else\n"
            << head << ", ZV_CONSTANT_NOTDEF, 0, nullptr},\n#endif\n";
    }
    out << "};\n\nconst size_t S_constant_count = sizeof S_constants / sizeof S_constants[0];\n\n"
        << "} // namespace\n";
}

} // namespace

int main(int argc, char **argv) {
    const bool lookup = argc == 4 && std::string(argv[1]) == "--lookup";
    if (lookup) {
        argc--;
        argv++;
    }
    if (argc != 3) {
        std::cerr << "usage: gen_constants [--lookup] LIST OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "gen_constants: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<std::string> includes;
    std::vector<Name> names;
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        lineno++;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (first == "include") {
            includes.push_back(second);
            continue;
        }
        bool known = false;
        for (const char *k : S_kinds)
            known = known || first == k;
        if (lookup)
            known = first == "iv" || first == "fn";
        if (!known || second.empty()) {
            std::cerr << argv[1] << ":" << lineno << ": bad line\n";
            return 1;
        }
        Name n{first, second, ""};
        std::string word;
        if (first == "fn") {
            // The function that computes the value.
            if (!(words >> n.cond)) {
                std::cerr << argv[1] << ":" << lineno << ": expected a function\n";
                return 1;
            }
        } else if (words >> word) {
            if (word != "if") {
                std::cerr << argv[1] << ":" << lineno << ": expected \"if\"\n";
                return 1;
            }
            std::getline(words, n.cond);
        }
        names.push_back(n);
    }

    std::ostringstream out;
    out << "// Generated by gen_constants from " << argv[1] << ": do not edit.\n";
    for (const std::string &h : includes)
        out << "#include " << h << "\n";
    if (lookup)
        S_write_lookup(out, names);
    else
        S_write_proxy(out, names);

    std::ofstream file(argv[2]);
    file << out.str();
    if (!file) {
        std::cerr << "gen_constants: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
