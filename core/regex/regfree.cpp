// Releasing compiled patterns and making the lightweight copies that share a
// parent's program.
#include <string.h>

#include <initializer_list>

#include "regtrie.h"

namespace {

// Takes compiled patterns apart and makes copies that borrow a parent's program instead of
// compiling it again. A copy holds one counted reference to its parent, its own offsets and its
// own counts on the substring table, while the program and the names hash stay with the parent.
// Zorv_pregfree2 therefore splits on parent_rx: a copy gives back that reference, and an owner
// calls its engine's free entry and drops the names hash. Zorv_regfree_internal releases the
// program and its data slots, some of which carry a count because several holders can share them.
void S_drop_substrs(struct reg_substrs *t) {
    for (reg_substr_entry *e : {&t->substr_anchored, &t->substr_float}) {
        SvREFCNT_dec(e->byte_substr);
        SvREFCNT_dec(e->utf8_substr);
    }
}

} // namespace

extern "C" {

void Zorv_pregfree(REGEXP *rx) {
    SvREFCNT_dec((SV *)rx);
}

void Zorv_pregfree2(REGEXP *rx) {
    regexp *r = ReANY(rx);
    // A copy received names_hash and the engine's pointers by memcpy, uncounted, so releasing them
    // here too would take them from the parent.
    if (r->parent_rx) {
        SvREFCNT_dec((SV *)r->parent_rx);
    } else {
        if (r->engine_table)
            r->engine_table->free(rx);
        SvREFCNT_dec((SV *)r->names_hash);
    }
    r->parent_rx = nullptr;
    r->names_hash = nullptr;
    if (r->substr_table) {
        S_drop_substrs(r->substr_table);
        Zorv_safesysfree(r->substr_table);
        r->substr_table = nullptr;
    }
    // subbeg belongs to this regexp only while RXf_COPY_DONE is set; without the flag it must not
    // be freed here.
    if (r->extflags & RXf_COPY_DONE) {
        Zorv_safesysfree(r->subbeg);
        r->subbeg = nullptr;
        r->extflags &= ~RXf_COPY_DONE;
    }
    Zorv_safesysfree(r->offs);
    r->offs = nullptr;
}

REGEXP *Zorv_reg_temp_copy(REGEXP *dsv, REGEXP *rx) {
    if (!dsv)
        dsv = (REGEXP *)Zorv_newSV_type(SVt_REGEXP);
    // This is the count behind d->parent_rx: it keeps the shared string and program alive until
    // Zorv_pregfree2 drops it.
    SvREFCNT_inc((SV *)rx);
    SvPVX(dsv) = SvPVX(rx);
    SvFLAGS(dsv) |= SvFLAGS(rx) & (SVf_POK | SVp_POK | SVf_UTF8);
    regexp *d = ReANY(dsv);
    const regexp *r = ReANY(rx);
    // Fields before xpv_cur stay as dsv had them. Pointers after it come over uncounted, so the
    // lines below replace those the copy must not share.
    memcpy((char *)d + offsetof(regexp, xpv_cur), (const char *)r + offsetof(regexp, xpv_cur),
           sizeof(regexp) - offsetof(regexp, xpv_cur));
    // Zero length marks the string buffer as borrowed: SvPVX points at the parent's.
    d->xpv_len = 0;
    d->xmg_stash = nullptr;
    d->xmg_magic = nullptr;
    // One pair more than there are groups, for the whole match: 2 groups need 3 pairs.
    const size_t pairs = (size_t)r->group_count + 1;
    if (pairs > SIZE_MAX / sizeof(regexp_paren_pair))
        Zorv_croak("panic: memory wrap");
    d->offs = (regexp_paren_pair *)Zorv_safesysmalloc(pairs * sizeof(regexp_paren_pair));
    if (r->offs)
        memcpy(d->offs, r->offs, pairs * sizeof(regexp_paren_pair));
    else
        memset(d->offs, 0xff, pairs * sizeof(regexp_paren_pair));
    if (r->substr_table) {
        d->substr_table = (struct reg_substrs *)Zorv_safesysmalloc(sizeof(struct reg_substrs));
        // This duplicates pointers only; the loop then takes the counts that S_drop_substrs gives
        // back. substr_check is counted in neither place, so the two stay balanced.
        memcpy(d->substr_table, r->substr_table, sizeof(struct reg_substrs));
        struct reg_substrs *t = d->substr_table;
        for (reg_substr_entry *e : {&t->substr_anchored, &t->substr_float}) {
            SvREFCNT_inc(e->byte_substr);
            SvREFCNT_inc(e->utf8_substr);
        }
    }
    // The parent's saved subject may be freed by its next match: the copy reads
    // no text until a match of its own gives it one.
    d->subbeg = nullptr;
    d->sublen = 0;
    // The memcpy brought the parent's flag along, but the copy owns no saved subject yet.
    d->extflags &= ~RXf_COPY_DONE;
    d->parent_rx = rx;
    return dsv;
}

// The result is borrowed, with no count taken for the caller. It is null without a table, or when
// the check substring has neither form.
SV *Zorv_re_intuit_string(REGEXP *rx) {
    const struct reg_substrs *t = ReANY(rx)->substr_table;
    if (!t)
        return nullptr;
    return t->substr_check.byte_substr ? t->substr_check.byte_substr
                                       : t->substr_check.utf8_substr;
}

// The engine's own part: the program and its side table, last slot first, so that
// a code block's pad (slot "p") is known when its op tree (slot "o") is freed.
void Zorv_regfree_internal(REGEXP *rx) {
    reg_program *prog = REG_PROGRAM(rx);
    if (!prog)
        return;
    ReANY(rx)->engine_private = nullptr;
    if (reg_data *d = prog->data) {
        PAD *code_pad = nullptr;
        // Testing before the decrement keeps the unsigned index in range: a count of 3 visits 2,
        // 1, 0, and a count of 0 visits nothing.
        for (U32 n = d->count; n-- > 0;) {
            switch (d->what[n]) {
            case 's':
            case 'S':
            case 'u':
                SvREFCNT_dec((SV *)d->data[n]);
                break;
            case 'f':
                Zorv_safesysfree(d->data[n]);
                break;
            case 'p':
                code_pad = (PAD *)d->data[n];
                break;
            case 'o': {
                // code_pad is cleared after each "o" slot, so every op tree needs a "p" slot of
                // its own at a higher index.
                if (!code_pad)
                    Zorv_croak("panic: pregfree comppad");
                OP *root = (OP *)d->data[n];
                // The root's op_targ serves as the tree's reference count: going from 2 to 1
                // leaves the tree to its other holder, from 1 to 0 frees it.
                if (root && --root->op_targ == 0) {
                    PAD *const old_pad = ZV_comppad;
                    SV **const old_curpad = ZV_curpad;
                    if (SvTYPE((SV *)code_pad) == SVt_PVAV) {
                        ZV_comppad = code_pad;
                        ZV_curpad = AvARRAY(code_pad);
                    } else {
                        ZV_comppad = nullptr;
                        ZV_curpad = nullptr;
                    }
                    Zorv_op_free(root);
                    ZV_comppad = old_pad;
                    ZV_curpad = old_curpad;
                }
                // The pad goes after the tree, which is freed with it as the current pad. Its
                // count is dropped even when the tree lives on.
                SvREFCNT_dec((SV *)code_pad);
                code_pad = nullptr;
                break;
            }
            case 'n':
                break;
            case 'T': {
                reg_ac_data *const aho = (reg_ac_data *)d->data[n];
                if (aho && --aho->refcount == 0) {
                    Zorv_safesysfree(aho->states);
                    Zorv_safesysfree(aho->fail);
                    Zorv_safesysfree(aho);
                    Zorv_safesysfree(prog->start_class); // the scanner's copy of the trie node
                    prog->start_class = nullptr;
                }
                break;
            }
            case 't': {
                reg_trie_data *const trie = (reg_trie_data *)d->data[n];
                if (trie && --trie->refcount == 0) {
                    Zorv_safesysfree(trie->charmap);
                    Zorv_safesysfree(trie->states);
                    Zorv_safesysfree(trie->trans);
                    Zorv_safesysfree(trie->bitmap);
                    Zorv_safesysfree(trie->wordlen);
                    Zorv_safesysfree(trie->jump);
                    Zorv_safesysfree(trie->nextword);
                    Zorv_safesysfree(trie);
                }
                break;
            }
            default:
                Zorv_croak("panic: regfree data code '%c'", d->what[n]);
            }
        }
        Zorv_safesysfree(d->what);
        Zorv_safesysfree(d);
    }
    Zorv_safesysfree(prog); // its start class lives in an "f" or "T" slot
}

void Zorv_regdump(const REGEXP *) {}

void Zorv_regprop(const REGEXP *, SV *, const void *) {}

} // extern "C"
