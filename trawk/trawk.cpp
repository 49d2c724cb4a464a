// The trawk driver: options, the four stages and the output.
#include "trawk.h"

#include <cstdlib>
#include <cstring>

// Prepares the line and token buffers, turns the leading switches into shared flags that the
// translation stages read, and points rsfp at the script or standard input. All of this has to
// precede translate(), which takes no arguments; its result is then printed and freed.
int main(int argc, char **argv) {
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
        // -12 sets maxfld to 12 and absmaxfld to 1, which keeps S_prog from switching to the array
        // @Fld.
        if (arg[1] >= '0' && arg[1] <= '9') {
            maxfld = atoi(arg + 1);
            absmaxfld = 1;
        } else if (arg[1] == 'F') {
            // The cast keeps bytes above 127 positive; a bare -F gives 0, the same as no switch.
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

    StrBuf *out = translate();
    putlines(out);
    str_free(out);

    if (checkers) {
        fprintf(stderr, "Please check my work on the %d line%s I've marked with \"#???\".\n",
                checkers, checkers == 1 ? "" : "s");
        fprintf(stderr, "The operation I've selected may be wrong for the operand types.\n");
    }
    return 0;
}
