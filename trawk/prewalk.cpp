// Analysis pass: learns which variables and functions hold numbers and
// which arguments are arrays passed by reference.
#include "trawk.h"

#include <cstdlib>
#include <cstring>

extern "C" {

int subretnum;

void numericize(int node) {
    if (node && node_type(node) == OVAR && node_kids(node) == 1) {
        int numarg;
        StrBuf *name = walk(0, 0, kid(node, 1), &numarg, 0);
        hstore(symtab, name->text, str_make("1"));
        str_free(name);
    }
}

// Names used as arrays anywhere get name + "@", for length(name); those
// whose elements can be seen to exist (in, for-in, length, passed to a
// function) get name + "?", so that a reference creates its element.
void S_arrayname(int name, const char *mark = "@") {
    int numarg;
    StrBuf *key = walk(0, 0, name, &numarg, 0);
    str_cat(key, mark);
    hstore(symtab, key->text, str_make("1"));
    str_free(key);
}

// Scalars: name + "<" when some assignment gives it text (a field, a string
// constant, a string function's result), name + "#" when some other one
// may give it a computed number. One that only ever holds text keeps it
// as it was read however it is used.
void S_holds(int var, const char *mark) {
    if (var && node_type(var) == OVAR && node_kids(var) == 1)
        S_arrayname(kid(var, 1), mark);
}

// Whether the node's value is always a string, never numeric text: a string
// constant, a concatenation, substr or sprintf, in parentheses or not, or
// such a value assigned.
bool string_valued(int node) {
    while (node && (node_type(node) == OPAREN || node_type(node) == OCPAREN))
        node = kid(node, 1);
    switch (node ? node_type(node) : 0) {
    case OSTR:
    case OCONCAT:
    case OSUBSTR:
    case OSPRINTF:
        return true;
    case OASSIGN:
        // An assignment's value is the value it assigns.
        return !ops[kid(node, 1) + 1].cval[1] && string_valued(kid(node, 3));
    case OUSERFUN:
        return node_kind(node) == KIND_STR; // a function giving strings alone
    default:
        return false;
    }
}

// Scalars again: name + "\"" when some assignment gives it a string value,
// name + "%" when something else may set it (another expression, input, a
// step, a loop over keys, a call's argument), and also name + "&" when that
// is not a plain assignment. One with only the first holds a string whenever
// it is set, which compares as a string; one set only by plain assignments
// keeps the kind of its last one at run time.
void S_sets(int var, int value) {
    S_holds(var, value && string_valued(value) ? "\"" : "%");
}

// Every parameter of a function: its arguments may be anything.
void S_params(int list) {
    if (!list)
        return;
    if (node_type(list) == OCOMMA) {
        S_params(kid(list, 1));
        S_params(kid(list, 3));
    } else {
        S_holds(list, "%");
        S_holds(list, "&");
    }
}

bool S_textnode(int node) {
    while (node && (node_type(node) == OPAREN || node_type(node) == OCPAREN))
        node = kid(node, 1);
    switch (node ? node_type(node) : 0) {
    case OFLD:
    case OVFLD:
    case OSTR:
    case OCONCAT:
    case OSUBSTR:
    case OSPRINTF:
        return true;
    case OVAR: {
        if (node_kids(node) != 1)
            return false;
        int numarg;
        StrBuf *name = walk(0, 0, kid(node, 1), &numarg, 0);
        bool record = strcmp(name->text, "0") == 0;
        str_free(name);
        return record;
    }
    default:
        return false;
    }
}

int prewalk(int numit, int level, int node, int *numericptr) {
    if (!node) {
        *numericptr = 0;
        return 0;
    }
    int type = node_type(node);
    int len = node_kids(node);
    int numarg = 0;
    int numeric = 0;
    auto K = [node](int i) { return kid(node, i); };

    switch (type) {
    case OPROG:
        prewalk(0, level, K(1), &numarg);
        if (K(2))
            prewalk(0, level, K(2), &numarg);
        prewalk(0, level + 1, K(3), &numarg);
        if (K(4))
            prewalk(0, level, K(4), &numarg);
        break;
    case OHUNKS:
        prewalk(0, level, K(1), &numarg);
        prewalk(0, level, K(2), &numarg);
        prewalk(0, level, K(3), &numarg);
        break;
    case ORANGE:
        prewalk(1, level, K(1), &numarg);
        prewalk(1, level, K(2), &numarg);
        break;
    case OHUNK:
        prewalk(0, level, K(1), &numarg);
        if (len == 2)
            prewalk(0, K(1) ? level + 1 : level, K(2), &numarg);
        break;
    case OCPAREN:
    case ORPAREN:
    case OMPAREN:
    case OPAREN:
        prewalk(0, level, K(1), &numeric);
        break;
    case OCANDAND:
    case OCOROR:
        prewalk(0, level, K(1), &numarg);
        prewalk(0, level, K(2), &numarg);
        prewalk(0, level, K(3), &numarg);
        numeric = 1;
        break;
    case OCNOT:
        prewalk(0, level, K(1), &numarg);
        numeric = 1;
        break;
    case ORELOP:
    case OMATCHOP:
        prewalk(0, level, K(2), &numarg);
        prewalk(0, level, K(1), &numarg);
        prewalk(0, level, K(3), &numarg);
        numeric = 1;
        break;
    case OCONCAT:
        prewalk(0, level, K(1), &numarg);
        prewalk(0, level, K(2), &numarg);
        break;
    case OASSIGN: {
        prewalk(0, level, K(2), &numarg);
        prewalk(0, level, K(1), &numarg);
        prewalk(0, level, K(3), &numeric);
        S_holds(K(2), strlen(ops[K(1) + 1].cval) == 1 && S_textnode(K(3)) ? "<" : "#");
        S_sets(K(2), strlen(ops[K(1) + 1].cval) == 1 ? K(3) : 0);
        if (strlen(ops[K(1) + 1].cval) != 1)
            S_holds(K(2), "&");
        if (numeric == 1 || strlen(ops[K(1) + 1].cval) >= 2) {
            numericize(K(2));
            if (!numeric)
                numericize(K(3));
        }
        break;
    }
    case OADD:
    case OSUBTRACT:
    case OMULT:
    case ODIV:
    case OMOD:
    case OPOW:
        prewalk(1, level, K(1), &numarg);
        prewalk(1, level, K(2), &numarg);
        numeric = 1;
        break;
    case OPOSTINCR:
    case OPOSTDECR:
    case OPREINCR:
    case OPREDECR:
    case OUMINUS:
    case OUPLUS:
        if (type != OUMINUS && type != OUPLUS) {
            S_holds(K(1), "#");
            S_holds(K(1), "%");
            S_holds(K(1), "&");
        }
        prewalk(1, level, K(1), &numarg);
        numeric = 1;
        break;
    case OSPRINTF:
        prewalk(0, level, K(1), &numarg);
        break;
    case OSUBSTR:
        prewalk(0, level, K(1), &numarg);
        prewalk(1, level, K(2), &numarg);
        if (len == 3)
            prewalk(1, level, K(3), &numarg);
        break;
    case OSPLIT:
        S_arrayname(K(2));
        prewalk(0, level, K(2), &numarg);
        if (len == 3)
            prewalk(0, level, K(3), &numarg);
        prewalk(0, level, K(1), &numarg);
        numeric = 1;
        break;
    case OINDEX:
    case OMATCH:
        prewalk(0, level, K(1), &numarg);
        prewalk(0, level, K(2), &numarg);
        numeric = 1;
        break;
    case ONUM:
        prewalk(0, level, K(1), &numarg);
        numeric = 1;
        break;
    case OSTR:
    case OFLD:
    case OVFLD:
    case OREGEX:
    case OCLOSE:
        if (len)
            prewalk(0, level, K(1), &numarg);
        break;
    case OVAR:
    case ODELETE:
    case ODEFINED:
    case OSTAR:
        if (len == 2 || type == ODELETE)
            S_arrayname(K(1));
        if ((type == ODEFINED && len == 2) || type == OSTAR)
            S_arrayname(K(1), "?");
        prewalk(0, level, K(1), &numarg);
        if (len == 2)
            prewalk(0, level, K(2), &numarg);
        else if (numit)
            numericize(node);
        break;
    case OCOMMA:
    case OFOR:
    case OIF:
    case OWHILE:
    case OSTATES:
        for (int i = 1; i <= len; i++)
            prewalk(0, level, K(i), &numarg);
        break;
    case OSTATE:
        prewalk(0, level, K(1), &numarg);
        if (len == 2)
            prewalk(0, level, K(2), &numarg);
        break;
    case OPRINT:
    case OPRINTF:
        if (len == 3) {
            prewalk(0, level, K(3), &numarg);
            prewalk(0, level, K(2), &numarg);
        }
        // Printing a variable says nothing of its type: print formats a
        // number by OFMT and must leave a string as it is.
        prewalk(0, level, K(1), &numarg);
        break;
    case OEXIT:
        if (len)
            prewalk(1, level, K(1), &numarg);
        break;
    case OFORIN:
        if (K(1) && node_type(K(1)) == ODEFINED && node_kids(K(1)) == 2) {
            S_holds(kid(K(1), 2), "<"); // a key is text
            S_holds(kid(K(1), 2), "%");
            S_holds(kid(K(1), 2), "&");
        }
        prewalk(0, level, K(2), &numarg);
        prewalk(0, level, K(1), &numarg);
        break;
    case OBLOCK:
        if (len == 2) {
            prewalk(0, level, K(2), &numarg);
            prewalk(0, level + 1, K(1), &numarg);
        } else if (len == 3) {
            prewalk(0, level + 1, K(1), &numarg);
        }
        break;
    case OLOG:
    case OEXP:
    case OSQRT:
    case OINT:
    case OATAN2:
    case OSIN:
    case OCOS:
    case OSRAND:
        if (len)
            prewalk(1, level, K(1), &numarg);
        numeric = 1;
        break;
    case OLENGTH:
    case OSYSTEM:
        if (type == OLENGTH && len && K(1) && node_type(K(1)) == OVAR && node_kids(K(1)) == 1)
            S_arrayname(kid(K(1), 1), "?");
        if (len)
            prewalk(0, level, K(1), &numarg);
        numeric = 1;
        break;
    case OSUB:
    case OGSUB:
        if (len >= 3)
            prewalk(0, level, K(3), &numarg);
        if (K(2) && node_kids(K(2)))
            prewalk(0, level, kid(K(2), 1), &numarg);
        prewalk(0, level, K(1), &numarg);
        numeric = 1;
        break;
    case OUSERFUN: {
        StrBuf *name = walk(0, level, K(1), &numarg, 0);
        fixrargs(name->text, K(2), 0);
        prewalk(0, level, K(2), &numarg);
        str_cat(name, "(");
        StrBuf *v = hfetch(symtab, name->text);
        numeric = v ? atoi(str_2ptr(v)) : 0;
        str_free(name);
        break;
    }
    case OUSERDEF: {
        subretnum = 0;
        StrBuf *name = walk(0, level - 1, K(1), &numarg, 0);
        S_params(K(2));
        prewalk(0, level, K(2), &numarg);
        prewalk(0, level, K(4), &numarg);
        prewalk(0, level, K(5), &numarg);
        str_cat(name, "(");
        hstore(symtab, name->text, str_make(subretnum ? "1" : ""));
        str_free(name);
        break;
    }
    case ORETURN:
        if (len) {
            prewalk(0, level, K(1), &numarg);
            if (numarg == 1)
                subretnum = 1;
        }
        break;
    case OGETLINE:
        // getline VAR and getline VAR < FILE: a record from the input.
        if (len == 1 || (len >= 2 && K(1))) {
            S_holds(K(1), "%");
            S_holds(K(1), "&");
        }
        break;
    case OSTRING:
    case ONEWLINE:
    case OSNEWLINE:
    case OSEMICOLON:
    case OCOMMENT:
    case OSCOMMENT:
    case OBREAK:
    case ONEXT:
    case OCONTINUE:
    case ORAND:
        break;
    default:
        if (len >= 6)
            Myfatal("Garbage length in prewalk");
        for (int i = 1; i <= len; i++)
            prewalk(0, level, K(i), &numarg);
        break;
    }
    *numericptr = numeric;
    return 1;
}

} // extern "C"
