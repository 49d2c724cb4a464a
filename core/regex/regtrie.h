// The trie of a literal alternation and its Aho-Corasick failure table: built by
// the optimiser, walked by the matcher and the start-class scanner, released with
// the pattern.
#ifndef ZORV_REGTRIE_H
#define ZORV_REGTRIE_H

#include "zorv/regnodes.h"
#include "zorv/zorv.h"

/* A state: the first word that ends here, and where its row of transitions starts. */
struct reg_trie_state {
    U16 wordnum;
    U32 base;
};

/* One transition: the target state (0 none) and the state that owns the entry. */
struct reg_trie_trans {
    U32 next;
    U32 check;
};

/* The record of a "t" slot; the wide-character map is the "u" slot after it. */
struct reg_trie_data {
    U32 refcount;
    U32 lasttrans;
    U16 *charmap; /* 256 ids; 0: the byte is in no word */
    reg_trie_state *states;
    reg_trie_trans *trans;
    U8 *bitmap; /* the bytes a match can start with, or null */
    U32 *wordlen;
    U16 *jump;     /* per word: units from the trie node to its continuation */
    U16 *nextword; /* the next word of the same text */
    U16 uniquecharcount;
    U32 startstate;
    STRLEN minlen;
    STRLEN maxlen;
    U32 statecount;
    U32 wordcount;
};

/* The record of a "T" slot: failure states for the scanner, and a copy of the
 * states whose words include those of their failure states. */
struct reg_ac_data {
    U32 refcount;
    U32 trie;
    U32 *fail;
    reg_trie_state *states;
};

/* The bit of byte c in a 32-byte start bitmap. */
inline bool trie_bitmap_test(const U8 *bitmap, U8 c) {
    return (bitmap[c >> 3] >> (c & 7)) & 1;
}
inline void trie_bitmap_set(U8 *bitmap, U8 c) {
    bitmap[c >> 3] |= (U8)(1u << (c & 7));
}

/* The target of the transition on character id k (1-based) from state s, or 0. */
inline U32 trie_transition(const reg_trie_data *trie, const reg_trie_state *states, U32 s, U32 k) {
    const U32 base = states[s].base;
    const U32 ucc = trie->uniquecharcount;
    if (!k || base + k <= ucc)
        return 0;
    const U32 ix = base + k - 1 - ucc;
    if (ix >= trie->lasttrans || trie->trans[ix].check != s)
        return 0;
    return trie->trans[ix].next;
}

/* The bitmap a TRIEC or AHOCORASICKC node carries after its node_arg. */
inline const U8 *trie_node_bitmap(const regnode *node) {
    return (const U8 *)(node + 2);
}

/* The wide-character map key of code point c: its machine representation. */
inline SV **trie_wide_slot(HV *map, UV c, bool create) {
    return (SV **)Zorv_hv_common_key_len(
        map, (const char *)&c, (I32)sizeof c,
        create ? HV_ACTION_SLOT | HV_ACTION_LVALUE : HV_ACTION_SLOT, nullptr, 0);
}

#endif
