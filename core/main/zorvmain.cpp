// The zorv program.
#include <stdio.h>

#include "zorv/zorv.h"

int main(int argc, char **argv) {
    (void)argv;
    if (argc < 2) {
        puts("zorv 5.12.3: the Zorv language interpreter (programs cannot run yet)");
        return 0;
    }
    fputs("zorv: running programs is not available yet\n", stderr);
    return 2;
}
