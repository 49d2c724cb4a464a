// Kinds of values: which of awk's numbers, strings and input texts each
// variable, array, parameter and function result may hold, learnt from the
// whole program. awk decides a comparison, a truth test, print's format and
// %c by the kind a value has, which its text does not show.
#include "trawk.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Slots: "x" a scalar (a function's parameters share their name's slot, as
// they share its variable), "a[" an array (an array parameter joins the
// arrays passed to it), "f(" a function's results, "$" what the program
// stores into fields (all fields share it; a split gives them input again).
std::map<std::string, int> slots;
// Entries point from one slot towards another, and a slot with no entry is the root of its group.
// Kinds are kept under the root, so look an array up through S_root.
std::map<std::string, std::string> joined; // array slot -> the one it joins
// In order of declaration, so that argument i of a call pairs with node i here. S_defs fills it
// before the first walk, which lets a call come before the definition.
std::map<std::string, std::vector<int>> params; // function -> parameter nodes
// Set when a slot gains a kind; analyse_kinds walks again until a whole pass leaves it false.
bool grew;
bool operands; // the program reads its operands, which may set variables
std::set<std::string> decided; // scalars compared or tested for truth
std::string fun; // the function being walked, "" outside
bool nr_stored; // the program assigns NR
bool plain_getline; // the program reads its input with getline

// The text is copied out before the buffer walk returned is freed, so the result owns its
// characters.
std::string S_text(int name) {
    int numarg;
    StrBuf *t = walk(0, 0, name, &numarg, 0);
    std::string s = t->text;
    str_free(t);
    return s;
}

// Ends because S_join only links two different roots, which can never close a ring.
std::string S_root(std::string s) {
    for (auto it = joined.find(s); it != joined.end(); it = joined.find(s))
        s = it->second;
    return s;
}

// The root of a survives and takes over the kinds of b's root. Later calls with the same pair
// return at once, so repeated passes do no harm.
void S_join(const std::string &a, const std::string &b) {
    std::string ra = S_root(a), rb = S_root(b);
    if (ra == rb)
        return;
    joined[rb] = ra;
    // This reference stays good although slots[rb] may insert an entry: std::map does not move its
    // elements.
    int &k = slots[ra];
    int both = k | slots[rb];
    if (both != k) {
        k = both;
        grew = true;
    }
}

// Kinds are only ever added, never taken away, which is what lets the repeated walks come to an
// end. A zero kind creates no slot. The slot name must not be empty, since its last character is
// read to tell arrays apart.
void S_add(const std::string &slot, int kind) {
    if (!kind)
        return;
    int &k = slots[slot[slot.size() - 1] == '[' ? S_root(slot) : slot];
    if ((k | kind) != k) {
        k |= kind;
        grew = true;
    }
}

const char *const numeric_specials[] = {"NR", "NF", "FNR", "RSTART", "RLENGTH", "ARGC"};
const char *const text_specials[] = {"0",      "FS",   "OFS",     "ORS",     "RS",
                                     "SUBSEP", "FILENAME", "CONVFMT", "OFMT"};

bool S_in(const std::string &s, const char *const *list, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (s == list[i])
            return true;
    return false;
}

// The slot a variable node names, "" for none (a field, a special).
std::string S_slot(int node) {
    while (node && (node_type(node) == OPAREN || node_type(node) == OPAT))
        node = kid(node, 1);
    if (!node)
        return "";
    int t = node_type(node);
    // A subscripted name has two kids, so a[i] gives "a[" whatever the subscript: all elements
    // share one slot.
    if ((t == OVAR || t == OSTAR) && node_kids(node) == 2)
        return S_text(kid(node, 1)) + "[";
    if (t == OSTAR)
        return S_text(kid(node, 1)) + "[";
    if (t == OVAR) {
        // Specials get no slot, so assignments to them are not recorded; S_kind gives them a fixed
        // kind instead.
        std::string s = S_text(kid(node, 1));
        if (S_in(s, numeric_specials, 6) || S_in(s, text_specials, 9))
            return "";
        return s;
    }
    return "";
}

int S_kind(int node);

// A field other than the record itself.
bool S_field(int node) {
    while (node && (node_type(node) == OPAREN || node_type(node) == OPAT))
        node = kid(node, 1);
    if (!node)
        return false;
    if (node_type(node) == OFLD)
        return field_number(ops[kid(node, 1) + 1].cval) != 0;
    if (node_type(node) != OVFLD)
        return false;
    // A computed field counts as a field unless its number is a literal zero, perhaps in
    // parentheses: $(0) is the record, while $i is taken as a field even though i may turn out to
    // be 0.
    int e = kid(node, 1);
    while (e && node_type(e) == OPAREN)
        e = kid(e, 1);
    return !(e && node_type(e) == ONUM && strtod(ops[kid(e, 1) + 1].cval, nullptr) == 0);
}

bool S_nr(int node) {
    while (node && node_type(node) == OPAREN)
        node = kid(node, 1);
    return node && node_type(node) == OVAR && node_kids(node) == 1 && S_text(kid(node, 1)) == "NR";
}

// Input is always among the kinds, for splitting a record puts input text into the fields whatever
// the program stores.
int S_fieldkinds() {
    auto it = slots.find("$");
    return KIND_INPUT | (it == slots.end() ? 0 : it->second);
}

// A computed number: one that may not be integral when an operand may not
// be, or may be text, or when the operator divides.
int S_arith(const char *op, int a, int b) {
    // The operator may come from an assignment, so only its first characters are tested: "*=" on
    // two integral numbers stays integral, "**=" and "/=" do not. Text and input count as
    // fractional because they may read "1.5".
    const bool frac = op[0] == '/' || op[0] == '^' || (op[0] == '*' && op[1] == '*') ||
                      ((a | b) & (KIND_FRAC | KIND_STR | KIND_INPUT));
    return KIND_NUM | (frac ? KIND_FRAC : 0);
}

// Flattens a comma tree from left to right, so a, b, c come out in source order and their
// positions can be matched with parameters. An empty list adds nothing.
void S_args(int list, std::vector<int> &out) {
    if (!list)
        return;
    if (node_type(list) == OCOMMA) {
        S_args(kid(list, 1), out);
        S_args(kid(list, 3), out);
    } else {
        out.push_back(list);
    }
}

// Only plain scalars are noted; fields, specials and array elements are passed over.
void S_decided(int node) {
    std::string s = S_slot(node);
    if (!s.empty() && s.back() != '[')
        decided.insert(s);
}

// Records what the node stores, then its kids'.
void S_walk(int node) {
    if (!node)
        return;
    int type = node_type(node);
    int len = node_kids(node);
    auto K = [node](int i) { return kid(node, i); };
    switch (type) {
    case ORELOP:
        S_decided(K(2));
        S_decided(K(3));
        break;
    case OIF:
    case OWHILE:
    case OCNOT:
    case OCOND:
    case OHUNK:
    case ORANGE:
        S_decided(K(1));
        if (type == ORANGE)
            S_decided(K(2));
        break;
    case ODO:
    case OFOR:
        S_decided(K(2));
        break;
    case OCANDAND:
    case OCOROR:
        S_decided(K(1));
        S_decided(K(3));
        break;
    case OPRINTF:
    case OSPRINTF: {
        std::vector<int> items;
        S_args(K(1), items); // %c decides by the kind
        for (int item : items)
            S_decided(item);
        break;
    }
    case OUSERDEF: {
        // The name is set while the body is walked so that a return inside files its kind under
        // this function, then put back. The case returns instead of breaking, or the loop at the
        // end would walk the body again as if outside.
        std::string saved = fun;
        fun = S_text(K(1));
        for (int i = 2; i <= len; i++)
            S_walk(K(i));
        fun = saved;
        return;
    }
    case OASSIGN: {
        nr_stored |= S_nr(K(2));
        std::string s = S_field(K(2)) ? "$" : S_slot(K(2));
        // The kind is that of the whole assignment, not of its right side, so x += "3" adds a
        // number and x = "3" a string.
        if (!s.empty())
            S_add(s, S_kind(node));
        break;
    }
    case OPOSTINCR:
    case OPOSTDECR:
    case OPREINCR:
    case OPREDECR: {
        nr_stored |= S_nr(K(1));
        std::string s = S_field(K(1)) ? "$" : S_slot(K(1));
        if (!s.empty())
            S_add(s, KIND_NUM);
        break;
    }
    case OGETLINE:
        if (len < 2)
            operands = plain_getline = true; // plain getline reads the files named
        if (len >= 1 && K(1)) {
            nr_stored |= S_nr(K(1));
            std::string s = S_slot(K(1));
            if (!s.empty())
                S_add(s, KIND_INPUT);
        }
        break;
    case OFORIN:
        if (K(1) && node_type(K(1)) == ODEFINED && node_kids(K(1)) == 2) {
            std::string s = S_slot(kid(K(1), 2));
            if (!s.empty())
                S_add(s, KIND_STR); // a key is a string
        }
        break;
    case OSUB:
    case OGSUB:
        if (len >= 3 && K(3)) {
            std::string s = S_field(K(3)) ? "$" : S_slot(K(3));
            if (!s.empty())
                S_add(s, KIND_STR);
        }
        break;
    case OSPLIT: {
        std::string s = S_text(K(2)) + "[";
        S_add(s, KIND_INPUT);
        break;
    }
    // A return without a value adds nothing to the function's results.
    case ORETURN:
        if (len && !fun.empty())
            S_add(fun + "(", S_kind(K(1)));
        break;
    case OUSERFUN: {
        std::string f = S_text(K(1));
        auto it = params.find(f);
        if (it != params.end()) {
            std::vector<int> args;
            S_args(K(2), args);
            // Stops at the shorter list, since awk lets a call leave out trailing arguments. For
            // f(arr, 3) and a definition f(a, n) that uses a as an array, "arr[" and "a[" are
            // joined and "n" gains the kind of 3.
            for (size_t i = 0; i < args.size() && i < it->second.size(); i++) {
                int p = it->second[i];
                if (node_type(p) == OSTAR) {
                    std::string a = S_slot(args[i]);
                    if (!a.empty() && a[a.size() - 1] == '[')
                        S_join(a, S_text(kid(p, 1)) + "[");
                } else {
                    std::string s = S_slot(p);
                    if (!s.empty())
                        S_add(s, S_kind(args[i]));
                }
            }
        }
        break;
    }
    default:
        break;
    }
    // Kids are walked even after a case has handled the node, so an assignment inside a condition
    // or an argument is still recorded. The kids of literals are skipped: they lead to text, not
    // to nodes.
    for (int i = 1; i <= len; i++)
        if (type != OSTRING && type != OSTR && type != ONUM && type != OREGEX)
            S_walk(K(i));
}

// Collects every definition's parameter list without looking inside the body. A later definition
// of the same name replaces the earlier one.
void S_defs(int node) {
    if (!node)
        return;
    if (node_type(node) == OUSERDEF) {
        std::vector<int> list;
        S_args(kid(node, 2), list);
        params[S_text(kid(node, 1))] = list;
        return;
    }
    int type = node_type(node);
    if (type == OSTRING || type == OSTR || type == ONUM || type == OREGEX)
        return;
    for (int i = 1; i <= node_kids(node); i++)
        S_defs(kid(node, i));
}

// Returns a set of kind bits, 0 when nothing is known yet. It reads slots that are still growing
// during the walks, so an answer is final only once analyse_kinds is done.
int S_kind(int node) {
    while (node && (node_type(node) == OPAREN || node_type(node) == OCPAREN ||
                    node_type(node) == ORPAREN || node_type(node) == OMPAREN ||
                    node_type(node) == OPAT))
        node = kid(node, 1);
    if (!node)
        return 0;
    switch (node_type(node)) {
    case OSTR:
    case OCONCAT:
    case OSUBSTR:
    case OSPRINTF:
        return KIND_STR;
    case OFLD:
    case OVFLD:
        return S_field(node) ? S_fieldkinds() : KIND_INPUT;
    case OASSIGN: {
        // A second character marks a compound operator such as "+=", which computes a number from
        // both sides; plain "=" passes on the kind of its right side.
        const char *op = ops[kid(node, 1) + 1].cval;
        return op[1] ? S_arith(op, S_kind(kid(node, 2)), S_kind(kid(node, 3)))
                     : S_kind(kid(node, 3));
    }
    case OCOND:
        // Either branch may be the value, so c ? 1 : "a" is both number and string.
        return S_kind(kid(node, 2)) | S_kind(kid(node, 3));
    case ONUM: {
        const double v = strtod(ops[kid(node, 1) + 1].cval, nullptr);
        // 3.0 equals its floor and is integral, 1.5 is not. A literal too large for a double, such
        // as 1e999, becomes infinite and is marked as fractional too.
        return KIND_NUM | (std::isfinite(v) && v == std::floor(v) ? 0 : KIND_FRAC);
    }
    case OADD:
    case OSUBTRACT:
    case OMULT:
    case OMOD:
        // One operator stands for all four, as none of them makes a fraction from integral
        // operands; only the operands' kinds matter here.
        return S_arith("+", S_kind(kid(node, 1)), S_kind(kid(node, 2)));
    case OUMINUS:
    case OUPLUS:
        return S_arith("+", S_kind(kid(node, 1)), 0);
    case ODIV:
    case OPOW:
    case OLOG:
    case OEXP:
    case OSQRT:
    case OSIN:
    case OCOS:
    case OATAN2:
    case ORAND:
        return KIND_NUM | KIND_FRAC;
    case OUSERFUN: {
        std::string f = S_text(kid(node, 1));
        if (f == "tolower" || f == "toupper")
            return KIND_STR;
        auto it = slots.find(f + "(");
        return it == slots.end() ? 0 : it->second;
    }
    case OVAR:
    case OSTAR: {
        if (node_kids(node) == 1) {
            std::string s = S_text(kid(node, 1));
            if (S_in(s, numeric_specials, 6))
                return KIND_NUM;
            if (S_in(s, text_specials, 9))
                return KIND_INPUT;
        } else {
            std::string s = S_text(kid(node, 1));
            if (s == "ARGV" || s == "ENV")
                return KIND_INPUT;
        }
        std::string s = S_slot(node);
        if (s.empty())
            return 0;
        // An array is looked up under its root, so a parameter sees what was stored through the
        // caller's array.
        auto it = slots.find(s[s.size() - 1] == '[' ? S_root(s) : s);
        if (it == slots.end())
            return operands && s.back() != '[' ? KIND_INPUT : 0; // only an operand sets it
        return it->second;
    }
    case OGETLINE:
    default:
        return KIND_NUM;
    }
}

// More than one kind among the bits.
int S_several(int k) {
    k &= KIND_ANY;
    // k & (k - 1) clears the lowest bit, so something is left only if two were set: 6 & 5 is 4,
    // but 4 & 3 is 0.
    return (k & (k - 1)) != 0;
}

} // namespace

extern "C" {

// Must run before the queries below, which read what it leaves. It clears the results of an
// earlier run, gathers the definitions, then walks until no slot grows. The operand step comes
// last, so the input kind it adds is not carried on into other slots.
void analyse_kinds(int root) {
    slots.clear();
    joined.clear();
    params.clear();
    fun.clear();
    decided.clear();
    nr_stored = plain_getline = false;
    operands = root && node_type(root) == OPROG &&
               (program_has_hunk(kid(root, 3)) || kid(root, 4));
    S_defs(root);
    // One pass is not enough: with y = x ahead of x = 1, y learns the number only on the second.
    // There are finitely many slots and kind bits, so the loop ends.
    do {
        grew = false;
        S_walk(root);
    } while (grew);
    // A NAME=value operand gives a variable text from input.
    if (operands)
        for (auto &slot : slots)
            if (slot.second == KIND_STR && decided.count(slot.first))
                slot.second |= KIND_INPUT;
}

int kinds_plain_getline() {
    return plain_getline;
}

int kinds_nr_stored() {
    return nr_stored;
}

int kinds_operands() {
    return operands;
}

// Takes the bare name and adds the "[" itself. A parameter and the arrays passed to it share a
// root and so get the same answer.
int array_mixed(const char *name) {
    if (!strcmp(name, "ARGV") || !strcmp(name, "ENV"))
        return 0;
    auto it = slots.find(S_root(std::string(name) + "["));
    int k = it == slots.end() ? 0 : it->second;
    return S_several(k);
}

// A function with no recorded result, or an unknown one, is not mixed.
int result_mixed(const char *fun) {
    auto it = slots.find(std::string(fun) + "(");
    int k = it == slots.end() ? 0 : it->second;
    return S_several(k);
}

int param_count(const char *fun) {
    auto it = params.find(fun);
    return it == params.end() ? 0 : static_cast<int>(it->second.size());
}

// Counts i from 0 and expects it not to be negative. An unknown function or an i past the last
// parameter gives 0, which stands for no node.
int param_node(const char *fun, int i) {
    auto it = params.find(fun);
    return it == params.end() || i >= static_cast<int>(it->second.size()) ? 0 : it->second[i];
}

int node_own_scalar(int node) {
    std::string s = S_slot(node);
    return !s.empty() && s.back() != '[';
}

// Since input is always present, one store of another kind, such as $2 = "a", is enough to make
// every field mixed.
int fields_mixed() {
    return S_several(S_fieldkinds());
}

int node_field(int node) {
    return S_field(node);
}

// The record and the specials have no slot and are never mixed. The lookup uses find, so asking
// does not create a slot.
int node_mixed(int node) {
    if (S_field(node))
        return fields_mixed();
    std::string s = S_slot(node);
    if (s.empty())
        return 0;
    if (s.back() == '[')
        s = S_root(s);
    auto it = slots.find(s);
    int k = it == slots.end() ? 0 : it->second;
    return S_several(k);
}

// Zero means that nothing was learnt about the node, not that it is a number.
int node_kind(int node) {
    return S_kind(node) & KIND_ANY;
}

int node_frac(int node) {
    return (S_kind(node) & KIND_FRAC) != 0;
}

} // extern "C"
