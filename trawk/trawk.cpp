// The trawk driver: options, the four stages and the output.
#include "trawk.h"

#include <cstdlib>
#include <cstring>

extern "C" {

int root, begins, ends, in_begin = 1;
int need_entire, do_chop, do_split, split_to_array, do_opens, do_fancy_opens;
int saw_OFS, saw_ORS, saw_RS, saw_FS, saw_line_op, lval_field;
int maxfld, absmaxfld, const_FS, fswitch, old_awk;
char *namelist;
NameTable *symtab, *curarghash;
const char *myname;

} // extern "C"

int main(int argc, char **argv) {
    myname = argv[0];
    linestr = str_new(80);
    tokenbuf_need(2048);

    argc--;
    argv++;
    while (argc > 0 && argv[0][0] == '-') {
        const char *arg = argv[0];
        if (arg[1] == '\0')
            break; // "-": the program comes from standard input
        if (strcmp(arg, "--") == 0) {
            argc--;
            argv++;
            break;
        }
        if (arg[1] >= '0' && arg[1] <= '9') {
            maxfld = atoi(arg + 1);
            absmaxfld = 1;
        } else if (arg[1] == 'F') {
            fswitch = static_cast<unsigned char>(arg[2]);
        } else if (arg[1] == 'n') {
            namelist = savestr(arg + 2);
        } else if (strcmp(arg, "-o") == 0) {
            old_awk = 1;
        } else {
            fprintf(stderr, "Unrecognized switch: %s\n", arg);
            exit(1);
        }
        argc--;
        argv++;
    }
    if (argc > 0 && strcmp(argv[0], "-") != 0) {
        filename = savestr(argv[0]);
        rsfp = fopen(filename, "r");
        if (!rsfp)
            Myfatal("Awk script \"%s\" doesn't seem to exist.\n", filename);
    } else {
        filename = "-";
        rsfp = stdin;
    }

    symtab = hnew();
    curarghash = hnew();

    if (yyparse())
        Myfatal("Translation aborted due to syntax errors.\n");

    int numarg;
    prewalk(0, 0, root, &numarg);
    StrBuf *program = walk(0, 0, root, &numarg, 0);

    StrBuf *out = str_make("#!/usr/local/bin/zorv\n"
                           "eval 'exec /usr/local/bin/zorv -S $0 ${1+\"$@\"}'\n"
                           "    if $running_under_some_shell;\n"
                           "\t\t\t# this emulates #! processing on NIH machines.\n"
                           "\t\t\t# (remove #! line above if indigestible)\n\n");
    // Leading NAME=value arguments are assigned as plain strings.
    str_cat(out, "${$1} = $2 while $ARGV[0] =~ /^([A-Za-z_0-9]+)=(.*)/ && shift;\n");
    str_cat(out, "\t\t\t# process any FOO=bar switches\n\n");
    if (do_opens) {
        str_scat(out, opens);
        str_cat(out, "\n");
    }
    str_scat(out, program);
    str_free(program);

    fixup(out);
    putlines(out);
    str_free(out);

    if (checkers) {
        fprintf(stderr, "Please check my work on the %d line%s I've marked with \"#???\".\n",
                checkers, checkers == 1 ? "" : "s");
        fprintf(stderr, "The operation I've selected may be wrong for the operand types.\n");
    }
    return 0;
}
