// Records of $/ through the line reader:
//   sv_gets_lines FILE [SEP]   reads FILE record by record into one value and
//                              prints the record count and the bytes read
// SEP "" is paragraph mode, "undef" the whole file; without it, lines.
#include <stdio.h>
#include <string.h>

#include "zorv/zorv.h"

namespace {

COP S_cop; // a statement of the running program, so that $/ is read

void S_setup() {
    ZV_start_env.je_ret = -1;
    ZV_start_env.je_mustcatch = true;
    ZV_top_env = &ZV_start_env;
    ZV_curcop = &S_cop;
    SvREFCNT(&ZV_sv_undef) = SV_IMMORTAL_REFCNT;
    SvFLAGS(&ZV_sv_undef) = SVf_READONLY;
    Zorv_init_stacks();
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: sv_gets_lines FILE [SEP]\n");
        return 2;
    }
    S_setup();
    if (argc < 3)
        ZV_rs = Zorv_newSVpvn("\n", 1);
    else if (strcmp(argv[2], "undef") == 0)
        ZV_rs = Zorv_newSV(0);
    else
        ZV_rs = Zorv_newSVpvn(argv[2], strlen(argv[2]));
    ZorvIO *f = ZorvIO_open(argv[1], "r");
    if (!f)
        return 1;
    SV *sv = Zorv_newSV(0);
    long records = 0;
    unsigned long bytes = 0;
    while (Zorv_sv_gets(sv, f, 0)) {
        records++;
        bytes += SvCUR(sv);
    }
    Zorv_ZorvIO_close(f);
    printf("%ld records %lu bytes\n", records, bytes);
    ZorvIO_destruct();
    ZorvIO_cleanup();
    ZorvIO_teardown();
    return 0;
}
