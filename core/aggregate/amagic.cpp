// The magic callbacks of overloading: the 'c' record of a class's overload table
// and the 'A' / 'a' magic of %OVERLOAD, whose changes make every table stale.
#include "zorv/zorv.h"

extern "C" {

int Zorv_magic_freeovrld(SV *sv, MAGIC *mg) {
    (void)sv;
    overload_table *t = (overload_table *)mg->mg_ptr;
    if (t && (t->flags & OVLtab_HAS_METHODS)) {
        for (int i = 1; i < AMG_COUNT; i++) {
            SV *e = (SV *)t->entries[i];
            t->entries[i] = nullptr;
            SvREFCNT_dec(e);
        }
    }
    return 0;
}

int Zorv_magic_setamagic(SV *sv, MAGIC *mg) {
    (void)sv;
    (void)mg;
    ZV_amagic_generation++;
    return 0;
}

} // extern "C"
