// Emission: turns the node tree into the text of a Zorv program.
#include "trawk.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {

int realexit, exitval, saw_getline, saw_fh, saw_FNR, saw_argv0, arymax;
int reads_args; // the program reads the files named in ARGV
char **nameary;
StrBuf *opens, *subs;

} // extern "C"

namespace {

int saw_exit;      // an exit before the END actions
int need_splitsub; // the program calls the Split sub
int need_rebuild;  // ... the Rebuild sub
int need_fill;     // ... the Fill sub
int need_cmpsub;   // ... the Cmp sub (bit 1), Cmp1 (bit 2), Cmp2 (bit 4)
int need_numtest;  // ... Scalar::Util for the Cmp test written inline
int need_modsub;   // ... the Mod sub
int need_substrsub; // ... the Substr sub
int need_resplit;  // ... the Resplit sub
int need_numsub;   // ... the Num sub (OFMT)
int need_strsub;   // ... the Str sub (CONVFMT)
int need_chrsub;   // ... the Chr sub (%c)
int need_closesub; // ... the Close sub
int need_fieldsub; // ... the Field sub ($(expr) of a nested index)
int need_strtag;   // ... %IsStr, the kinds of values some variables hold
int need_truthsub; // ... the Truth sub
int need_kindsub;  // ... the Kind sub
int need_srandsub; // ... the Srand sub
int need_strnum;   // ... the StrNum sub (a number stored in a field)
int need_stepsub;  // ... the Step sub (++ and -- of a field)
int need_setnr;    // ... the SetNR sub (NR assigned)
int need_esub;     // ... the E sub (an element and its kind, read once)
int field_store;   // S_numtext writes a number stored into a field
int need_modto;    // ... the ModTo sub (%=)
int in_rules;      // walking the main rules, where $_ always holds the record
int need_mathsubs; // ... the Log (1) and Sqrt (2) subs
int need_argtext;  // ... %ArgText, the operands' texts: NumA (1), StrA (2)
int need_sprintfsub; // ... the Sprintf sub (a format that is not a constant)
int need_retsubs;  // ... the subs that read $RetKind: NumR (1), StrR (2), CmpK (4), TruthR (8), R (16)
const char *cur_fun; // the function being written, null outside
int no_create;     // walking the operand of ++ or --, which creates it anyway

constexpr int P_MIN = 0;
constexpr int P_ATOM = 999;

// Protected text: the layout stage never breaks or squeezes inside it.
void S_prot(StrBuf *str, const char *s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        char c = static_cast<char>(s[i] ^ 0x80);
        str_ncat(str, &c, 1);
    }
}
void S_prot(StrBuf *str, const char *s) {
    S_prot(str, s, strlen(s));
}

bool S_isalpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool S_isdigit(int c) {
    return c >= '0' && c <= '9';
}
bool S_isalnum(int c) {
    return S_isalpha(c) || S_isdigit(c);
}

bool S_nonzero(StrBuf *v) {
    return v && strtod(str_2ptr(v), nullptr) != 0;
}

void S_catnum(StrBuf *str, int n) {
    char buf[16];
    snprintf(buf, sizeof buf, "%d", n);
    str_cat(str, buf);
}

void S_fieldname(StrBuf *str, int i) {
    if (i >= 1 && i <= arymax) {
        str_cat(str, "$");
        str_cat(str, nameary[i]);
    } else {
        str_cat(str, "$Fld");
        S_catnum(str, i);
    }
}

// One separator byte from the options or the program, encoded as the
// lexer encodes source bytes when the layout stage would misread it.
void S_catbyte(StrBuf *str, int c) {
    char buf[4] = {static_cast<char>(c), 0, 0, 0};
    if (c >= 0x7f || c == ENCODED_BYTE)
        snprintf(buf, sizeof buf, "%c%02x", ENCODED_BYTE, c & 0xff);
    str_cat(str, buf);
}

StrBuf *S_walk(int useval, int level, int node, int *numericptr, int minprec);
void S_add(StrBuf *str, StrBuf *part);
StrBuf *S_kid(int useval, int level, int node, int minprec, int *numericptr = nullptr);
int S_vartype(int node, StrBuf **namep = nullptr);
void S_tagtest(StrBuf *str, const StrBuf *name);
bool S_effects(int node);
StrBuf *S_subscript(int level, int node);

bool S_holdsvalue(int node) {
    while (node && node_type(node) == OPAREN)
        node = kid(node, 1);
    return node && (node_type(node) == OVAR || node_type(node) == OUSERFUN);
}

// The pattern of a one-character field separator: the character itself,
// escaped where it would mean something else.
void S_fsclass(StrBuf *str, int c) {
    str_cat(str, "/");
    if (strchr("*+?.[]()|^$\\/{}@", c))
        str_cat(str, "\\");
    S_catbyte(str, c);
    str_cat(str, "/");
}

// A split of the text into awk's fields: by the separator node, or by FS
// when there is none. Blanks split as awk's " " does, one character stands
// for itself, anything else is a pattern; empty fields at the end are kept.
void S_splitcall(StrBuf *str, const char *subject, int sepnode, int level) {
    if (sepnode) {
        int t = node_type(sepnode);
        const char *text = t == OSTR ? ops[kid(sepnode, 1) + 1].cval : nullptr;
        if (text && strcmp(text, " ") == 0) {
            sepnode = 0; // as the default below, without FS
        } else if (text && text[0] && (!text[1] || (text[0] == '\\' && text[1] && !text[2]))) {
            int c = text[0] == '\\' ? (text[1] == 't' ? '\t' : text[1] == 'n' ? '\n' : text[1]) : text[0];
            str_cat(str, "split(");
            S_fsclass(str, c);
            str_cat(str, ", ");
            str_cat(str, subject);
            str_cat(str, ", -1)");
            return;
        } else if (t == OREGEX) {
            str_cat(str, "split(");
            S_add(str, S_kid(1, level, sepnode, P_MIN));
            str_cat(str, ", ");
            str_cat(str, subject);
            str_cat(str, ", -1)");
            return;
        } else {
            str_cat(str, "&Split(");
            str_cat(str, subject);
            str_cat(str, ", ");
            S_add(str, S_kid(1, level, sepnode, 11));
            str_cat(str, ")");
            need_splitsub = 1;
            return;
        }
        str_cat(str, "split(' ', ");
        str_cat(str, subject);
        str_cat(str, ")");
        return;
    }
    if (const_FS && const_FS != ' ') {
        str_cat(str, "split(");
        S_fsclass(str, const_FS);
        str_cat(str, ", ");
        str_cat(str, subject);
        str_cat(str, ", -1)");
    } else if (saw_FS && !const_FS) {
        str_cat(str, "&Split(");
        str_cat(str, subject);
        str_cat(str, ")");
        need_splitsub = 1;
    } else {
        str_cat(str, "split(' ', ");
        str_cat(str, subject);
        str_cat(str, ")");
    }
}

// Whether a numeric node's value is always integral, so that it converts to
// text as the target language does anyway.
bool S_intlike(int node, const char *text) {
    switch (node_type(node)) {
    case ONUM: {
        // A constant that is not integral prints by OFMT too.
        const double v = strtod(ops[kid(node, 1) + 1].cval, nullptr);
        return v < 2147483648.0 && v > -2147483648.0 && v == std::floor(v);
    }
    case OLENGTH:
    case OINDEX:
    case OMATCH:
    case OSPLIT:
    case OSUB:
    case OGSUB:
    case OPOSTINCR:
    case OPOSTDECR:
    case OPREINCR:
    case OPREDECR:
    case OINT:
    case ORELOP:
    case OMATCHOP:
    case OCNOT:
    case OCANDAND:
    case OCOROR:
    case ODEFINED:
        return true;
    default:
        return strcmp(text, "$.") == 0 || strcmp(text, "($#Fld+1)") == 0 ||
               strcmp(text, "($.+$NRoff)") == 0 ||
               strcmp(text, "($.-$FNRbase)") == 0;
    }
}

// Whether the node is a test, whose value the target language gives as 1
// or the empty string.
bool S_boolean(int node) {
    while (node && (node_type(node) == OPAREN || node_type(node) == OCPAREN ||
                    node_type(node) == ORPAREN || node_type(node) == OMPAREN))
        node = kid(node, 1);
    switch (node ? node_type(node) : 0) {
    case ORELOP:
    case OMATCHOP:
    case OCNOT:
    case OCANDAND:
    case OCOROR:
    case ODEFINED:
        return true;
    default:
        return false;
    }
}

// A scalar whose every assignment gives it text: awk prints such a value as
// it is, even after using it as a number.
bool S_textonly(int node) {
    while (node && node_type(node) == OPAREN)
        node = kid(node, 1);
    if (node && ((node_type(node) == OVAR && node_kids(node) == 2) || node_type(node) == OUSERFUN)) {
        const int k = node_kind(node);
        return k && !(k & KIND_NUM);
    }
    if (!node || node_type(node) != OVAR || node_kids(node) != 1)
        return false;
    {
        const int k = node_kind(node);
        if (k)
            return !(k & KIND_NUM);
    }
    StrBuf *name = S_kid(0, 0, kid(node, 1), P_MIN);
    str_cat(name, "<");
    bool text = hfetch(symtab, name->text) != nullptr;
    name->text[name->len - 1] = '#';
    text = text && !hfetch(symtab, name->text);
    str_free(name);
    return text;
}

// An element of an array of several kinds whose subscript has side
// effects: read once, its kind comes with it as a function's result does.
bool S_effelem(int node) {
    if (node_type(node) != OVAR || node_kids(node) != 2 || !S_effects(kid(node, 2)) ||
        node_kind(node) == KIND_STR)
        return false;
    StrBuf *name = S_kid(0, 0, kid(node, 1), P_MIN);
    const bool mixed = strcmp(name->text, "ARGV") != 0 && strcmp(name->text, "ENV") != 0 &&
                       array_mixed(name->text);
    str_free(name);
    return mixed;
}

// A call of a function whose results may be of more than one kind: the
// function leaves the kind of each in $RetKind.
bool S_mixedcall(int node) {
    while (node && node_type(node) == OPAREN)
        node = kid(node, 1);
    if (node && S_effelem(node))
        return true; // read through &E, which leaves its kind in $RetKind
    if (!node || node_type(node) != OUSERFUN)
        return false;
    int numarg;
    StrBuf *name = walk(0, 0, kid(node, 1), &numarg, 0);
    const bool mixed = result_mixed(name->text);
    str_free(name);
    return mixed;
}

// The name of a scalar of the program's own, not a special one.
bool S_scalarname(int node, StrBuf **namep) {
    while (node && node_type(node) == OPAREN)
        node = kid(node, 1);
    if (!node || node_type(node) != OVAR || node_kids(node) != 1 || node_kind(node) != KIND_NUM ||
        !node_own_scalar(node))
        return false;
    *namep = S_kid(0, 0, kid(node, 1), P_MIN);
    return true;
}

// Scalars a loop has just given a number (its for's start), which no
// operand can have set since.
std::vector<std::string> settled;
// Arguments whose kind a later call in the same list would overwrite in
// $RetKind: each keeps it in its own $Kk[n], passed after the arguments.
std::vector<std::pair<int, int>> deferred;
int kk_count;

int S_deferred(int node) {
    for (const auto &d : deferred)
        if (d.first == node)
            return d.second;
    return 0;
}

// Set while S_relop writes the two branches of a comparison that an
// operand's text decides: 1 the one by its look, 2 the other.
int relop_look;
// Set while the BEGIN actions are written: no operand is assigned before
// the input is read.
bool walking_begin;

// A variable the program gives only numbers, which a NAME=value operand
// may still hold: namep gets the test that it does (its text is the
// operand's), to decide by the look of it.
bool S_argnum(int node, StrBuf **testp) {
    StrBuf *name = nullptr;
    if (!kinds_operands() || (walking_begin && !kinds_plain_getline()) || !S_scalarname(node, &name))
        return false;
    for (const std::string &s : settled)
        if (s == name->text) {
            str_free(name);
            return false;
        }
    while (node_type(node) == OPAREN)
        node = kid(node, 1);
    StrBuf *t = str_make("(%ArgText && &IsArg('");
    S_add(t, name);
    str_cat(t, "', ");
    S_add(t, S_kid(1, 0, node, P_MIN));
    str_cat(t, "))");
    need_argtext |= 4;
    *testp = t;
    return true;
}

// A walked value that awk would turn into text by OFMT (sub Num) or
// CONVFMT (sub Str) when it is a number.
void S_numtext(StrBuf *str, StrBuf *part, int node, int numeric, bool output) {
    if (S_boolean(node)) {
        // awk's truth values are the numbers 1 and 0.
        str_cat(str, "(");
        S_add(str, part);
        str_cat(str, " ? 1 : 0)");
        return;
    }
    if (!numeric || S_intlike(node, part->text) || S_textonly(node)) {
        S_add(str, part);
        return;
    }
    StrBuf *name = nullptr;
    const bool tagged = S_vartype(node, &name) == 2;
    if (tagged) {
        // Text as it is unless the variable holds a number.
        str_cat(str, "((");
        S_tagtest(str, name);
        str_cat(str, " // 1) ? ");
        str_scat(str, part);
        str_cat(str, " : ");
        str_free(name);
    }
    const bool result = S_mixedcall(node);
    if (result)
        need_retsubs |= output ? 1 : 2;
    StrBuf *var = nullptr;
    if (!tagged && !field_store && kinds_operands() && S_scalarname(node, &var)) {
        // A number unless an operand set it and nothing since.
        str_cat(str, output ? "&NumA(" : "&StrA(");
        S_add(str, part);
        str_cat(str, ", '");
        str_scat(str, var);
        str_cat(str, "')");
        str_free(var);
        need_argtext |= output ? 1 : 2;
        (output ? need_numsub : need_strsub) = 1;
        return;
    }
    if (field_store && !result) {
        // The number with the text CONVFMT gives it, for the record.
        need_strnum = need_numtest = 1;
        str_cat(str, "&StrNum(");
    } else {
        str_cat(str, result ? (output ? "&NumR(" : "&StrR(") : output ? "&Num(" : "&Str(");
    }
    if (tagged)
        str_cat(str, "0 + ("); // a number kept with its text (StrNum)
    S_add(str, part);
    str_cat(str, tagged ? "))" : ")");
    if (tagged)
        str_cat(str, ")");
    (output ? need_numsub : need_strsub) = 1;
}

// The record as fields joined by the output separator.
void S_joinfields(StrBuf *str, const char *sep) {
    if (split_to_array) {
        str_cat(str, "join(");
        str_cat(str, saw_OFS ? "$," : "' '");
        str_cat(str, ",@Fld)");
    } else {
        for (int i = 1; i <= maxfld; i++) {
            if (i > 1)
                str_cat(str, sep);
            S_fieldname(str, i);
        }
    }
}

// Handle name of a string constant's text (with its quotes).
StrBuf *S_handle(StrBuf *fstr) {
    StrBuf *h = str_new(0);
    str_set(h, "");
    const char *t = fstr->text;
    int n = fstr->len;
    if (n >= 1 && S_isdigit(t[1] & 0x7f))
        str_cat(h, "_"); // a handle name cannot start with a digit
    for (int i = 1; i < n - 1; i++) {
        int c = t[i] & 0x7f;
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        if (!S_isalnum(c))
            c = '_';
        char ch = static_cast<char>(c);
        str_ncat(h, &ch, 1);
    }
    if (!strchr(h->text, '_'))
        str_cat(h, "_FH");
    return h;
}

// The constant's text between its quotes, and its quote character.
StrBuf *S_unquote(StrBuf *fstr, char *quote) {
    *quote = fstr->text[0];
    StrBuf *s = str_new(0);
    str_nset(s, fstr->text + 1, fstr->len >= 2 ? fstr->len - 2 : 0);
    return s;
}

void S_open_tail(StrBuf *o, char quote, StrBuf *name) {
    if (quote == '"')
        str_cat(o, "'.\"");
    str_scat(o, name);
    if (quote == '"')
        str_cat(o, "\".'");
    str_cat(o, "\".';\n");
}

bool S_has_hunk(int node) {
    if (!node)
        return false;
    if (node_type(node) == OHUNK)
        return true;
    if (node_type(node) == OHUNKS)
        return S_has_hunk(kid(node, 1)) || S_has_hunk(kid(node, 2));
    return false;
}

bool S_blank_text(const char *s) {
    for (; *s; s++)
        if (*s != ' ' && *s != '\t' && *s != '\n')
            return false;
    return true;
}

// Appends a walked kid and frees it.
void S_add(StrBuf *str, StrBuf *part) {
    str_scat(str, part);
    str_free(part);
}

StrBuf *S_kid(int useval, int level, int node, int minprec, int *numericptr) {
    int numarg;
    return S_walk(useval, level, node, numericptr ? numericptr : &numarg, minprec);
}

void S_prog(StrBuf *str, int level, int node) {
    if (namelist) {
        int n = 0;
        for (const char *s = namelist; *s;) {
            if (!S_isalpha(*s)) {
                s++;
                continue;
            }
            const char *e = s;
            while (S_isalnum(*e) || *e == '_')
                e++;
            n++;
            nameary = static_cast<char **>(saferealloc(nameary, (n + 1) * sizeof(char *)));
            nameary[n] = static_cast<char *>(safemalloc(e - s + 1));
            memcpy(nameary[n], s, e - s);
            nameary[n][e - s] = '\0';
            s = e;
        }
        arymax = n;
        if (maxfld < arymax)
            maxfld = arymax;
    }
    opens = str_make("");
    subs = str_make("");
    need_splitsub = need_numsub = need_strsub = saw_exit = need_rebuild = need_resplit = need_fill = need_cmpsub = need_numtest = need_modsub = need_substrsub = need_chrsub = need_closesub = need_fieldsub = need_strtag = need_truthsub = need_kindsub = need_srandsub = need_strnum = need_stepsub = need_setnr = need_esub = field_store = need_modto = need_retsubs = need_sprintfsub = need_argtext = in_rules = need_mathsubs = 0;
    cur_fun = nullptr;
    kk_count = 0;
    deferred.clear();
    // awk's records never hold their separator.
    do_chop = 1;
    S_add(str, S_kid(0, level, kid(node, 1), P_MIN));

    if (do_split && need_entire && !absmaxfld)
        split_to_array = 1;
    // A stored field joins the record again by OFS.
    if (lval_field && !absmaxfld)
        split_to_array = saw_OFS = 1;
    if (fswitch && !const_FS)
        const_FS = fswitch;
    if (saw_FS > 1 || saw_RS)
        const_FS = 0;
    if (saw_ORS && need_entire)
        do_chop = 1;
    if (fswitch) {
        str_cat(str, "$FS = '");
        if (fswitch == '\\' || fswitch == '\'')
            str_cat(str, "\\");
        S_catbyte(str, fswitch);
        str_cat(str, "';\t\t# field separator from -F switch\n");
    } else if (saw_FS && !const_FS) {
        str_cat(str, "$FS = ' ';\t\t# set field separator\n");
    }
    if (saw_OFS)
        str_cat(str, "$, = ' ';\t\t# set output field separator\n");
    if (saw_ORS)
        str_cat(str, "$\\ = \"\\n\";\t\t# set output record separator\n");
    if (saw_argv0)
        str_cat(str, "$ARGV0 = $0;\t\t# remember what we ran as\n");
    if (saw_NR)
        str_cat(str, "$. = 0;\t\t# NR is 0 before the first record\n");
    if (str->len > 20)
        str_cat(str, "\n");

    // An exit before the END actions leaves the block "prog", which holds
    // BEGIN and the input loop; the END actions then run, in a block of the
    // same name that an exit in a function called there leaves.
    walking_begin = true;
    StrBuf *bstr = S_kid(0, level, kid(node, 2), P_MIN);
    walking_begin = false;
    in_rules = 1;
    StrBuf *fstr = S_kid(0, level + 1, kid(node, 3), P_MIN);
    in_rules = 0;
    // awk reads the input for END actions even without main actions.
    bool loop = S_has_hunk(kid(node, 3)) || kid(node, 4);
    // The END actions see the last record: when they use it, the loop reads
    // each record through $Rec, so that the end of the input leaves $_.
    bool end_record = false;
    if (kid(node, 4)) {
        realexit = 1;
        StrBuf *probe = S_kid(0, level, kid(node, 4), P_MIN);
        realexit = 0;
        end_record = strstr(probe->text, "$_") || strstr(probe->text, "Fld");
        str_free(probe);
    }
    if (saw_exit)
        str_cat(str, "prog: {\n");
    if (kid(node, 2)) {
        str_scat(str, bstr);
        str_cat(str, "\n\n");
    }
    str_free(bstr);
    if (loop) {
        if (saw_line_op)
            str_cat(str, "line: ");
        // A NAME=value operand is assigned when the reading reaches it.
        // Once the input has ended <> would start again on the standard
        // input: $Eoi keeps a getline from reading it.
        bool eoi = saw_getline & 3;
        str_cat(str, "while ($Assigns && eof(ARGV) && &Args || ");
        if (eoi)
            str_cat(str, "!$Eoi &&");
        str_cat(str, end_record ? "\n    defined($Rec = <>) && defined($_ = $Rec)"
                                : eoi ? " defined($_ = <>)" : "defined($_ = <>)");
        // The end of the input leaves FNR at the last file's count.
        if (saw_FNR)
            str_cat(str, " ||\n    ($ARGV eq $FNRfile && ($FNRbase = $FNRprev), 0)");
        str_cat(str, ") {\n");
        tab(str, level + 1);
        str_cat(str, "chomp;\t# strip record separator\n");
        tab(str, level + 1);
        if (do_split)
            emit_split(str, level + 1);
        str_scat(str, fstr);
        fixtab(str, level);
        str_cat(str, "}\n");
        if (saw_FNR)
            str_cat(str, "continue {\n    ($FNRprev, $FNRbase, $FNRfile) = ($FNRbase, $., $ARGV) if eof;\n}\n");
        if (eoi)
            str_cat(str, "$Eoi = 1;\n");
    } else {
        // Only functions and comments: no input loop, as awk reads none.
        if (!S_blank_text(fstr->text)) {
            str_scat(str, fstr);
            fixtab(str, level);
        }
        if (old_awk)
            str_cat(str, "while (<>) { }\t\t# (no line actions)\n");
    }
    str_free(fstr);
    if (saw_exit)
        str_cat(str, "}\n");

    if (kid(node, 4)) {
        realexit = 1;
        str_cat(str, "\n");
        tab(str, level);
        if (saw_exit)
            str_cat(str, "prog: {\n");
        S_add(str, S_kid(0, level, kid(node, 4), P_MIN));
        str_cat(str, "\n");
        if (saw_exit)
            str_cat(str, "}\n");
    }
    if (exitval || saw_exit)
        str_cat(str, "exit $ExitValue;\n");
    if (subs->len) {
        str_cat(str, "\n");
        str_scat(str, subs);
    }
    for (int n = 0; n < 4; n++) {
        if (!(saw_getline & (1 << n)))
            continue;
        str_cat(str, "\nsub Getline");
        S_catnum(str, n);
        str_cat(str, " {\n");
        if (n >= 2) {
            // A file that cannot be opened gives -1; reading one leaves
            // NR as it was: tell makes $. the input's count again.
            if (n == 3)
                str_cat(str, "    my $var = \\$_[0];\n    shift;\n");
            str_cat(str, n == 3 ? "    &Pick('',@_) || return $getline_ok = -1;\n"
                                : "    unless (&Pick('',@_)) {\n\t$getline_ok = -1;\n\treturn $_;\n    }\n"
                                  "    my $old = $_;\n");
            if (n == 3)
                str_cat(str, "    local($_);\n");
            str_cat(str, "    $getline_ok = ($_ = <$fh>) ne '' ? 1 : 0;\n    tell(ARGV);\n");
            str_cat(str, "    if ($getline_ok)");
        } else {
            if (saw_FNR)
                str_cat(str, "    $FNRbase = $. if eof;\n");
            str_cat(str, n == 1 ? "    local($_);\n" : "    my $old = $_;\n");
            str_cat(str, "    &Args if $Assigns && eof(ARGV);\n");
            str_cat(str, "    $Eoi = 1 unless $getline_ok = !$Eoi && ($_ = <>) ne '' ? 1 : 0;\n");
            str_cat(str, "    if ($getline_ok)");
        }
        str_cat(str, " {\n");
        tab(str, 2);
        bool into_fields = (n == 0 || n == 2) && do_split;
        if (do_chop) {
            str_cat(str, "chomp;\t# strip record separator\n");
            tab(str, 2);
            if (n == 1 || n == 3) {
                str_cat(str, n == 1 ? "$_[0] = $_;\n" : "$$var = $_;\n");
                tab(str, 2);
            }
            if (into_fields)
                emit_split(str, 2);
        } else if (into_fields) {
            emit_split(str, 2);
        } else {
            str_cat(str, ";\n");
        }
        fixtab(str, 1);
        // Nothing read leaves the record as it was.
        str_cat(str, n == 0 || n == 2 ? "}\n    $getline_ok > 0 ? $_ : $old;\n}\n" : "}\n}\n");
    }
    reads_args = loop || (saw_getline & 3);
    if (reads_args) {
        // An empty file before an assignment is passed over, as <> would
        // open the assignment next; the last one stays to be read.
        str_cat(str, "\nsub Args {\n"
                     "    my @keep;\n"
                     "    while (@ARGV) {\n"
                     "\tif ($ARGV[0] =~ /^([A-Za-z_][A-Za-z_0-9]*)=(.*)/s) {\n"
                     "\t    my ($name, $value) = ($1, $2);\n"
                     "\t    $value =~ s/\\\\([0-7]{1,3}|[nt\"\\\\\\/abfrv])/&Unescape($1)/ge;\n");
        // The program's own name of a variable that the translation renamed.
        StrBuf *renamed = str_make("");
        renamed_words(renamed);
        if (renamed->len) {
            str_cat(str, "\t    $name = ucfirst $name if $name =~ /^(?:");
            str_scat(str, renamed);
            str_cat(str, ")$/;\n");
        }
        str_free(renamed);
        str_cat(str, "\t    ${$name} = $value;\n");
        if (need_strtag)
            str_cat(str, "\t    delete $IsStr{$name};\n");
        if (need_argtext)
            str_cat(str, "\t    $ArgText{$name} = $value;\n");
        // An operand the program emptied is passed over, as awk does.
        str_cat(str, "\t} elsif (!defined $ARGV[0] || $ARGV[0] eq '') {\n"
                     "\t} elsif (-f $ARGV[0] && -z _) {\n"
                     "\t    @keep = ($ARGV[0]);\n"
                     "\t} else {\n"
                     "\t    last;\n"
                     "\t}\n"
                     "\tshift(@ARGV);\n"
                     "    }\n"
                     "    unshift(@ARGV, @keep) unless @ARGV;\n"
                     "    $Assigns = grep(!defined || /^(?:[A-Za-z_][A-Za-z_0-9]*=|\\z)/s, @ARGV);\n"
                     "    0;\n"
                     "}\n"
                     "\nsub Unescape {\n"
                     "    my $c = $_[0];\n"
                     "    return chr(oct($c)) if $c =~ /^[0-7]/;\n"
                     "    $c =~ tr/ntabfrv/\\n\\t\\a\\b\\f\\r\\013/;\n"
                     "    $c;\n"
                     "}\n");
    }
    // awk's number to text conversions: integral values as integers, others
    // by OFMT (output) or CONVFMT; a string from the input stays as it is.
    for (int n = 0; n < 2; n++) {
        if (!(n ? need_strsub : need_numsub))
            continue;
        str_cat(str, n ? "\nsub Str {\n" : "\nsub Num {\n");
        str_cat(str, "    my $n = $_[0];\n"
                     "    return $n if $n ne $n + 0 || ($n == int($n) && abs($n) < 2147483648);\n");
        str_cat(str, n ? "    sprintf(defined $CONVFMT ? $CONVFMT : '%.6g', $n);\n}\n"
                       : "    sprintf(defined $OFMT ? $OFMT : '%.6g', $n);\n}\n");
    }
    if (need_chrsub)
        // awk's %c: a number's character, a string's first one.
        str_cat(str, "\nsub Chr {\n    my $c = $_[0];\n"
                     "    return chr(int($c) % 256) if @_ < 2 &&\n"
                     "\t$c =~ /^\\s*[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?\\s*$/;\n"
                     "    length($c) ? substr($c, 0, 1) : \"\\0\";\n}\n");
    if (need_closesub)
        // awk's close: a pipe's exit status (256 + the signal that ended
        // it), 0 for a file, -1 for what is not open.
        str_cat(str, "\nsub Close {\n    my $was = delete $opened{$_[0]};\n"
                     "    return -1 unless $was > 0;\n"
                     "    close($_[0]);\n"
                     "    $was > 1 ? ($? & 127 ? 256 + ($? & 127) : $? >> 8) : 0;\n}\n");
    if (need_srandsub)
        str_cat(str, "\nsub Srand {\n    my $old = $RandSeed;\n    $RandSeed = @_ ? $_[0] : time;\n"
                     "    srand($RandSeed);\n    $old + 0;\n}\n");
    if (need_strnum)
        // A field holds the number, and as text what CONVFMT makes of it.
        str_cat(str, "\nsub StrNum {\n    my $n = $_[0];\n    my $s = &Str($n);\n"
                     "    $s eq $n ? $n : Scalar::Util::dualvar($n, $s);\n}\n");
    if (need_esub)
        str_cat(str, "\nsub E {\n    $RetKind = $_[1];\n    $_[0];\n}\n");
    if (need_setnr)
        str_cat(str, "\nsub SetNR {\n    $NRoff = $_[0] - $.;\n    $_[0];\n}\n");
    if (need_stepsub)
        // A field stepped holds a number, whatever its text was.
        str_cat(str, "\nsub Step {\n    my $old = ${$_[0]} + 0;\n"
                     "    ${$_[0]} = &StrNum($old + $_[1]);\n    $_[2] ? $old : $old + $_[1];\n}\n");
    if (need_modto)
        str_cat(str, "\nsub ModTo {\n    ${$_[0]} = &Mod(${$_[0]}, $_[1]);\n}\n");
    if (need_mathsubs & 1)
        str_cat(str, "\nsub Log {\n    my $x = $_[0];\n    $x > 0 ? log($x) : $x == 0 ? -9**9**9 : -sin(9**9**9);\n}\n");
    if (need_mathsubs & 2)
        str_cat(str, "\nsub Sqrt {\n    my $x = $_[0];\n    $x >= 0 ? sqrt($x) : -sin(9**9**9);\n}\n");
    if (need_argtext & 1)
        // A variable that holds numbers but for an operand's text.
        str_cat(str, "\nsub NumA {\n    defined $ArgText{$_[1]} && $ArgText{$_[1]} eq $_[0] ? $_[0] : &Num($_[0]);\n}\n");
    if (need_argtext & 4)
        str_cat(str, "\nsub IsArg {\n    defined $ArgText{$_[0]} && $ArgText{$_[0]} eq $_[1];\n}\n");
    if (need_argtext & 2)
        str_cat(str, "\nsub StrA {\n    defined $ArgText{$_[1]} && $ArgText{$_[1]} eq $_[0] ? $_[0] : &Str($_[0]);\n}\n");
    if (need_sprintfsub)
        // A format known at run time: %c of a string is its first character.
        str_cat(str, "\nsub Sprintf {\n    my ($f, @a) = @_;\n    my $k = pop @a;\n    my $i = 0;\n"
                     "    $f =~ s{%([-+ #0]*)(\\*|\\d*)((?:\\.(?:\\*|\\d*))?)([hlLqjzt]*)(.)}{\n"
                     "\tmy $s = \"%$1$2$3$4$5\";\n"
                     "\t$i++ if $2 eq '*';\n"
                     "\t$i++ if $3 eq '.*';\n"
                     "\tif ($5 eq 'c') {\n"
                     "\t    $a[$i] = &Chr($a[$i], $k->[$i] ? 1 : ());\n"
                     "\t    $s = \"%$1$2$3s\";\n"
                     "\t}\n"
                     "\t$i++ if $5 ne '%';\n"
                     "\t$s;\n"
                     "    }ge;\n"
                     "    sprintf($f, @a);\n}\n");
    if (need_retsubs & 1)
        // A function's result is printed by OFMT when it is a number.
        str_cat(str, "\nsub NumR {\n    ($RetKind // 1) ? $_[0] : &Num($_[0]);\n}\n");
    if (need_retsubs & 2)
        str_cat(str, "\nsub StrR {\n    ($RetKind // 1) ? $_[0] : &Str($_[0]);\n}\n");
    if (need_retsubs & 16)
        // A function's result and its kind, read before anything else runs.
        str_cat(str, "\nsub R {\n    ($_[0], $RetKind);\n}\n");
    if (need_retsubs & 4)
        // Values with their kinds: a string makes it a string comparison.
        str_cat(str, "\nsub CmpK {\n    $_[1] || $_[3] ? $_[0] cmp $_[2] : &Cmp($_[0], $_[2]);\n}\n");
    if (need_retsubs & 8)
        str_cat(str, "\nsub TruthR {\n    $RetKind ? $_[0] ne '' : &Truth($_[0]);\n}\n");
    if (need_kindsub)
        // A store that may not have happened: its value says whether it did.
        str_cat(str, "\nsub Kind {\n    ${$_[1]} = $_[2] if $_[0] > 0;\n    $_[0];\n}\n");
    if (need_truthsub)
        // awk's truth of input text: its value when it looks like a number.
        str_cat(str, "\nsub Truth {\n    my $x = $_[0];\n"
                     "    $x =~ tr/0-9//c && !(Scalar::Util::looks_like_number($x) &&\n"
                     "\t!($x =~ tr/a-df-zA-DF-Z//)) || $x != 0;\n}\n");
    if (need_fieldsub)
        str_cat(str, "\nsub Field {\n    my $i = int($_[0]);\n    $i ? $Fld[$i - 1] : $_;\n}\n");
    if (need_modsub)
        str_cat(str, "\nsub Mod {\n    my ($x, $y) = @_;\n    $x - $y * int($x / $y);\n}\n");
    if (need_substrsub)
        // The reference awk truncates, and counts a start before the
        // string into the length.
        str_cat(str, "\nsub Substr {\n    my ($s, $m, $n) = @_;\n"
                     "    $m = int($m);\n"
                     "    $n = @_ > 2 ? int($n) : length($s);\n"
                     "    if ($m < 1) { $n -= $m; $m = 1; }\n"
                     "    $n > 0 ? substr($s, $m - 1, $n) : '';\n}\n");
    if (need_cmpsub || need_numtest) {
        // A number, or a string that looks like one: what the language takes
        // for a number, less infinities, NaNs and "0 but true".
        // Digits alone need no call.
        static const char isnum[] = "(!defined $%c || ($%c =~ tr/0-9//c ?\n"
                                    "\tScalar::Util::looks_like_number($%c) &&\n"
                                    "\t!($%c =~ tr/a-df-zA-DF-Z//) : length $%c))";
        char x[sizeof isnum], y[sizeof isnum];
        snprintf(x, sizeof x, isnum, 'x', 'x', 'x', 'x', 'x');
        snprintf(y, sizeof y, isnum, 'y', 'y', 'y', 'y', 'y');
        str_cat(str, "\nuse Scalar::Util ();\n");
        for (int which = 1; which <= 4; which <<= 1) {
            if (!(need_cmpsub & which))
                continue;
            str_cat(str, which == 1 ? "\nsub Cmp {\n" : which == 2 ? "\nsub Cmp1 {\n" : "\nsub Cmp2 {\n");
            str_cat(str, "    my ($x, $y) = @_;\n    ");
            if (which != 4)
                str_cat(str, x);
            if (which == 1)
                str_cat(str, " &&\n    ");
            if (which != 2)
                str_cat(str, y);
            str_cat(str, "\n\t? $x <=> $y : $x cmp $y;\n}\n");
        }
    }
    if (need_fill)
        str_cat(str, "\nsub Fill {\n    local(*_a) = shift;\n    %_a = ();\n    my $i = 0;\n"
                     "    $_a{++$i} = $_ foreach @_;\n    $i;\n}\n");
    if (need_rebuild)
        str_cat(str, "\nsub Rebuild {\n    $_ = join($,, @Fld);\n    $_[0];\n}\n");
    if (need_resplit) {
        str_cat(str, "\nsub Resplit {\n    ");
        emit_split(str, 1);
        fixtab(str, 1);
        str_cat(str, "$_[0];\n}\n");
    }
    if (need_splitsub) {
        str_cat(str, "\nsub Split {\n"
                     "    my ($s, $fs) = @_;\n"
                     "    $fs = $FS if @_ < 2;\n"
                     "    return split(' ', $s) if $fs eq ' ';\n"
                     "    $fs = quotemeta($fs) if length($fs) == 1;\n"
                     "    $fs .= '|\\n' if $/ eq '';\n"
                     "    split($fs, $s, -1);\n"
                     "}\n");
    }
    if (do_fancy_opens) {
        // Pipes still open are waited for at the end, keeping the status.
        str_cat(str, "\nEND {\n    my $st = $?;\n    close($_) foreach keys %opened;\n    $? = $st;\n}\n");
        // The mode never comes from the data: a file name is only a name.
        str_cat(str, "\nsub Pick {\n"
                     "    local($mode,$name,$pipe) = @_;\n"
                     "    $fh = $name;\n"
                     "    return $fh = uc $1 if $pipe ne '|' && $mode ne '|' &&\n"
                     "\t$name =~ m{^/dev/(stdin|stdout|stderr)\\z};\n"
                     "    return $fh = 'STDIN' if $name eq '-' && $mode eq '' && $pipe ne '|';\n"
                     "    $mode = $pipe eq '|' ? '-|' : $mode eq '|' ? '|-' : $mode || '<';\n"
                     "    unless ($opened{$name}) {\n"
                     "\t# A command runs through the shell, as awk runs it.\n"
                     "\tmy @cmd = $mode =~ /-/ ? ('/bin/sh', '-c', $name) : ($name);\n"
                     "\tmy $ok = open($name, $mode, @cmd);\n"
                     "\t$opened{$name} = !$ok ? -1 : $mode =~ /-/ ? 2 : 1;\n"
                     "    }\n"
                     "    $opened{$name} > 0;\n"
                     "}\n");
    }
}

// A string constant: the lexer's text, quoted for the target language.
void S_strconst(StrBuf *str, const char *t) {
    char quote = '\'';
    for (const char *s = t; *s; s++)
        if (*s == '\'' || *s == '\\')
            quote = '"';
    char q = quote;
    str_ncat(str, &q, 1);
    for (const char *s = t; *s; s++) {
        if (*s == '\\') {
            // Escapes that mean the same in a double-quoted Zorv string keep
            // their backslash; any other backslash stands for itself.
            if (s[1] == 'v') {
                S_prot(str, "\\013"); // the target language has no \v
                s++;
            } else if (s[1] && strchr("nt\"$\\abfr/01234567", s[1])) {
                S_prot(str, s, 2);
                s++;
            } else {
                S_prot(str, "\\\\");
            }
        } else if (*s == '@' && quote == '"') {
            S_prot(str, "\\@");
        } else {
            S_prot(str, s, 1);
        }
    }
    str_ncat(str, &q, 1);
}

void S_regex(StrBuf *str, const char *t) {
    str_cat(str, "/");
    const char *cls = nullptr; // the opening of the bracket expression we are in
    for (const char *s = t; *s; s++) {
        if (*s == '\\' && S_isdigit(s[1]) && S_isdigit(s[2]) && S_isdigit(s[3])) {
            if (!cls)
                S_prot(str, "[");
            S_prot(str, s, 4);
            if (!cls)
                S_prot(str, "]");
            s += 3;
        } else if (*s == '\\' && s[1]) {
            if (s[1] == 'v')
                S_prot(str, "\\013");
            else
                S_prot(str, s, 2);
            s++;
        } else if (*s == '@') {
            S_prot(str, "\\@"); // never an array to interpolate
        } else if (*s == '$' && (cls || !(s[1] == '\0' || s[1] == ')' || s[1] == '|'))) {
            // Literal in a bracket expression; elsewhere an anchor, never a
            // variable to interpolate.
            S_prot(str, cls ? "\\$" : "(?:$)");
        } else {
            if (!cls && *s == '[') {
                cls = s;
            } else if (cls && *s == '[' && s[1] == ':' && strstr(s + 2, ":]")) {
                const char *e = strstr(s + 2, ":]") + 1; // a class name: [:alpha:]
                S_prot(str, s, static_cast<size_t>(e - s));
                s = e;
            } else if (cls && *s == ']' && s - cls > (cls[1] == '^' ? 2 : 1)) {
                cls = nullptr;
            }
            S_prot(str, s, 1);
        }
    }
    str_cat(str, "/");
}

// A scalar variable's name alone: reading it again has no effect.
bool S_plainscalar(const char *t) {
    if (t[0] != '$' || !(S_isalpha(t[1]) || t[1] == '_'))
        return false;
    for (t += 2; *t; t++)
        if (!S_isalnum(*t) && *t != '_')
            return false;
    return true;
}

// Whether the text leaves the variable var as it is: no store, step or
// reference of it, and no sub call, which could store it.
bool S_keeps(const char *t, const char *var) {
    if (strchr(t, '&'))
        return false;
    const size_t n = strlen(var);
    for (const char *p = strstr(t, var); p; p = strstr(p + 1, var)) {
        const char after = p[n];
        if (S_isalnum(after) || after == '_' || after == '[' || after == '{')
            continue; // another variable, or an element of an aggregate
        const char *b = p;
        while (b > t && b[-1] == ' ')
            b--;
        if (b > t && (b[-1] == '\\' || b[-1] == '$' || b[-1] == '*' ||
                      (b - t >= 2 && (strncmp(b - 2, "++", 2) == 0 || strncmp(b - 2, "--", 2) == 0))))
            return false;
        const char *a = p + n;
        while (*a == ' ')
            a++;
        if (strncmp(a, "++", 2) == 0 || strncmp(a, "--", 2) == 0 || strncmp(a, "x=", 2) == 0)
            return false;
        size_t run = strspn(a, "+-*/.%|&^<>!=~");
        if (memchr(a, '=', run) &&
            !((run == 2 && (strncmp(a, "==", 2) == 0 || strncmp(a, "!=", 2) == 0 ||
                            strncmp(a, "<=", 2) == 0 || strncmp(a, ">=", 2) == 0)) ||
              (run == 3 && strncmp(a, "<=>", 3) == 0)))
            return false;
    }
    return true;
}

// `for (i = N; ...; i++)` with N at least 1, whose condition and body leave
// i as it is: i is never 0 in the body, so a field $i needs no test for the
// record.
void S_countedfields(StrBuf *body, const char *init, const char *cond, const char *step) {
    const size_t n = strlen(step);
    if (n < 4 || strcmp(step + n - 2, "++") != 0)
        return;
    StrBuf *var = str_make("");
    str_ncat(var, step, static_cast<int>(n - 2));
    const size_t vn = var->len;
    const char *v = init + vn + 3;
    if (S_plainscalar(var->text) && strncmp(init, var->text, vn) == 0 &&
        strncmp(init + vn, " = ", 3) == 0 && S_isdigit(*v) && *v != '0' &&
        strspn(v, "0123456789") == strlen(v) && S_keeps(cond, var->text) &&
        S_keeps(body->text, var->text)) {
        StrBuf *from = str_make("((");
        str_scat(from, var);
        str_cat(from, ") ? $Fld[(");
        str_scat(from, var);
        str_cat(from, ")-1] : $_)");
        StrBuf *to = str_make("$Fld[");
        str_scat(to, var);
        str_cat(to, " - 1]");
        StrBuf *out = str_make("");
        const char *t = body->text;
        for (const char *p; (p = strstr(t, from->text)); t = p + from->len) {
            str_ncat(out, t, static_cast<int>(p - t));
            str_scat(out, to);
        }
        str_cat(out, t);
        str_set(body, out->text);
        str_free(out);
        str_free(from);
        str_free(to);
    }
    str_free(var);
}

// What the program's values say of a variable (see kinds.cpp): 1 when it
// only ever holds strings, which compare as strings whatever their text looks
// like; 2 for a scalar that may hold values of more than one kind: the kind
// of its value is kept at run time in %IsStr under the name, which namep then
// gets (1 a string, 0 a number, none text from input). 0 for any other.
int S_vartype(int node, StrBuf **namep) {
    while (node && node_type(node) == OPAREN)
        node = kid(node, 1);
    if (node && node_field(node)) {
        // A field's kind is in @IsStr::Fld by its number, emptied by
        // every split; a field read twice must not run its index twice.
        if (!fields_mixed())
            return 0;
        StrBuf *tag = str_make("$IsStr::Fld[");
        if (node_type(node) == OFLD) {
            const int n = field_number(ops[kid(node, 1) + 1].cval);
            if (n < 0) {
                str_free(tag);
                return 0;
            }
            S_catnum(tag, n);
        } else if (S_effects(kid(node, 1))) {
            str_free(tag);
            return 0;
        } else {
            S_add(tag, S_kid(1, 0, kid(node, 1), P_MIN));
        }
        S_prot(tag, "]");
        need_strtag = 1;
        if (namep)
            *namep = tag;
        else
            str_free(tag);
        return 2;
    }
    if (!node || node_type(node) != OVAR)
        return 0;
    if (node_kind(node) == KIND_STR)
        return 1;
    if (!node_mixed(node))
        return 0;
    StrBuf *name = S_kid(0, 0, kid(node, 1), P_MIN);
    StrBuf *tag = str_make("");
    int kind = 2;
    if (node_kids(node) == 1) {
        str_cat(tag, "$IsStr{'");
        str_scat(tag, name);
        str_cat(tag, "'}");
    } else if (strcmp(name->text, "ARGV") == 0 || strcmp(name->text, "ENV") == 0) {
        kind = 0;
    } else if (S_effects(kid(node, 2))) {
        // Read twice, the subscript would run twice: a store keeps it in
        // $Kt (S_keystore), any other use goes without the kind.
        kind = 0;
    } else {
        // An array's kinds are in the hash of its name in package IsStr.
        str_cat(tag, "$IsStr::");
        str_scat(tag, name);
        str_cat(tag, "{");
        S_add(tag, S_subscript(0, kid(node, 2)));
        S_prot(tag, "}");
    }
    str_free(name);
    if (namep && kind == 2)
        *namep = tag;
    else
        str_free(tag);
    return kind;
}

// S_vartype for the tests that only strings change (comparisons, truth,
// %c): a variable that may hold a string among other kinds is 2.
int S_strtype(int node, StrBuf **namep = nullptr) {
    StrBuf *name = nullptr;
    int kind = S_vartype(node, &name);
    if (kind == 2 && !(node_kind(node) & KIND_STR))
        kind = 0;
    if (name && namep && kind == 2)
        *namep = name;
    else if (name)
        str_free(name);
    return kind;
}

// The kind a value gives the variable it is stored into, for %IsStr.
StrBuf *S_tagof(int node) {
    while (node && node_type(node) == OPAREN)
        node = kid(node, 1);
    const int k = node_kind(node);
    if (k == KIND_STR)
        return str_make("1");
    if (k == KIND_NUM)
        return str_make("0");
    StrBuf *name = nullptr;
    if (node && node_type(node) == OASSIGN)
        return ops[kid(node, 1) + 1].cval[1]        ? str_make("0")
               : S_vartype(kid(node, 2)) == 2 ? S_tagof(kid(node, 2))
                                              : S_tagof(kid(node, 3));
    if (S_vartype(node, &name) == 2) {
        StrBuf *t = str_make("");
        S_tagtest(t, name);
        str_free(name);
        return t;
    }
    if (S_mixedcall(node))
        return str_make("$RetKind");
    return str_make("undef");
}

// A store into a variable of kind 2: the text of the store with the kind
// of what it stored kept beside it.
void S_tagstore_at(StrBuf **strp, StrBuf *name, StrBuf *tag) {
    StrBuf *w = str_make("(");
    str_scat(w, *strp);
    str_cat(w, ", ");
    S_tagtest(w, name);
    str_cat(w, " = ");
    str_scat(w, tag);
    str_cat(w, ")[0]");
    str_free(*strp);
    *strp = w;
    str_free(name);
    str_free(tag);
    need_strtag = 1;
}

void S_tagstore(StrBuf **strp, int var, StrBuf *tag) {
    StrBuf *name = nullptr;
    if (S_vartype(var, &name) != 2) {
        str_free(tag);
        return;
    }
    S_tagstore_at(strp, name, tag);
}

// A store into an element of an array of several kinds whose subscript
// has side effects: the element with its subscript kept in $Kt, and the
// place of its kind, for S_tagstore_at.
bool S_keystore(int level, int var, StrBuf **target, StrBuf **tag) {
    while (var && node_type(var) == OPAREN)
        var = kid(var, 1);
    if (!var || node_type(var) != OVAR || node_kids(var) != 2 || !node_mixed(var) ||
        node_kind(var) == KIND_STR || !S_effects(kid(var, 2)))
        return false;
    StrBuf *name = S_kid(0, level, kid(var, 1), P_MIN);
    if (strcmp(name->text, "ARGV") == 0 || strcmp(name->text, "ENV") == 0) {
        str_free(name);
        return false;
    }
    *target = str_make("$");
    str_scat(*target, name);
    str_cat(*target, "{$Kt = ");
    S_add(*target, S_subscript(level, kid(var, 2)));
    S_prot(*target, "}");
    *tag = str_make("$IsStr::");
    str_scat(*tag, name);
    str_cat(*tag, "{$Kt");
    S_prot(*tag, "}");
    str_free(name);
    return true;
}

// The name of the hash that holds the kinds of an array's values, when it
// may hold more than one kind.
StrBuf *S_kindhash(int level, int name) {
    StrBuf *n = S_kid(0, level, name, P_MIN);
    if (!array_mixed(n->text)) {
        str_free(n);
        return nullptr;
    }
    StrBuf *h = str_make("%IsStr::");
    str_scat(h, n);
    str_free(n);
    need_strtag = 1;
    return h;
}

// delete of an element or a whole array of several kinds: the kinds go too.
bool S_arraykinds(StrBuf *str, int level, int node) {
    StrBuf *h = S_kindhash(level, kid(node, 1));
    if (!h)
        return false;
    StrBuf *name = S_kid(0, level, kid(node, 1), P_MIN);
    if (node_kids(node) == 1) {
        str_cat(str, "%");
        str_scat(str, name);
        str_cat(str, " = (), ");
        str_scat(str, h);
        str_cat(str, " = ()");
    } else {
        const bool once = S_effects(kid(node, 2));
        StrBuf *sub = S_subscript(level, kid(node, 2));
        for (int i = 0; i < 2; i++) {
            str_cat(str, i ? ", delete $IsStr::" : "delete $");
            str_scat(str, name);
            str_cat(str, "{");
            if (once)
                str_cat(str, i ? "$Kt" : "$Kt = ");
            if (!once || !i)
                str_scat(str, sub);
            S_prot(str, "}");
        }
        str_free(sub);
    }
    str_free(name);
    str_free(h);
    return true;
}

// The same for a store that may not happen: getline's and sub's, whose
// value then says whether it did.
void S_tagstore_if(StrBuf **strp, int var, const char *tag) {
    StrBuf *name = nullptr;
    if (S_vartype(var, &name) != 2)
        return;
    StrBuf *w = str_make("&Kind(");
    str_scat(w, *strp);
    str_cat(w, ", \\");
    str_scat(w, name);
    str_cat(w, ", ");
    str_cat(w, tag);
    str_cat(w, ")");
    str_free(*strp);
    *strp = w;
    str_free(name);
    need_strtag = need_kindsub = 1;
}

// The run-time test that a variable of kind 2 holds a string value.
void S_tagtest(StrBuf *str, const StrBuf *tag) {
    str_cat(str, tag->text);
}

void S_relop(StrBuf *str, int level, int node) {
    int t1, t2;
    int ln = kid(node, 2), rn = kid(node, 3);
    StrBuf *largs = nullptr, *rargs = nullptr;
    const int mode = relop_look;
    relop_look = 0; // the operands' own comparisons decide for themselves
    const bool largnum = !mode && S_argnum(ln, &largs);
    const bool rargnum = !mode && S_argnum(rn, &rargs);
    if (largnum || rargnum) {
        // While an operand's text is there, by its look.
        str_cat(str, largs && rargs ? "((" : "(");
        if (largs)
            str_scat(str, largs);
        if (largs && rargs)
            str_cat(str, " || ");
        if (rargs)
            str_scat(str, rargs);
        str_cat(str, largs && rargs ? ") ? " : " ? ");
        relop_look = 1;
        S_relop(str, level, node);
        str_cat(str, " : ");
        relop_look = 2;
        S_relop(str, level, node);
        str_cat(str, ")");
        if (largs)
            str_free(largs);
        if (rargs)
            str_free(rargs);
        return;
    }
    StrBuf *left = S_kid(1, level, ln, 56, &t1);
    StrBuf *right = S_kid(1, level, rn, 56, &t2);
    const char *op = ops[kid(node, 1) + 1].cval;
    static const char *const nums[] = {"==", "!=", "<", "<=", ">", ">="};
    static const char *const strs[] = {"eq", "ne", "lt", "le", "gt", "ge"};
    int o = 0;
    while (o < 5 && strcmp(op, nums[o]) != 0)
        o++;
    if (mode == 1) {
        StrBuf *t = nullptr;
        for (int side = 0; side < 2; side++)
            if (S_argnum(side ? rn : ln, &t)) {
                str_free(t);
                (side ? t2 : t1) = 0;
            }
    }
    // A variable, element or result that may hold text is decided at run time.
    if (S_holdsvalue(ln) && (node_kind(ln) & (KIND_STR | KIND_INPUT)))
        t1 = 0;
    if (S_holdsvalue(rn) && (node_kind(rn) & (KIND_STR | KIND_INPUT)))
        t2 = 0;
    bool lstr = string_valued(ln), rstr = string_valued(rn);
    if ((S_mixedcall(ln) && (node_kind(ln) & KIND_STR)) ||
        (S_mixedcall(rn) && (node_kind(rn) & KIND_STR))) {
        // A result that may be a string: the values with their kinds.
        str_cat(str, "&CmpK(");
        for (int side = 0; side < 2; side++) {
            const int n = side ? rn : ln;
            StrBuf *v = side ? right : left;
            if (side)
                str_cat(str, ", ");
            if (S_mixedcall(n)) {
                str_cat(str, "&R(");
                str_scat(str, v);
                str_cat(str, ")");
                need_retsubs |= 16;
            } else {
                str_scat(str, v);
                str_cat(str, ", ");
                StrBuf *name = nullptr;
                if (string_valued(n) || node_kind(n) == KIND_STR) {
                    str_cat(str, "1");
                } else if (S_strtype(n, &name) == 2) {
                    S_tagtest(str, name);
                    str_free(name);
                } else {
                    str_cat(str, "undef");
                }
            }
            str_free(v);
        }
        str_cat(str, ") ");
        str_cat(str, nums[o]);
        str_cat(str, " 0");
        need_retsubs |= 4;
        need_cmpsub |= 1;
        return;
    }
    StrBuf *lname = nullptr, *rname = nullptr;
    const int lkind = lstr || rstr ? 0 : S_strtype(ln, &lname);
    const int rkind = lstr || rstr ? 0 : S_strtype(rn, &rname);
    const bool lvar = lkind != 0, rvar = rkind != 0;
    // Given something else, such a variable may hold a number or input.
    if (lvar)
        t1 = 0;
    if (rvar)
        t2 = 0;
    if (lvar || rvar) {
        // A variable holding a string value makes it a string comparison;
        // unset, or given something else, it is decided as any other.
        str_cat(str, "(");
        for (int side = 0; side < 2; side++) {
            const int kind = side ? rkind : lkind;
            if (!kind)
                continue;
            if (side && lvar)
                str_cat(str, " || ");
            if (kind == 1) {
                str_cat(str, "defined ");
                str_scat(str, side ? right : left);
            } else {
                S_tagtest(str, side ? rname : lname);
            }
        }
        str_cat(str, " ? ");
        S_numtext(str, str_make(left->text), ln, lvar ? 0 : t1, false);
        str_cat(str, " ");
        str_cat(str, strs[o]);
        str_cat(str, " ");
        S_numtext(str, str_make(right->text), rn, rvar ? 0 : t2, false);
        str_cat(str, " : ");
    }
    if (lstr || rstr) {
        // A side that is always a string makes it a string comparison.
        S_numtext(str, left, ln, lstr ? 0 : t1, false);
        str_cat(str, " ");
        str_cat(str, strs[o]);
        str_cat(str, " ");
        S_numtext(str, right, rn, rstr ? 0 : t2, false);
    } else if (t1 && t2) {
        str_scat(str, left);
        str_cat(str, " ");
        str_cat(str, nums[o]);
        str_cat(str, " ");
        str_scat(str, right);
        str_free(left);
        str_free(right);
    } else {
        // Decided by the values: numbers when both look like numbers; a side
        // known to be a number needs no test.
        const int which = t2 ? 2 : t1 ? 4 : 1;
        StrBuf *l = str_make(""), *r = str_make("");
        S_numtext(l, left, ln, 0, false);
        S_numtext(r, right, rn, 0, false);
        // A plain scalar against a number constant: the helper's test in
        // place, without the call. The constant is finite and the test lets
        // no NaN through, so `<=>` would give a number: comparing it with 0
        // is the comparison itself.
        const char *x = which == 2 ? l->text : r->text;
        if (which != 1 && mode != 1 && node_type(which == 2 ? rn : ln) == ONUM && S_plainscalar(x)) {
            // A string of digits alone is a number: only other strings need
            // the call.
            str_cat(str, "((!defined ");
            str_cat(str, x);
            str_cat(str, " || (");
            str_cat(str, x);
            str_cat(str, " =~ tr/0-9//c ? Scalar::Util::looks_like_number(");
            str_cat(str, x);
            str_cat(str, ") && !(");
            str_cat(str, x);
            str_cat(str, " =~ tr/a-df-zA-DF-Z//) : length ");
            str_cat(str, x);
            str_cat(str, ")) ? ");
            for (const char *mid : {nums[o], strs[o]}) {
                str_scat(str, l);
                str_cat(str, " ");
                str_cat(str, mid);
                str_cat(str, " ");
                str_scat(str, r);
                if (mid == nums[o])
                    str_cat(str, " : ");
            }
            str_cat(str, ")");
            need_numtest = 1;
        } else {
            str_cat(str, which == 1 ? "&Cmp(" : which == 2 ? "&Cmp1(" : "&Cmp2(");
            str_scat(str, l);
            str_cat(str, ", ");
            str_scat(str, r);
            str_cat(str, ") ");
            str_cat(str, nums[o]);
            str_cat(str, " 0");
            need_cmpsub |= which;
        }
        str_free(l);
        str_free(r);
    }
    if (lvar || rvar)
        str_cat(str, ")");
    if (lname)
        str_free(lname);
    if (rname)
        str_free(rname);
}

// A value tested for truth. awk's test of a string is that it is not empty,
// of input text that looks like a number its value ("0.0" is false).
StrBuf *S_cond(int level, int node, int minprec) {
    if (node && node_type(node) == OPAT)
        node = kid(node, 1);
    const int k = node_kind(node);
    StrBuf *argtest = nullptr;
    if (node && S_argnum(node, &argtest)) {
        // An operand's text is true by its look, as input is.
        StrBuf *str = str_make("(");
        str_scat(str, argtest);
        str_cat(str, " ? &Truth(");
        S_add(str, S_kid(1, level, node, P_MIN));
        str_cat(str, ") : ");
        S_add(str, S_kid(1, level, node, 21));
        str_cat(str, ")");
        str_free(argtest);
        need_truthsub = need_numtest = 1;
        return str;
    }
    if (!node || S_boolean(node) || !(k & (KIND_STR | KIND_INPUT)))
        return S_kid(1, level, node, minprec);
    StrBuf *v = S_kid(1, level, node, 56);
    StrBuf *str = str_make("(");
    StrBuf *name = nullptr;
    const int vt = k == KIND_STR ? 1 : S_strtype(node, &name);
    if (vt == 2) {
        S_tagtest(str, name);
        str_cat(str, " ? ");
        str_scat(str, v);
        str_cat(str, " ne '' : ");
        str_free(name);
    }
    if (vt != 1 && S_mixedcall(node) && (k & KIND_STR)) {
        str_cat(str, "&TruthR(");
        str_scat(str, v);
        str_cat(str, ")");
        need_retsubs |= 8;
        need_truthsub = need_numtest = 1;
    } else if (vt == 1) {
        str_scat(str, v);
        str_cat(str, " ne ''");
    } else if (S_plainscalar(v->text) || strcmp(v->text, "$_") == 0) {
        const char *x = v->text;
        for (const char *part : {" =~ tr/0-9//c && !(Scalar::Util::looks_like_number(", ") && !(",
                                 " =~ tr/a-df-zA-DF-Z//)) || ", " != 0"}) {
            str_cat(str, x);
            str_cat(str, part);
        }
        need_numtest = 1;
    } else {
        str_cat(str, "&Truth(");
        str_scat(str, v);
        str_cat(str, ")");
        need_truthsub = need_numtest = 1;
    }
    str_cat(str, ")");
    str_free(v);
    return str;
}

// Whether evaluating the node can change a variable, a field or the record.
bool S_effects(int node) {
    if (!node)
        return false;
    switch (node_type(node)) {
    case OSTRING:
    case OSTR:
    case ONUM:
    case OREGEX:
        return false;
    case OASSIGN:
    case OPOSTINCR:
    case OPOSTDECR:
    case OPREINCR:
    case OPREDECR:
    case OSUB:
    case OGSUB:
    case OMATCH:
    case OGETLINE:
    case OSPLIT:
    case OUSERFUN:
        return true;
    default:
        for (int i = 1; i <= node_kids(node); i++)
            if (S_effects(kid(node, i)))
                return true;
        return false;
    }
}

// A list passes variables themselves: when a later item changes one, an
// earlier item's variable or field is copied, so that it keeps what it gave.
StrBuf *S_listcopy(StrBuf *item, int node) {
    const int t = node ? node_type(node) : 0;
    if (t != OVAR && t != OFLD && t != OVFLD)
        return item;
    if (S_vartype(node) == 2) {
        // A number may be kept with the text CONVFMT gave it: copy both.
        StrBuf *c = str_make("[");
        S_add(c, item);
        str_cat(c, "]->[0]");
        return c;
    }
    StrBuf *c = str_make("'' . ");
    S_add(c, item);
    return c;
}

void S_printitems(StrBuf *str, int level, int node, bool isprint, bool copy) {
    if (node && node_type(node) == OCOMMA) {
        S_printitems(str, level, kid(node, 1), isprint, copy);
        str_cat(str, ", ");
        S_add(str, S_kid(1, level, kid(node, 2), P_MIN));
        S_printitems(str, level, kid(node, 3), isprint, copy);
        return;
    }
    int t;
    StrBuf *item = S_kid(1, level, node, 11, &t);
    if (copy)
        item = S_listcopy(item, node);
    // Array elements and function values are mostly sums and results: Num
    // formats them when they hold a number and leaves text alone.
    if (isprint && !t && node &&
        ((node_type(node) == OVAR && node_kids(node) == 2) || node_type(node) == OUSERFUN) &&
        (!node_kind(node) || (node_kind(node) & KIND_NUM)))
        t = 1;
    if (isprint && !t && (node_kind(node) & KIND_NUM) && S_vartype(node) == 2)
        t = 1; // by its kind: a number prints by OFMT
    if (const int k = S_deferred(node)) {
        str_cat(str, "(");
        S_numtext(str, item, node, isprint ? t : 0, true);
        str_cat(str, ", $Kk[");
        S_catnum(str, k);
        str_cat(str, "] = $RetKind)[0]");
        return;
    }
    S_numtext(str, item, node, isprint ? t : 0, true);
}

// The items of a print list or of a call's arguments, read left to right;
// print writes a number by OFMT.
void S_printargs(StrBuf *str, int level, int node, bool isprint) {
    S_printitems(str, level, node, isprint,
                 node && node_type(node) == OCOMMA && S_effects(node));
}

void S_listitems(int node, std::vector<int> &items, std::vector<int> &breaks) {
    if (node && node_type(node) == OCOMMA) {
        S_listitems(kid(node, 1), items, breaks);
        breaks.push_back(kid(node, 2));
        items.push_back(kid(node, 3));
        return;
    }
    items.push_back(node);
}

// The items of a printf or sprintf list whose format is a constant holding
// %c: Zorv's %c takes a code alone, so the item becomes its character and
// the conversion %s. False, having written nothing, for any other list.
bool S_fmtargs(StrBuf *str, int level, int list) {
    std::vector<int> items, breaks;
    S_listitems(list, items, breaks);
    if (!items[0] || node_type(items[0]) != OSTR)
        return false;
    StrBuf *fmt = str_make(ops[kid(items[0], 1) + 1].cval);
    std::vector<bool> chars(items.size(), false), strs(items.size(), false);
    size_t arg = 1;
    bool any = false;
    for (char *p = fmt->text; *p; p++) {
        if (*p != '%')
            continue;
        if (*++p == '%')
            continue;
        while (*p && strchr("-+ #0", *p))
            p++;
        for (int part = 0; part < 2; part++) {
            if (*p == '*') {
                arg++;
                p++;
            }
            while (S_isdigit(*p))
                p++;
            if (part == 0 && *p == '.')
                p++;
            else
                break;
        }
        while (*p && strchr("hlLqjzt", *p))
            p++;
        if (!*p)
            break;
        if (*p == 'c') {
            *p = 's';
            if (arg < items.size())
                chars[arg] = any = true;
        } else if (*p == 's' && arg < items.size() && !S_boolean(items[arg]) &&
                   (node_kind(items[arg]) & KIND_NUM)) {
            // %s of a number: its text by CONVFMT.
            strs[arg] = any = true;
        }
        arg++;
    }
    if (!any) {
        str_free(fmt);
        return false;
    }
    S_strconst(str, fmt->text);
    str_free(fmt);
    const bool copy = S_effects(list);
    for (size_t i = 1; i < items.size(); i++) {
        str_cat(str, ", ");
        S_add(str, S_kid(1, level, breaks[i - 1], P_MIN));
        int t;
        StrBuf *item = S_kid(1, level, items[i], chars[i] ? P_MIN : 11, &t);
        if (copy)
            item = S_listcopy(item, items[i]);
        if (strs[i]) {
            S_numtext(str, item, items[i], t, false);
        } else if (!chars[i]) {
            S_numtext(str, item, items[i], 0, true);
        } else if (t && !S_boolean(items[i]) && S_strtype(items[i]) != 2 &&
                   !(S_mixedcall(items[i]) && (node_kind(items[i]) & KIND_STR))) {
            str_cat(str, "chr(int(");
            S_add(str, item);
            str_cat(str, ") % 256)");
        } else {
            str_cat(str, "&Chr(");
            S_add(str, item);
            StrBuf *name = nullptr;
            const int kind = S_strtype(items[i], &name);
            if (kind == 2) {
                str_cat(str, ", ");
                S_tagtest(str, name);
                str_cat(str, " ? 1 : ())");
                str_free(name);
            } else if (S_mixedcall(items[i]) && (node_kind(items[i]) & KIND_STR)) {
                str_cat(str, ", $RetKind ? 1 : ())");
            } else {
                str_cat(str, node_type(items[i]) == OSTR || kind == 1 ? ", 1)" : ")");
            }
            need_chrsub = 1;
        }
    }
    return true;
}

// A parameter whose kinds its callers pass: a scalar or an array that may
// hold more than one kind.
bool S_paramkinds(int param) {
    if (node_type(param) == OSTAR) {
        int numarg;
        StrBuf *name = walk(0, 0, kid(param, 1), &numarg, 0);
        const bool mixed = array_mixed(name->text);
        str_free(name);
        return mixed;
    }
    return S_vartype(param) == 2;
}

// Whether the node reads the input with getline, where operands are
// assigned.
bool S_getlines(int node) {
    if (!node)
        return false;
    const int t = node_type(node);
    if (t == OGETLINE && node_kids(node) < 2)
        return true;
    if (t == OSTRING || t == OSTR || t == ONUM || t == OREGEX)
        return false;
    for (int i = 1; i <= node_kids(node); i++)
        if (S_getlines(kid(node, i)))
            return true;
    return false;
}

bool S_hascall(int node) {
    if (!node)
        return false;
    if (node_type(node) == OUSERFUN)
        return true;
    const int t = node_type(node);
    if (t == OSTRING || t == OSTR || t == ONUM || t == OREGEX)
        return false;
    for (int i = 1; i <= node_kids(node); i++)
        if (S_hascall(kid(node, i)))
            return true;
    return false;
}

// After a call's arguments, the kinds of those its function keeps for
// parameters that may hold more than one kind, each after all parameters.
// The arguments of a call whose kinds S_argkinds passes but a later call
// among them would overwrite.
void S_defer(const char *fun, int list) {
    std::vector<int> args, breaks;
    if (list)
        S_listitems(list, args, breaks);
    const int n = param_count(fun);
    for (int i = 0; i < n && static_cast<size_t>(i) < args.size(); i++) {
        if (node_type(param_node(fun, i)) == OSTAR || !S_paramkinds(param_node(fun, i)) ||
            !S_mixedcall(args[i]))
            continue;
        bool later_call = false;
        for (size_t j = i + 1; j < args.size(); j++)
            later_call = later_call || S_hascall(args[j]) || S_mixedcall(args[j]);
        if (later_call)
            deferred.emplace_back(args[i], ++kk_count);
    }
}

void S_argkinds(StrBuf *str, const char *fun, int list) {
    const int n = param_count(fun);
    std::vector<int> tagged;
    for (int i = 0; i < n; i++)
        if (S_paramkinds(param_node(fun, i)))
            tagged.push_back(i);
    if (tagged.empty())
        return;
    std::vector<int> args, breaks;
    if (list)
        S_listitems(list, args, breaks);
    bool first = args.empty();
    for (size_t i = args.size(); i < static_cast<size_t>(n); i++) {
        str_cat(str, first ? "undef" : ", undef");
        first = false;
    }
    for (int i : tagged) {
        str_cat(str, first ? "" : ", ");
        first = false;
        bool later_call = false;
        for (size_t j = i + 1; j < args.size(); j++)
            later_call = later_call || S_hascall(args[j]);
        if (node_type(param_node(fun, i)) == OSTAR) {
            // An array's kinds go with it.
            StrBuf *h = static_cast<size_t>(i) < args.size() ? S_kindhash(0, kid(args[i], 1)) : nullptr;
            if (h) {
                str_cat(str, "\\");
                str_scat(str, h);
                str_free(h);
            } else {
                str_cat(str, "{}");
            }
        } else if (static_cast<size_t>(i) >= args.size()) {
            str_cat(str, "undef");
        } else if (const int k = S_deferred(args[i])) {
            str_cat(str, "$Kk[");
            S_catnum(str, k);
            str_cat(str, "]");
        } else if (later_call && S_mixedcall(args[i])) {
            str_cat(str, "undef");
        } else {
            S_add(str, S_tagof(args[i]));
        }
    }
}

// The items of a printf or sprintf list whose format is not a constant: the
// Sprintf sub finds its %c conversions at run time, which the kinds of the
// items, passed after them, decide. False, having written nothing, for a
// constant format.
bool S_dynfmt(StrBuf *str, int level, int list) {
    std::vector<int> items, breaks;
    S_listitems(list, items, breaks);
    if (!items[0] || node_type(items[0]) == OSTR)
        return false;
    str_cat(str, "&Sprintf(");
    S_add(str, S_kid(1, level, items[0], 11));
    std::vector<int> kk(items.size(), 0);
    for (size_t i = 1; i < items.size(); i++) {
        str_cat(str, ", ");
        S_add(str, S_kid(1, level, breaks[i - 1], P_MIN));
        bool later_call = false;
        for (size_t j = i + 1; j < items.size(); j++)
            later_call = later_call || S_hascall(items[j]) || S_mixedcall(items[j]);
        if (later_call && S_mixedcall(items[i]) && (node_kind(items[i]) & KIND_STR))
            kk[i] = ++kk_count; // its kind before the later call's
        if (kk[i])
            str_cat(str, "(");
        S_numtext(str, S_kid(1, level, items[i], 11), items[i], 0, true);
        if (kk[i]) {
            str_cat(str, ", $Kk[");
            S_catnum(str, kk[i]);
            str_cat(str, "] = $RetKind)[0]");
        }
    }
    str_cat(str, ", [");
    for (size_t i = 1; i < items.size(); i++) {
        if (i > 1)
            str_cat(str, ", ");
        bool later_call = kk[i] != 0;
        StrBuf *tag = nullptr;
        if (string_valued(items[i]) || node_kind(items[i]) == KIND_STR) {
            str_cat(str, "1");
        } else if (S_strtype(items[i], &tag) == 2) {
            S_tagtest(str, tag);
            str_free(tag);
        } else if (later_call) {
            str_cat(str, "$Kk[");
            S_catnum(str, kk[i]);
            str_cat(str, "]");
        } else if (S_mixedcall(items[i]) && (node_kind(items[i]) & KIND_STR)) {
            str_cat(str, "$RetKind");
        } else {
            str_cat(str, "0");
        }
    }
    str_cat(str, "])");
    need_sprintfsub = need_chrsub = 1;
    return true;
}

// Print and printf, with or without a redirection.
void S_print(StrBuf *str, int level, int node, int type) {
    int len = node_kids(node);
    const char *lparen = "";
    const char *rparen = "";
    StrBuf *handle = nullptr;
    if (len == 3) {
        StrBuf *fstr = S_kid(1, level, kid(node, 3), P_MIN);
        StrBuf *redir = S_kid(1, level, kid(node, 2), P_MIN);
        if (do_fancy_opens) {
            str_cat(str, "&Pick('");
            str_scat(str, redir);
            str_cat(str, "', ");
            str_scat(str, fstr);
            str_cat(str, ") &&\n");
            tab(str, level + 1);
            handle = str_make("$fh");
            lparen = "(";
            rparen = ")";
        } else {
            if (node_type(kid(node, 3)) != OSTR)
                Myfatal("Internal error: OPRINT");
            handle = S_handle(fstr);
            if (!hfetch(symtab, handle->text)) {
                char quote;
                StrBuf *name = S_unquote(fstr, &quote);
                str_cat(opens, "open(");
                str_scat(opens, handle);
                str_cat(opens, ", ");
                str_ncat(opens, &quote, 1);
                str_scat(opens, redir);
                str_scat(opens, name);
                str_ncat(opens, &quote, 1);
                str_cat(opens, strcmp(redir->text, "|") == 0 ? ") || die 'Cannot pipe to \""
                                                             : ") || die 'Cannot create file \"");
                S_open_tail(opens, quote, name);
                hstore(symtab, handle->text, str_make("x"));
                str_free(name);
            }
        }
        str_free(fstr);
        str_free(redir);
    }
    str_cat(str, lparen);
    str_cat(str, type == OPRINT ? "print" : "printf");
    if (handle) {
        str_cat(str, " ");
        str_scat(str, handle);
        saw_fh++;
    }
    StrBuf *args = str_make("");
    if (type == OPRINTF && S_dynfmt(args, level, kid(node, 1))) {
        StrBuf *w = str_make("'%s', ");
        str_scat(w, args);
        str_free(args);
        args = w;
    } else if (type == OPRINT || !S_fmtargs(args, level, kid(node, 1))) {
        S_printargs(args, level, kid(node, 1), type == OPRINT);
    }
    if (!args->len && lval_field)
        S_joinfields(args, ", ");
    if (!args->len) {
        str_cat(str, " $_");
    } else {
        str_cat(str, " ");
        if (args->text[0] == '(' && !handle) {
            str_cat(str, "(");
            str_scat(str, args);
            str_cat(str, ")");
        } else {
            str_scat(str, args);
        }
    }
    str_cat(str, rparen);
    str_free(args);
    str_free(handle);
}

void S_getline(StrBuf *str, int useval, int level, int node) {
    int len = node_kids(node);
    int form = len == 0 ? 0 : len == 1 ? 1 : kid(node, 1) ? 3 : 2;
    if (useval)
        str_cat(str, "(");
    // The sub stores into its first argument only when a record was read.
    if (form == 0 || form == 2)
        str_cat(str, "$_ = ");
    str_cat(str, "&Getline");
    S_catnum(str, form);
    str_cat(str, "(");
    if (form == 1 || form == 3)
        S_add(str, S_kid(0, level, kid(node, 1), P_MIN));
    if (form == 3)
        str_cat(str, ", ");
    if (form >= 2) {
        StrBuf *fstr = S_kid(1, level, kid(node, 3), P_MIN);
        bool pipe = strcmp(ops[kid(node, 2) + 1].cval, "|") == 0;
        if (do_fancy_opens) {
            str_scat(str, fstr);
        } else {
            if (node_type(kid(node, 3)) != OSTR)
                Myfatal("Internal error: OGETLINE %s", fstr->text);
            StrBuf *handle = S_handle(fstr);
            if (!hfetch(symtab, handle->text)) {
                char quote;
                StrBuf *name = S_unquote(fstr, &quote);
                str_cat(opens, "open(");
                str_scat(opens, handle);
                str_cat(opens, ", ");
                str_ncat(opens, &quote, 1);
                str_scat(opens, name);
                if (pipe)
                    str_cat(opens, "|");
                str_ncat(opens, &quote, 1);
                str_cat(opens,
                        pipe ? ") || die 'Cannot pipe from \"" : ") || die 'Cannot open file \"");
                S_open_tail(opens, quote, name);
                do_opens = 1;
                hstore(symtab, handle->text, str_make("x"));
                str_free(name);
            }
            str_cat(str, "'");
            str_scat(str, handle);
            str_cat(str, "'");
            str_free(handle);
        }
        if (pipe)
            str_cat(str, ", '|'");
        str_free(fstr);
    }
    str_cat(str, ")");
    if (useval)
        str_cat(str, ",$getline_ok)");
    saw_getline |= 1 << form;
}

void S_split(StrBuf *str, int useval, int level, int node) {
    int len = node_kids(node);
    str_cat(str, "&Fill(*");
    S_add(str, S_kid(0, level, kid(node, 2), P_MIN));
    str_cat(str, ", ");
    need_fill = 1;
    (void)useval;
    StrBuf *subject = S_kid(1, level, kid(node, 1), 11);
    S_splitcall(str, subject->text, len == 3 ? kid(node, 3) : 0, level);
    str_free(subject);
    str_cat(str, ")");
    if (StrBuf *h = S_kindhash(level, kid(node, 2))) {
        // The fields are text from input.
        StrBuf *w = str_make("(");
        str_scat(w, str);
        str_cat(w, ", ");
        str_scat(w, h);
        str_cat(w, " = ())[0]");
        str_set(str, w->text);
        str_free(w);
        str_free(h);
    }
}

void S_subst(StrBuf *str, int useval, int level, int node, int type) {
    int len = node_kids(node);
    int count = 0;
    StrBuf *subject = str_make("s");
    if (len >= 3) {
        StrBuf *target = S_kid(1, level, kid(node, 3), 86);
        if (strcmp(target->text, "$_") != 0) {
            str_set(subject, "");
            str_scat(subject, target);
            str_cat(subject, " =~ s");
            count++;
        }
        str_free(target);
    }
    StrBuf *prefix = str_make("");
    StrBuf *repl = str_make("");
    int rnode = kid(node, 2);
    if (rnode && node_type(rnode) == OSTR) {
        const char *t = ops[kid(rnode, 1) + 1].cval;
        for (const char *s = t; *s; s++) {
            if (s[0] == '\\' && s[1] == '\\' && s[2] == '\\' && s[3] == '\\') {
                // The string holds two backslashes: sub makes them one.
                S_prot(repl, "\\\\");
                s += 3;
            } else if (s[0] == '\\' && s[1] == '\\' && s[2] == '&') {
                // The string holds \&: a literal "&".
                S_prot(repl, "&");
                s += 2;
            } else if (*s == '\\' && s[1] == 'v') {
                S_prot(repl, "\\013");
                s++;
            } else if (*s == '\\' && s[1]) {
                S_prot(repl, s, 2); // already escaped: stays as it is
                s++;
            } else if (*s == '&') {
                S_prot(repl, "$&");
            } else if (*s == '$' || *s == '/' || *s == '@') {
                S_prot(repl, "\\");
                S_prot(repl, s, 1);
            } else {
                S_prot(repl, s, 1);
            }
        }
        str_cat(repl, type == OGSUB ? "/g" : "/");
    } else {
        // The replacement is data: split it at each "&" once, and join the
        // pieces with the matched text, never evaluating it.
        str_cat(prefix, "@s_ = split(/(\\\\[\\\\&]|&)/, ");
        S_add(prefix, S_kid(1, level, rnode, 11));
        str_cat(prefix, ", -1), ");
        str_cat(repl, "join('', map(($_ eq '&' ? $& : $_ eq '\\\\&' ? '&' : $_ eq '\\\\\\\\' ? '\\\\' : $_), @s_))");
        str_cat(repl, type == OGSUB ? "/ge" : "/e");
        count++;
    }
    int pnode = kid(node, 1);
    int ptype = node_type(pnode);
    if (ptype == OREGEX) {
        str_scat(str, prefix);
        str_scat(str, subject);
        S_add(str, S_kid(1, level, pnode, P_MIN));
        str_scat(str, repl);
    } else if ((ptype == OVAR && node_kids(pnode) == 1) || (ptype == OFLD && !split_to_array)) {
        str_scat(str, prefix);
        str_scat(str, subject);
        str_cat(str, "/");
        S_add(str, S_kid(1, level, pnode, P_MIN));
        str_cat(str, "/");
        str_scat(str, repl);
    } else {
        str_cat(str, "$s = ");
        S_add(str, S_kid(1, level, pnode, P_MIN));
        str_cat(str, ", ");
        str_scat(str, prefix);
        str_scat(str, subject);
        str_cat(str, "/$s/");
        str_scat(str, repl);
        count++;
    }
    if (useval) {
        // The count: a substitution that found nothing gives "", awk 0.
        StrBuf *w = str_make("(");
        str_scat(w, str);
        str_cat(w, " || 0)");
        str_sset(str, w);
        str_free(w);
    }
    str_free(subject);
    str_free(prefix);
    str_free(repl);
}

void S_builtin(StrBuf *str, int level, int node, int type) {
    static const char *const names[] = {
        "length(", "log(", "exp(", "sqrt(", "int(",
    };
    const char *name;
    switch (type) {
    case OATAN2:
        name = "atan2(";
        break;
    case OSIN:
        name = "sin(";
        break;
    case OCOS:
        name = "cos(";
        break;
    case OSRAND:
        name = "&Srand("; // awk's srand gives the seed before
        need_srandsub = 1;
        break;
    case OSYSTEM:
        name = "system(";
        break;
    default:
        name = names[type - OLENGTH];
        break;
    }
    int an = node_kids(node) ? kid(node, 1) : 0;
    if (type == OLENGTH && an && node_type(an) == OVAR && node_kids(an) == 1) {
        StrBuf *name = S_kid(0, level, kid(an, 1), P_MIN);
        str_cat(name, "@");
        bool array = hfetch(symtab, name->text) != nullptr;
        if (array) {
            // The element count of an array.
            name->text[--name->len] = '\0';
            str_cat(str, "scalar(keys %");
            str_scat(str, name);
            str_cat(str, ")");
        }
        str_free(name);
        if (array)
            return;
    }
    int argnum = 0;
    StrBuf *arg = node_kids(node) ? S_kid(1, level, kid(node, 1), P_MIN, &argnum) : str_make("");
    if (type == OLENGTH && an && argnum) {
        // The length of a number is that of its text by CONVFMT.
        StrBuf *t = str_make("");
        S_numtext(t, arg, an, argnum, false);
        arg = t;
    }
    if (!arg->len && type != OSRAND) { // srand() seeds from the time
        if (lval_field) {
            if (split_to_array) {
                S_joinfields(arg, ",");
            } else {
                str_cat(arg, "join(");
                str_cat(arg, saw_OFS ? "$," : "' '");
                str_cat(arg, ", ");
                S_joinfields(arg, ",");
                str_cat(arg, ")");
            }
        } else {
            str_cat(arg, "$_");
        }
    }
    if (type == OSYSTEM) {
        // The command's exit status, not the wait status.
        str_cat(str, "(system('/bin/sh', '-c', ");
        str_scat(str, arg);
        str_cat(str, ") >> 8)");
    } else if (type == OLENGTH && (strcmp(arg->text, "$_") != 0 || !in_rules || cur_fun)) {
        // The length of an unset value is 0, not undefined.
        str_cat(str, "(length(");
        str_scat(str, arg);
        str_cat(str, ") || 0)");
    } else if ((type == OLOG || type == OSQRT) &&
               !(an && node_type(an) == ONUM && strtod(ops[kid(an, 1) + 1].cval, nullptr) > 0)) {
        // awk's log of 0 is -inf, of a negative number NaN, as sqrt's is:
        // the target language stops there.
        str_cat(str, type == OLOG ? "&Log(" : "&Sqrt(");
        str_scat(str, arg);
        str_cat(str, ")");
        need_mathsubs |= type == OLOG ? 1 : 2;
    } else {
        str_cat(str, name);
        str_scat(str, arg);
        str_cat(str, ")");
    }
    str_free(arg);
}

// VAR, STAR, DELETE and DEFINED.
// A computed number as a subscript is text by CONVFMT; a counter is
// integral and converts the same in either language.
StrBuf *S_subscript(int level, int node) {
    int st;
    StrBuf *part = S_kid(1, level, node, P_MIN, &st);
    StrBuf *sub = str_make("");
    S_numtext(sub, part, node, st == 1 || (S_holdsvalue(node) && node_frac(node)), false);
    return sub;
}

void S_var(StrBuf *str, int useval, int level, int node, int type, int *numeric) {
    str_cat(str, type == OVAR      ? "$"
                 : type == OSTAR   ? "*"
                 : type == ODELETE ? "delete $"
                                   : "exists $");
    StrBuf *name = S_kid(0, level, kid(node, 1), P_MIN);
    if (type == ODELETE && node_kids(node) == 1) {
        // delete of a whole array
        str_set(str, "%");
        str_scat(str, name);
        str_cat(str, " = ()");
        str_free(name);
        return;
    }
    str_scat(str, name);
    if (node_kids(node) == 1) {
        *numeric = S_nonzero(hfetch(symtab, name->text)) ? 2 : 0;
        if (type == OVAR && node_kind(node) && !(node_kind(node) & KIND_NUM))
            *numeric = 0; // it holds text, which compares and prints as text
        const char *t = str->text;
        if (strcmp(t, "$FNR") == 0) {
            str_set(str, "($.-$FNRbase)");
            *numeric = 1;
            saw_FNR++;
        } else if (strcmp(t, "$NR") == 0) {
            // An NR the program sets counts on from there: $. counts the
            // records, and FNR with it.
            str_set(str, kinds_nr_stored() ? "($.+$NRoff)" : "$.");
            *numeric = 1;
        } else if (strcmp(t, "$NF") == 0) {
            str_set(str, "($#Fld+1)");
            *numeric = 1;
        } else if (strcmp(t, "$0") == 0) {
            str_set(str, "$_");
        } else if (strcmp(t, "$ARGC") == 0) {
            str_set(str, "($#ARGV+2)");
        }
    } else {
        StrBuf *sub = S_subscript(level, kid(node, 2));
        // Every awk array is associative but ARGV, which is the target
        // language's argument list.
        if (strcmp(name->text, "ARGV") == 0) {
            str_cat(str, "[(");
            str_scat(str, sub);
            S_prot(str, ")");
            str_cat(str, "-1]");
        } else {
            const bool eff = type == OVAR && useval && S_effelem(node);
            str_cat(str, eff ? "{$Kt = " : "{");
            str_scat(str, sub);
            S_prot(str, "}");
            str_cat(name, "?");
            if (type == OVAR && useval && !no_create && hfetch(symtab, name->text)) {
                // awk creates the element that a reference names.
                StrBuf *ref = str_make("");
                S_prot(ref, "${\\");
                str_scat(ref, str);
                S_prot(ref, "}");
                str_set(str, ref->text);
                str_free(ref);
            }
            if (eff) {
                StrBuf *e = str_make("&E(");
                str_scat(e, str);
                str_cat(e, ", $IsStr::");
                str_ncat(e, name->text, static_cast<int>(name->len) - 1);
                str_cat(e, "{$Kt})");
                str_set(str, e->text);
                str_free(e);
                need_esub = need_strtag = 1;
            }
        }
        str_free(sub);
        *numeric = 0;
    }
    str_free(name);
}

void S_forin(StrBuf *str, int level, int node) {
    StrBuf *test = S_kid(0, level, kid(node, 1), P_MIN);
    const char *t = test->text;
    const char *dollar = strchr(t, '$');
    if (!dollar)
        Myfatal("Illegal for loop: %s", t);
    const char *open = strchr(dollar, '{');
    if (!open)
        open = strchr(dollar, '[');
    if (!open)
        Myfatal("Illegal for loop: %s", dollar);
    StrBuf *array = str_new(0);
    str_nset(array, dollar + 1, static_cast<int>(open - dollar - 1));
    const char *k = open + 1;
    const char *e = k;
    while (*e && (*e & 0x7f) != '}' && (*e & 0x7f) != ']')
        e++;
    StrBuf *key = str_new(0);
    str_nset(key, k, static_cast<int>(e - k));
    StrBuf *idx = str_make(array->text);
    if (strcmp(idx->text, "ARGV") != 0) {
        str_cat(str, "foreach ");
        str_scat(str, key);
        str_cat(str, " (keys %");
        str_scat(str, array);
        str_cat(str, ") ");
    } else {
        // An array filled by split: its subscripts run from 1 to its size.
        // The key was cut out of "(key)-1".
        const char *kt = key->text;
        const char *close = strchr(kt, static_cast<char>(')' ^ 0x80));
        StrBuf *inner = str_new(0);
        if (kt[0] == '(' && close)
            str_nset(inner, kt + 1, static_cast<int>(close - kt - 1));
        else
            str_sset(inner, key);
        str_cat(str, "foreach ");
        str_scat(str, inner);
        str_cat(str, " (1 .. $#");
        str_scat(str, array);
        str_cat(str, "+1) ");
        str_free(inner);
    }
    StrBuf *body = S_kid(0, level, kid(node, 2), P_MIN);
    StrBuf *name = nullptr;
    char *open_brace = strchr(body->text, '{');
    const int in = kid(node, 1);
    if (open_brace && node_type(in) == ODEFINED && node_kids(in) == 2 &&
        S_vartype(kid(in, 2), &name) == 2) {
        // A key is a string; the loop restores the variable, and its kind.
        StrBuf *b = str_new(0);
        str_nset(b, body->text, static_cast<int>(open_brace + 1 - body->text));
        str_cat(b, " local ");
        S_tagtest(b, name);
        str_cat(b, " = 1;");
        str_cat(b, open_brace + 1);
        str_free(body);
        body = b;
        str_free(name);
        need_strtag = 1;
    }
    S_add(str, body);
    str_free(idx);
    str_free(key);
    str_free(array);
    str_free(test);
}

void S_userdef(int level, int node) {
    StrBuf *name = S_kid(0, level, kid(node, 1), P_MIN);
    StrBuf *params = S_kid(1, level - 1, kid(node, 2), P_MIN);
    subretnum = 0;
    const char *outer = cur_fun;
    cur_fun = name->text;
    StrBuf *body = S_kid(0, level, kid(node, 5), P_MIN);
    cur_fun = outer;
    // A return that ends the body becomes its last expression.
    char *last = nullptr;
    for (char *p = instr(body->text, "return "); p; p = instr(p + 1, "return "))
        last = p;
    bool returns = false;
    if (last) {
        int ends = 0;
        for (const char *q = last + 7; *q; q++)
            if (*q == ';' || *q == '}')
                ends++;
        if (ends == 1) {
            memmove(last, last + 7, strlen(last + 7) + 1);
            body->len -= 7;
            returns = true;
        }
    }
    if (!returns) {
        // Falling off the end gives the unset value, not the last statement's.
        if (!S_blank_text(body->text)) {
            addsemi(body);
            fixtab(body, level);
        }
        str_cat(body, result_mixed(name->text) ? "return $RetKind = undef;" : "return undef;");
    }
    StrBuf *f = str_make("\n");
    tab(f, level - 1);
    str_cat(f, "sub ");
    str_scat(f, name);
    str_cat(f, " {\n");
    tab(f, level);
    if (params->len) {
        str_cat(f, "local(");
        str_scat(f, params);
        str_cat(f, ") = @_;");
        // The list assignment keeps an array parameter's glob as it was when
        // no array is passed: a local array starts empty at each call.
        for (int i = 0, n = param_count(name->text); i < n; i++) {
            const int p = param_node(name->text, i);
            if (node_type(p) != OSTAR)
                continue;
            str_cat(f, " local *");
            S_add(f, S_kid(0, 0, kid(p, 1), P_MIN));
            str_cat(f, " = {} unless defined $_[");
            S_catnum(f, i);
            str_cat(f, "];");
        }
        // The kinds of the arguments, which the callers pass after them.
        const int n = param_count(name->text);
        for (int i = 0, at = n; i < n; i++) {
            const int p = param_node(name->text, i);
            StrBuf *pname = nullptr;
            if (node_type(p) == OSTAR && S_paramkinds(p)) {
                str_cat(f, " local *IsStr::");
                S_add(f, S_kid(0, 0, kid(p, 1), P_MIN));
            } else if (S_vartype(p, &pname) == 2) {
                str_cat(f, " local ");
                S_tagtest(f, pname);
                str_free(pname);
            } else {
                continue;
            }
            str_cat(f, " = $_[");
            S_catnum(f, at++);
            str_cat(f, "];");
            need_strtag = 1;
        }
    }
    S_add(f, S_kid(0, level, kid(node, 3), P_MIN));
    fixtab(f, level);
    S_add(f, S_kid(0, level, kid(node, 4), P_MIN));
    fixtab(f, level);
    str_scat(f, body);
    fixtab(f, level - 1);
    str_cat(f, "}\n");
    tab(f, level - 1);
    str_scat(subs, f);
    str_cat(name, "(");
    hstore(symtab, name->text, str_make(subretnum ? "1" : ""));
    str_free(f);
    str_free(body);
    str_free(params);
    str_free(name);
}

void S_binary(StrBuf *str, int level, int node, int lp, const char *op, int rp) {
    S_add(str, S_kid(1, level, kid(node, 1), lp));
    str_cat(str, op);
    S_add(str, S_kid(1, level, kid(node, 2), rp));
}

bool S_isvar(int node, const char *name) {
    return node && node_type(node) == OVAR && node_kids(node) == 1 &&
           strcmp(ops[kid(node, 1) + 1].cval, name) == 0;
}

// What a store into the node does to the record: 1 a field (the record is
// joined again), 2 the record (the fields are split again), 0 neither.
int S_recstore(int node) {
    if (!node)
        return do_split ? 2 : 0;
    int t = node_type(node);
    if (t == OFLD || t == OVFLD || S_isvar(node, "NF")) {
        int e = t == OVFLD ? kid(node, 1) : 0;
        if (e && node_type(e) == OPAREN)
            e = kid(e, 1);
        if (e && node_type(e) == ONUM && strtod(ops[kid(e, 1) + 1].cval, nullptr) == 0)
            return do_split ? 2 : 0;
        return 1;
    }
    return S_isvar(node, "0") && do_split ? 2 : 0;
}

// Wraps a store into a field or the record in the sub that keeps the
// record and its fields in step; the store's value is kept.
void S_restep(StrBuf **str, int store, int *prec) {
    if (!store)
        return;
    StrBuf *w = str_make(store == 1 ? "&Rebuild(" : "&Resplit(");
    str_scat(w, *str);
    str_cat(w, ")");
    str_free(*str);
    *str = w;
    *prec = P_ATOM;
    (store == 1 ? need_rebuild : need_resplit) = 1;
}

// A ?: whose branches may give values of different kinds, with the kind of
// the one taken left in tagvar; null for any other value.
StrBuf *S_tagbranches(int level, int node, const char *tagvar) {
    int n = node;
    while (n && node_type(n) == OPAREN)
        n = kid(n, 1);
    if (!n || node_type(n) != OCOND)
        return nullptr;
    StrBuf *str = S_cond(level, kid(n, 1), 20);
    str_cat(str, " ? ");
    for (int i = 2; i <= 3; i++) {
        StrBuf *b = S_tagbranches(level, kid(n, i), tagvar);
        if (!b) {
            b = str_make("(");
            S_add(b, S_kid(1, level, kid(n, i), 11));
            str_cat(b, ", ");
            str_cat(b, tagvar);
            str_cat(b, " = ");
            S_add(b, S_tagof(kid(n, i)));
            str_cat(b, ")[0]");
        }
        S_add(str, b);
        if (i == 2)
            str_cat(str, " : ");
    }
    StrBuf *w = str_make("(");
    S_add(w, str);
    str_cat(w, ")");
    return w;
}

// The operand of ++ or -- after what str holds, and the step's op after it
// when it comes after; a variable of several kinds then holds a number.
int S_step(StrBuf **strp, int level, int var, const char *after = "") {
    StrBuf *ktarget = nullptr, *ktag = nullptr;
    // The step comes before the variable ("--" already in *strp) or after it.
    const bool down = strcmp((*strp)->text, "--") == 0 || strcmp(after, "--") == 0;
    if (S_isvar(var, "NR") && kinds_nr_stored()) {
        str_set(*strp, after[0] ? "(&SetNR(($.+$NRoff) " : "&SetNR(($.+$NRoff) ");
        str_cat(*strp, down ? "- 1)" : "+ 1)");
        if (after[0])
            str_cat(*strp, down ? " + 1)" : " - 1)");
        need_setnr = 1;
        return P_ATOM;
    }
    if (node_field(var) && S_recstore(var) == 1) {
        // A field holds text, which ++ would step as letters: add, and
        // keep the text CONVFMT gives the sum for the record.
        str_set(*strp, "&Step(\\");
        no_create++;
        S_add(*strp, S_kid(0, level, var, 101));
        no_create--;
        str_cat(*strp, down ? ", -1" : ", 1");
        str_cat(*strp, after[0] ? ", 1)" : ")");
        need_stepsub = need_strnum = need_strsub = need_numtest = 1;
        int prec = P_ATOM;
        S_restep(strp, 1, &prec);
        S_tagstore(strp, var, str_make("0"));
        return prec;
    }
    if (S_keystore(level, var, &ktarget, &ktag)) {
        S_add(*strp, ktarget);
    } else {
        no_create++;
        S_add(*strp, S_kid(1, level, var, 101));
        no_create--;
    }
    str_cat(*strp, after);
    int prec = 100;
    S_restep(strp, S_recstore(var), &prec);
    if (ktag)
        S_tagstore_at(strp, ktag, str_make("0"));
    else
        S_tagstore(strp, var, str_make("0"));
    return prec;
}

StrBuf *S_walk(int useval, int level, int node, int *numericptr, int minprec) {
    StrBuf *str = str_make("");
    if (!node) {
        *numericptr = 0;
        return str;
    }
    int type = node_type(node);
    int len = node_kids(node);
    int prec = P_ATOM;
    int numeric = 0;
    int numarg;
    auto K = [node](int i) { return kid(node, i); };

    switch (type) {
    case OPROG:
        S_prog(str, level, node);
        break;
    case OSTRING:
        str_set(str, ops[node + 1].cval);
        break;
    case ONUM:
        S_add(str, S_kid(0, level, K(1), P_MIN));
        numeric = 1;
        break;
    case OSTR:
        S_strconst(str, ops[K(1) + 1].cval);
        break;
    case OREGEX:
        S_regex(str, ops[K(1) + 1].cval);
        break;
    case OCONCAT:
        for (int i = 1; i <= 2; i++) {
            int t;
            StrBuf *part = S_kid(1, level, K(i), node_type(K(i)) == OCONCAT ? 75 : 76, &t);
            if (i == 2)
                str_cat(str, " . ");
            S_numtext(str, part, K(i), t, false);
        }
        prec = 75;
        break;
    case OADD:
    case OSUBTRACT:
        S_binary(str, level, node, 75, type == OADD ? " + " : " - ", 76);
        prec = 75;
        numeric = 1;
        break;
    case OMULT:
    case ODIV:
    case OMOD:
        if (type == OMOD) {
            // awk's % keeps the sign of the left operand, and the fraction.
            str_cat(str, "&Mod(");
            S_add(str, S_kid(1, level, K(1), 11));
            str_cat(str, ", ");
            S_add(str, S_kid(1, level, K(2), 11));
            str_cat(str, ")");
            need_modsub = 1;
            numeric = 1;
            break;
        }
        S_binary(str, level, node, 80, type == OMULT ? " * " : " / ", 81);
        prec = 80;
        numeric = 1;
        break;
    case OPOW:
        S_binary(str, level, node, 96, " ** ", 95);
        prec = 95;
        numeric = 1;
        break;
    case OUMINUS: {
        str_cat(str, "-");
        StrBuf *v = S_kid(1, level, K(1), 90);
        if (v->text[0] == '-' || v->text[0] == '+')
            str_cat(str, " "); // not -- or -+
        S_add(str, v);
        prec = 90;
        numeric = 1;
        break;
    }
    case OUPLUS:
        // awk's unary plus makes a number.
        str_cat(str, "(0 + ");
        S_add(str, S_kid(1, level, K(1), 61));
        str_cat(str, ")");
        numeric = 1;
        break;
    case OPREINCR:
    case OPREDECR:
        if (S_isvar(K(1), "ARGC")) {
            // ARGC is one more than the last index of the argument list.
            str_cat(str, type == OPREINCR ? "(++$#ARGV + 2)" : "(--$#ARGV + 2)");
            numeric = 1;
            break;
        }
        str_cat(str, type == OPREINCR ? "++" : "--");
        prec = S_step(&str, level, K(1));
        numeric = 1;
        break;
    case OPOSTINCR:
    case OPOSTDECR:
        if (S_isvar(K(1), "ARGC")) {
            str_cat(str, type == OPOSTINCR ? "($#ARGV++ + 2)" : "($#ARGV-- + 2)");
            numeric = 1;
            break;
        }
        if (type == OPOSTINCR && S_recstore(K(1)) == 1 && !useval && !node_field(K(1))) {
            // A field holds text: ++ must add, not step the letters.
            S_add(str, S_kid(1, level, K(1), 16));
            str_cat(str, " += 1");
            prec = 15;
            numeric = 1;
            S_restep(&str, 1, &prec);
            break;
        }
        prec = S_step(&str, level, K(1), type == OPOSTINCR ? "++" : "--");
        numeric = 1;
        break;
    case OPAREN:
    case OCPAREN:
    case ORPAREN:
    case OMPAREN:
        str_cat(str, "(");
        S_add(str, S_kid(useval, level, K(1), P_MIN, &numeric));
        str_cat(str, ")");
        break;
    case OCNOT:
        str_cat(str, "!");
        S_add(str, S_cond(level, K(1), 90));
        prec = 90;
        numeric = 1;
        break;
    case OCANDAND:
    case OCOROR: {
        int p = type == OCANDAND ? 35 : 30;
        S_add(str, S_cond(level, K(1), p));
        str_cat(str, type == OCANDAND ? " && " : " || ");
        S_add(str, S_kid(1, level, K(2), p + 1));
        S_add(str, S_cond(level, K(3), p + 1));
        prec = p;
        numeric = 1;
        break;
    }
    case OCOND:
        S_add(str, S_cond(level, K(1), 20));
        str_cat(str, " ? ");
        S_add(str, S_kid(1, level, K(2), 21));
        str_cat(str, " : ");
        S_add(str, S_kid(1, level, K(3), 21));
        prec = 20;
        break;
    case ORANGE:
        S_add(str, S_cond(level, K(1), 26));
        str_cat(str, " .. ");
        S_add(str, S_cond(level, K(2), 26));
        prec = 25;
        break;
    case OASSIGN: {
        const char *op = ops[K(1) + 1].cval;
        if (S_isvar(K(2), "ARGC")) {
            // The argument list grows or shrinks to the new count.
            str_cat(str, "(($#ARGV = ");
            if (op[1]) {
                str_cat(str, "($#ARGV+2) ");
                str_ncat(str, op, static_cast<int>(strlen(op)) - 1);
                str_cat(str, " ");
            }
            S_add(str, S_kid(1, level, K(3), 81, &numeric));
            str_cat(str, " - 2) + 2)");
            numeric = 1;
            prec = P_ATOM;
            break;
        }
        if (S_isvar(K(2), "NR") && kinds_nr_stored()) {
            str_cat(str, "&SetNR(");
            if (op[1]) {
                str_cat(str, "($.+$NRoff) ");
                str_ncat(str, op, static_cast<int>(strlen(op)) - 1);
                str_cat(str, " ");
                S_add(str, S_kid(1, level, K(3), 81, &numeric));
            } else {
                S_add(str, S_kid(1, level, K(3), P_MIN, &numeric));
            }
            str_cat(str, ")");
            need_setnr = 1;
            numeric = 1;
            prec = P_ATOM;
            break;
        }
        if (S_isvar(K(2), "NF")) {
            // NF is the last index of the field array plus one; the kinds
            // of fields it drops go with them.
            str_cat(str, "(($#Fld = ");
            if (op[1]) {
                str_cat(str, "($#Fld+1) ");
                str_ncat(str, op, static_cast<int>(strlen(op)) - 1);
                str_cat(str, " ");
                S_add(str, S_kid(1, level, K(3), 81, &numeric));
            } else {
                S_add(str, S_kid(1, level, K(3), 76, &numeric));
            }
            str_cat(str, fields_mixed() ? " - 1), $#IsStr::Fld = $#Fld + 1)[1]" : " - 1) + 1)");
            numeric = 1;
        } else {
            StrBuf *ktarget = nullptr, *ktag = nullptr;
            if (!S_keystore(level, K(2), &ktarget, &ktag))
                ktarget = S_kid(0, level, K(2), 16);
            // A field holds text: a number stored there is converted by
            // CONVFMT. awk's % is C's fmod, not the target language's.
            const bool field = S_recstore(K(2)) == 1 && !S_effects(K(2));
            const bool mod = strcmp(op, "%=") == 0;
            StrBuf *v = !op[1] && S_vartype(K(2)) == 2 ? S_tagbranches(level, K(3), "$Kk") : nullptr;
            const bool branches = v != nullptr;
            if (!v)
                v = S_kid(1, level, K(3), mod || (field && op[1]) ? P_MIN : 15, &numeric);
            if (field && op[1]) {
                str_scat(str, ktarget);
                str_cat(str, " = &StrNum(");
                str_cat(str, mod ? "&Mod(" : "");
                str_scat(str, ktarget);
                if (mod) {
                    str_cat(str, ", ");
                } else {
                    str_cat(str, " ");
                    str_ncat(str, op, static_cast<int>(strlen(op)) - 1);
                    str_cat(str, " (");
                }
                S_add(str, v);
                str_cat(str, "))");
                need_modsub |= mod;
                need_strsub = need_strnum = need_numtest = 1;
            } else if (mod) {
                str_cat(str, "&ModTo(\\");
                str_scat(str, ktarget);
                str_cat(str, ", ");
                S_add(str, v);
                str_cat(str, ")");
                need_modsub = need_modto = 1;
            } else {
                str_scat(str, ktarget);
                str_cat(str, " ");
                str_cat(str, op);
                str_cat(str, " ");
                if (S_boolean(K(3))) {
                    S_numtext(str, v, K(3), 0, false);
                    numeric = 1;
                } else if (field && (node_kind(K(3)) & KIND_NUM)) {
                    field_store = 1;
                    S_numtext(str, v, K(3), numeric, false);
                    field_store = 0;
                } else {
                    S_add(str, v);
                }
            }
            str_free(ktarget);
            // The kind of value the variable now holds, for its uses.
            StrBuf *kind = op[1] ? str_make("0") : branches ? str_make("$Kk") : S_tagof(K(3));
            if (ktag)
                S_tagstore_at(&str, ktag, kind);
            else
                S_tagstore(&str, K(2), kind);
        }
        if (strlen(op) >= 2)
            numeric |= 1;
        prec = 15;
        S_restep(&str, S_recstore(K(2)), &prec);
        break;
    }
    case OMATCHOP: {
        S_add(str, S_kid(1, level, K(2), 86));
        const char *op = ops[K(1) + 1].cval;
        str_cat(str, strcmp(op, "~") == 0 ? " =~ " : " !~ ");
        S_add(str, S_kid(1, level, K(3), 86));
        prec = 85;
        numeric = 1;
        break;
    }
    case ORELOP:
        S_relop(str, level, node);
        prec = 55;
        numeric = 1;
        break;
    case OMATCH:
        S_add(str, S_kid(1, level, K(1), 86));
        str_cat(str, " =~ ");
        S_add(str, S_kid(1, level, K(2), 86));
        str_cat(str, " ? scalar($RLENGTH = length($&), $RSTART = length($`)+1)"
                     " : ($RLENGTH = -1) && ($RSTART = 0)");
        // A conditional: it binds as loosely as one.
        prec = 20;
        numeric = 1;
        break;
    case OINDEX:
        str_cat(str, "(1+index(");
        S_add(str, S_kid(1, level, K(1), 11));
        str_cat(str, ", ");
        S_add(str, S_kid(1, level, K(2), 11));
        str_cat(str, "))");
        numeric = 1;
        break;
    case OSUBSTR:
        if (!(node_type(K(2)) == ONUM && strtod(ops[kid(K(2), 1) + 1].cval, nullptr) >= 1) ||
            (len == 3 && !(node_type(K(3)) == ONUM && strtod(ops[kid(K(3), 1) + 1].cval, nullptr) >= 0))) {
            // A start that may be below 1, or a length below 0, follows
            // awk's rules.
            str_cat(str, "&Substr(");
            S_add(str, S_kid(1, level, K(1), 11));
            str_cat(str, ", ");
            S_add(str, S_kid(1, level, K(2), 11));
            if (len == 3) {
                str_cat(str, ", ");
                S_add(str, S_kid(1, level, K(3), 11));
            }
            str_cat(str, ")");
            need_substrsub = 1;
            break;
        }
        str_cat(str, "substr(");
        S_add(str, S_kid(1, level, K(1), 11));
        str_cat(str, ", (");
        S_add(str, S_kid(1, level, K(2), 11));
        str_cat(str, ")-1");
        if (len == 3) {
            str_cat(str, ", ");
            S_add(str, S_kid(1, level, K(3), 11));
        }
        str_cat(str, ")");
        break;
    case OSPRINTF:
        if (S_dynfmt(str, level, K(1)))
            break;
        str_cat(str, "sprintf(");
        if (!S_fmtargs(str, level, K(1)))
            S_add(str, S_kid(1, level, K(1), P_MIN));
        str_cat(str, ")");
        break;
    case OCOMMA:
        S_add(str, S_kid(1, level, K(1), 10));
        str_cat(str, ", ");
        S_add(str, S_kid(1, level, K(2), P_MIN));
        S_add(str, S_kid(1, level, K(3), 11));
        prec = 10;
        break;
    case OLENGTH:
    case OLOG:
    case OEXP:
    case OSQRT:
    case OINT:
    case OATAN2:
    case OSIN:
    case OCOS:
    case OSRAND:
    case OSYSTEM:
        S_builtin(str, level, node, type);
        numeric = 1;
        break;
    case ORAND:
        str_cat(str, "rand(1)");
        break;
    case OUSERFUN: {
        StrBuf *name = S_kid(0, level, K(1), P_MIN);
        if (strcmp(name->text, "tolower") == 0 || strcmp(name->text, "toupper") == 0) {
            str_cat(str, name->text[2] == 'l' ? "lc(" : "uc(");
            S_add(str, S_kid(1, level, K(2), P_MIN));
            str_cat(str, ")");
            str_free(name);
            break;
        }
        str_cat(str, "&");
        str_scat(str, name);
        str_cat(str, "(");
        const size_t ndeferred = deferred.size();
        S_defer(name->text, K(2));
        S_printargs(str, level, K(2), false); // a test passes 1 or 0
        S_argkinds(str, name->text, K(2));
        deferred.resize(ndeferred);
        str_cat(str, ")");
        str_cat(name, "(");
        StrBuf *v = hfetch(symtab, name->text);
        numeric = v ? atoi(str_2ptr(v)) : 0;
        if (node_kind(node) && !(node_kind(node) & KIND_NUM))
            numeric = 0;
        str_free(name);
        break;
    }
    case OVAR:
    case OSTAR:
    case ODELETE:
    case ODEFINED:
        if (type == ODELETE && S_arraykinds(str, level, node))
            break;
        S_var(str, useval, level, node, type, &numeric);
        if (type == ODEFINED)
            prec = 60;
        break;
    case OFLD: {
        const char *digits = ops[K(1) + 1].cval;
        if (split_to_array) {
            str_cat(str, "$Fld[(");
            str_cat(str, digits);
            str_cat(str, ")-1]");
        } else {
            const int n = field_number(digits);
            if (n < 0) {
                str_cat(str, "$Fld");
                str_cat(str, digits);
            } else {
                S_fieldname(str, n);
            }
        }
        break;
    }
    case OVFLD: {
        int e = K(1);
        if (node_type(e) == OPAREN)
            e = kid(e, 1);
        StrBuf *x = S_kid(1, level, e, P_MIN);
        const char *t = x->text;
        if (node_type(e) == ONUM && strtod(ops[kid(e, 1) + 1].cval, nullptr) == 0) {
            str_cat(str, "$_");
        } else if (useval && node_type(e) != ONUM) {
            // Field 0 is the record. The test reads the index twice, so only
            // a short one without side effects that holds no such test
            // itself (nested references would double the text at every
            // level); any other goes through a sub, which reads it once.
            if (!strstr(t, "++") && !strstr(t, "--") && !strchr(t, '=') && !strchr(t, '&') &&
                !strstr(t, "? $Fld[") && strlen(t) <= 200) {
                str_cat(str, "((");
                str_scat(str, x);
                str_cat(str, ") ? $Fld[(");
                str_scat(str, x);
                str_cat(str, ")-1] : $_)");
            } else {
                str_cat(str, "&Field(");
                str_scat(str, x);
                str_cat(str, ")");
                need_fieldsub = 1;
            }
        } else {
            str_cat(str, "$Fld[(");
            str_scat(str, x);
            str_cat(str, ")-1]");
        }
        str_free(x);
        break;
    }
    case OGETLINE:
        S_getline(str, useval, level, node);
        numeric = 1;
        if (len >= 1)
            S_tagstore_if(&str, K(1), "undef");
        break;
    case OSPLIT:
        S_split(str, useval, level, node);
        numeric = 1;
        break;
    case OSUB:
    case OGSUB:
        S_subst(str, useval, level, node, type);
        numeric = 1;
        S_restep(&str, S_recstore(len >= 3 ? K(3) : 0), &prec);
        if (len >= 3)
            S_tagstore_if(&str, K(3), "1");
        break;
    case OCLOSE: {
        StrBuf *arg = len ? S_kid(1, level, K(1), P_MIN) : str_make("");
        if (do_fancy_opens) {
            str_cat(str, "&Close(");
            str_scat(str, arg);
            str_cat(str, ")");
            need_closesub = 1;
        } else {
            if (!len || node_type(K(1)) != OSTR)
                Myfatal("Internal error: OCLOSE %s", arg->text);
            str_cat(str, "close ");
            S_add(str, S_handle(arg));
        }
        str_free(arg);
        break;
    }
    case OPRINT:
    case OPRINTF:
        S_print(str, level, node, type);
        break;
    case OSTATE:
        // A reference alone as a statement still creates the element.
        S_add(str, S_kid(K(1) && node_type(K(1)) == OVAR && node_kids(K(1)) == 2, level, K(1), P_MIN));
        if (len == 2) {
            StrBuf *sep = S_kid(0, level, K(2), P_MIN);
            if (sep->text[0] == ';') {
                addsemi(str);
                str_cat(str, sep->text + 1);
            } else {
                str_scat(str, sep);
            }
            str_free(sep);
        }
        break;
    case OSEMICOLON:
    case OSNEWLINE:
        str_cat(str, ";\n");
        tab(str, level);
        break;
    case ONEWLINE:
        str_cat(str, "\n");
        tab(str, level);
        break;
    case OCOMMENT:
    case OSCOMMENT: {
        if (type == OSCOMMENT)
            str_cat(str, ";");
        const char *t = ops[K(1) + 1].cval;
        size_t n = strlen(t);
        bool nl = n && t[n - 1] == '\n';
        S_prot(str, t, nl ? n - 1 : n);
        if (nl)
            str_cat(str, "\n");
        tab(str, level);
        break;
    }
    case OHUNK:
        if (len == 1) {
            str_cat(str, "print $_ if ");
            S_add(str, S_cond(level, K(1), P_MIN));
            str_cat(str, ";");
        } else if (K(1)) {
            str_cat(str, "if (");
            S_add(str, S_cond(level, K(1), P_MIN));
            str_cat(str, ") {\n");
            tab(str, level + 1);
            S_add(str, S_kid(0, level + 1, K(2), P_MIN));
            fixtab(str, level);
            str_cat(str, "}\n");
            tab(str, level);
        } else {
            S_add(str, S_kid(0, level, K(2), P_MIN));
        }
        break;
    case OBLOCK:
        str_cat(str, "{");
        if (len >= 2 && K(2))
            S_add(str, S_kid(0, level, K(2), P_MIN));
        fixtab(str, level + 1);
        S_add(str, S_kid(0, level + 1, K(1), P_MIN));
        addsemi(str);
        fixtab(str, level);
        str_cat(str, "}\n");
        tab(str, level);
        if (len >= 3)
            S_add(str, S_kid(0, level, K(3), P_MIN));
        break;
    case OIF:
        str_cat(str, "if (");
        S_add(str, S_cond(level, K(1), P_MIN));
        str_cat(str, ") ");
        S_add(str, S_kid(0, level, K(2), P_MIN));
        if (len == 3 && K(3)) {
            int eb = K(3);
            if (node_kids(eb) && kid(eb, 1) && node_type(kid(eb, 1)) == OIF) {
                str_cat(str, "els");
                S_add(str, S_kid(0, level, kid(eb, 1), P_MIN));
            } else {
                str_cat(str, "else ");
                S_add(str, S_kid(0, level, eb, P_MIN));
            }
        }
        break;
    case OWHILE:
        str_cat(str, "while (");
        S_add(str, S_cond(level, K(1), P_MIN));
        str_cat(str, ") ");
        S_add(str, S_kid(0, level, K(2), P_MIN));
        break;
    case ODO: {
        str_cat(str, "do ");
        StrBuf *b = S_kid(1, level, K(1), P_MIN);
        if (b->len && b->text[b->len - 1] == '\n')
            b->text[--b->len] = '\0';
        S_add(str, b);
        str_cat(str, " while (");
        S_add(str, S_cond(level, K(2), P_MIN));
        str_cat(str, ");");
        break;
    }
    case OFOR: {
        int t1;
        StrBuf *init = S_kid(1, level, K(1), P_MIN, &t1);
        // The start gives its variable a number: no operand comes between
        // it and the test unless the loop can read input.
        const size_t nsettled = settled.size();
        int iv = K(1);
        while (iv && node_type(iv) == OPAREN)
            iv = kid(iv, 1);
        if (iv && node_type(iv) == OASSIGN && node_own_scalar(kid(iv, 2)) &&
            (!kinds_plain_getline() || (!S_hascall(node) && !S_getlines(node)))) {
            StrBuf *name = S_kid(0, 0, kid(kid(iv, 2), 1), P_MIN);
            settled.push_back(name->text);
            str_free(name);
        }
        StrBuf *cond = K(2) ? S_cond(level, K(2), P_MIN) : S_kid(1, level, K(2), P_MIN);
        StrBuf *step = S_kid(1, level, K(3), P_MIN);
        if (t1) {
            auto runch = [](char c) { return S_isalnum(c) || c == '$' || c == '_'; };
            int n = 0;
            while (runch(init->text[n]))
                n++;
            if (n >= 2 && strncmp(init->text, cond->text, n) == 0 && !runch(cond->text[n])) {
                char *d = strchr(cond->text, DOUBT_BYTE);
                if (d)
                    *d = ' ';
            }
        }
        str_cat(str, "for (");
        str_scat(str, init);
        str_cat(str, "; ");
        str_scat(str, cond);
        str_cat(str, "; ");
        str_scat(str, step);
        str_cat(str, ") ");
        StrBuf *body = S_kid(0, level, K(4), P_MIN);
        settled.resize(nsettled);
        S_countedfields(body, init->text, cond->text, step->text);
        S_add(str, body);
        str_free(init);
        str_free(cond);
        str_free(step);
        break;
    }
    case OFORIN:
        S_forin(str, level, node);
        break;
    case OBREAK:
        str_cat(str, "last");
        break;
    case OCONTINUE:
        str_cat(str, "next");
        break;
    case ONEXT:
        str_cat(str, "next line");
        break;
    case OEXIT:
        if (realexit) {
            // A bare exit keeps the status of an earlier one.
            str_cat(str, "exit ");
            if (len) {
                S_add(str, S_kid(1, level, K(1), 61));
                prec = 60;
            } else {
                str_cat(str, "$ExitValue");
            }
        } else {
            if (len) {
                str_cat(str, "$ExitValue = ");
                S_add(str, S_kid(1, level, K(1), 15));
                str_cat(str, "; ");
                exitval = 1;
            }
            str_cat(str, "last prog");
            saw_exit = 1;
        }
        break;
    case ORETURN:
        str_cat(str, "return");
        if (!len) // one unset value, also in a list
            str_cat(str, cur_fun && result_mixed(cur_fun) ? " $RetKind = undef" : " undef");
        if (len) {
            str_cat(str, " ");
            const bool tagged = cur_fun && result_mixed(cur_fun);
            StrBuf *branches = tagged ? S_tagbranches(level, K(1), "$RetKind") : nullptr;
            if (branches) {
                S_add(str, branches);
                break;
            }
            StrBuf *v = S_kid(1, level, K(1), 61, &numarg);
            if (tagged)
                str_cat(str, "(");
            if (S_boolean(K(1)))
                S_numtext(str, v, K(1), 0, false);
            else
                S_add(str, v);
            if (tagged) {
                // The result's kind, for the caller.
                str_cat(str, ", $RetKind = ");
                S_add(str, S_tagof(K(1)));
                str_cat(str, ")[0]");
            }
            if (numarg == 1)
                subretnum = 1;
        }
        break;
    case OUSERDEF:
        S_userdef(level, node);
        break;
    default:
        if (len >= 6)
            Myfatal("Garbage length in walk");
        for (int i = 1; i <= len; i++)
            S_add(str, S_kid(useval, level, K(i), P_MIN));
        break;
    }
    if (useval && prec < minprec) {
        StrBuf *w = str_make("(");
        str_scat(w, str);
        str_cat(w, ")");
        str_free(str);
        str = w;
    }
    *numericptr = numeric;
    return str;
}

} // namespace

extern "C" {

bool program_has_hunk(int node) {
    return S_has_hunk(node);
}

StrBuf *walk(int useval, int level, int node, int *numericptr, int minprec) {
    return S_walk(useval, level, node, numericptr, minprec);
}

void tab(StrBuf *str, int level) {
    for (int i = level / 2; i > 0; i--)
        str_cat(str, "\t");
    if (level & 1)
        str_cat(str, "    ");
}

void fixtab(StrBuf *str, int level) {
    if (!str->text_ok)
        str_2ptr(str);
    while (str->len) {
        char c = str->text[str->len - 1];
        if (c != ' ' && c != '\t' && c != '\n')
            break;
        str->len--;
    }
    str->text[str->len] = '\0';
    if (str->len && str->text[str->len - 1] != '\n')
        str_cat(str, "\n");
    tab(str, level);
}

void addsemi(StrBuf *str) {
    if (!str->text_ok)
        str_2ptr(str);
    int i = str->len - 1;
    while (i >= 0 && (str->text[i] == ' ' || str->text[i] == '\t' || str->text[i] == '\n'))
        i--;
    if (i >= 0 && str->text[i] != ';' && str->text[i] != '}')
        str_cat(str, ";");
}

void emit_split(StrBuf *str, int level) {
    if (split_to_array) {
        str_cat(str, "@Fld");
    } else {
        str_cat(str, "(");
        for (int i = 1; i <= maxfld; i++) {
            if (i > 1)
                str_cat(str, ",");
            S_fieldname(str, i);
        }
        str_cat(str, ")");
    }
    str_cat(str, " = ");
    S_splitcall(str, "$_", 0, level);
    str_cat(str, ";\n");
    tab(str, level);
    if (fields_mixed()) {
        str_cat(str, "@IsStr::Fld = ();\n");
        tab(str, level);
    }
}

} // extern "C"
