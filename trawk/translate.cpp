// The four stages from program text to the translated program, shared by the
// trawk program and the fuzz harness, which runs them many times in one process.
#include "trawk.h"

extern "C" {

int root, begins, ends, in_begin;
int need_entire, do_chop, do_split, split_to_array, do_opens, do_fancy_opens;
int saw_OFS, saw_ORS, saw_RS, saw_FS, saw_NR, saw_line_op, lval_field;
int maxfld, absmaxfld, const_FS, fswitch, old_awk;
char *namelist;
NameTable *symtab, *curarghash;

} // extern "C"

StrBuf *translate() {
    symtab = hnew();
    curarghash = hnew();

    if (yyparse())
        Myfatal("Translation aborted due to syntax errors.\n");

    int numarg;
    prewalk(0, 0, root, &numarg);
    analyse_kinds(root);
    StrBuf *program = walk(0, 0, root, &numarg, 0);

    StrBuf *out = str_make("#!/usr/local/bin/zorv\n"
                           "eval 'exec /usr/local/bin/zorv -S $0 ${1+\"$@\"}'\n"
                           "    if $running_under_some_shell;\n"
                           "\t\t\t# this emulates #! processing on NIH machines.\n"
                           "\t\t\t# (remove #! line above if indigestible)\n\n");
    // NAME=value arguments are assigned when the input reaches them, after
    // BEGIN (sub Args).
    if (reads_args)
        str_cat(out, "$Assigns = 1;\t\t# process any FOO=bar switches\n\n");
    if (do_opens) {
        str_scat(out, opens);
        str_cat(out, "\n");
    }
    str_scat(out, program);
    str_free(program);

    fixup(out);
    return out;
}

namespace {

void S_free_table(NameTable *tb) {
    if (!tb)
        return;
    for (int i = 0; i <= tb->mask; i++) {
        for (NameEntry *e = tb->array[i], *next; e; e = next) {
            next = e->next;
            safefree(e->key);
            if (e->value)
                str_free(e->value);
            safefree(e);
        }
    }
    safefree(tb->array);
    safefree(tb);
}

} // namespace

void translate_reset() {
    // What one translation kept, freed for the next in the same process.
    S_free_table(symtab);
    S_free_table(curarghash);
    symtab = curarghash = nullptr;
    for (int i = 1; nameary && i <= arymax; i++) // entry 0 is never set
        safefree(nameary[i]);
    safefree(nameary);
    if (opens)
        str_free(opens);
    if (subs)
        str_free(subs);
    root = begins = ends = 0;
    in_begin = 0;
    need_entire = do_chop = do_split = split_to_array = do_opens = do_fancy_opens = 0;
    saw_OFS = saw_ORS = saw_RS = saw_FS = saw_NR = saw_line_op = lval_field = 0;
    maxfld = absmaxfld = const_FS = fswitch = old_awk = 0;
    namelist = nullptr;
    subretnum = realexit = exitval = saw_getline = saw_fh = saw_FNR = saw_argv0 = arymax = reads_args = 0;
    nameary = nullptr;
    opens = subs = nullptr;
    checkers = 0;
    nodes_reset();
    lex_reset();
}
