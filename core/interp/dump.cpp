// The value dumper: a multi-line description of any value, its magic, and the
// whole-program dumps that walk the symbol table.
#include <stdarg.h>
#include <string.h>

#include "interp/dump_internal.h"
#include "zorv/zorv.h"

extern "C" {
// Number of spaces per nesting level. Zorv_dump_vindent multiplies it by the level, and
// Zorv_do_sv_dump repeats that sum for the lines it builds by hand, so both must keep reading the
// same variable or the REFCNT and FLAGS lines drift out of column.
U16 ZV_dumpindent = 4;
}

namespace {

// Indexed directly by SvTYPE, so the order has to follow the type enum exactly. Zorv_do_sv_dump
// rejects types at or above SVt_LAST before it looks here.
const char *const S_svtypenames[SVt_LAST] = {
    "NULL",   "BIND", "IV",   "NV",   "PV",   "PVIV", "PVNV", "PVMG",
    "REGEXP", "PVGV", "PVLV", "PVAV", "PVHV", "PVCV", "PVFM", "PVIO",
};

struct S_magic_name {
    char type;
    const char *name;
};

// The first entry really is type '\0', so a zero type cannot mark the end of the table. The search
// in Zorv_do_magic_dump stops on a null name instead, and new entries must go before that last
// row.
const S_magic_name S_magic_names[] = {
    {'\0', "sv(\\0)"},
    {'#', "arylen(#)"},
    {'%', "rhash(%)"},
    {'.', "pos(.)"},
    {':', "symtab(:)"},
    {'<', "backref(<)"},
    {'@', "arylen_p(@)"},
    {'A', "overload(A)"},
    {'B', "bm(B)"},
    {'D', "regdata(D)"},
    {'E', "env(E)"},
    {'H', "hints(H)"},
    {'I', "isa(I)"},
    {'L', "dbfile(L)"},
    {'N', "shared(N)"},
    {'P', "tied(P)"},
    {'S', "sig(S)"},
    {'U', "uvar(U)"},
    {'a', "overload_elem(a)"},
    {'c', "overload_table(c)"},
    {'d', "regdatum(d)"},
    {'e', "envelem(e)"},
    {'f', "fm(f)"},
    {'g', "regex_global(g)"},
    {'h', "hintselem(h)"},
    {'i', "isaelem(i)"},
    {'k', "nkeys(k)"},
    {'l', "dbline(l)"},
    {'n', "shared_scalar(n)"},
    {'o', "collxfrm(o)"},
    {'p', "tiedelem(p)"},
    {'q', "tiedscalar(q)"},
    {'r', "qr(r)"},
    {'s', "sigelem(s)"},
    {'t', "taint(t)"},
    {'u', "uvar_elem(u)"},
    {'v', "vec(v)"},
    {'V', "vstring(V)"},
    {'w', "utf8(w)"},
    {'x', "substr(x)"},
    {'y', "defelem(y)"},
    {'~', "ext(~)"},
    {0, nullptr},
};

struct S_vtbl_name {
    const MGVTBL *vtbl;
    const char *name;
};

// Matched by address, not by content. A table that is not listed here is still dumped, but as a
// bare pointer instead of a ZV_vtbl_ name.
const S_vtbl_name S_vtbl_names[] = {
    {&ZV_vtbl_sv, "sv"},
    {&ZV_vtbl_env, "env"},
    {&ZV_vtbl_envelem, "envelem"},
    {&ZV_vtbl_sig, "sig"},
    {&ZV_vtbl_sigelem, "sigelem"},
    {&ZV_vtbl_pack, "pack"},
    {&ZV_vtbl_packelem, "packelem"},
    {&ZV_vtbl_dbline, "dbline"},
    {&ZV_vtbl_isa, "isa"},
    {&ZV_vtbl_arylen, "arylen"},
    {&ZV_vtbl_mglob, "mglob"},
    {&ZV_vtbl_nkeys, "nkeys"},
    {&ZV_vtbl_taint, "taint"},
    {&ZV_vtbl_substr, "substr"},
    {&ZV_vtbl_vec, "vec"},
    {&ZV_vtbl_pos, "pos"},
    {&ZV_vtbl_bm, "bm"},
    {&ZV_vtbl_fm, "fm"},
    {&ZV_vtbl_uvar, "uvar"},
    {&ZV_vtbl_defelem, "defelem"},
    {&ZV_vtbl_collxfrm, "collxfrm"},
    {&ZV_vtbl_amagic, "amagic"},
    {&ZV_vtbl_amagicelem, "amagicelem"},
    {&ZV_vtbl_backref, "backref"},
    {&ZV_vtbl_utf8, "utf8"},
    {&ZV_vtbl_arylen_p, "arylen_p"},
    {&ZV_vtbl_hintselem, "hintselem"},
    {&ZV_vtbl_hints, "hints"},
};

// Goes through the integer type UV and ends as unsigned long, the type that the %lx in the format
// strings expects from a variadic argument.
#define S_ADDR(p) ((unsigned long)(UV)(p))

// Both bits of 0xC000 are examined and only 0x8000 alone counts: flags of 0x8000 pass, 0xC000 and
// 0x4000 do not. The type test has to come with it, because the 0x8000 bit on a hash is reported
// as CLONEABLE in S_flag_words. Callers use the result to decide whether a PVGV or PVLV body holds
// glob fields or string and number fields.
bool S_is_gp_glob(const SV *sv) {
    return (SvTYPE(sv) == SVt_PVGV || SvTYPE(sv) == SVt_PVLV) && (SvFLAGS(sv) & 0xC000u) == 0x8000u;
}

// The numeric radix is always '.' in a dump, whatever the program's locale.
bool S_locale_numeric() {
    // While code is being compiled the hints in force are in ZV_hints; at run time they come from
    // the current cop. A true result tells the caller to switch to the standard numeric locale and
    // to switch back afterwards.
    return ZV_numeric_local &&
           ((ZV_curcop == &ZV_compiling ? ZV_hints : CopHINTS(ZV_curcop)) & HINT_LOCALE);
}

// Finds how far the string start has been moved forward from the start of its buffer. The byte
// just before pv holds the distance if it is nonzero: a byte of 12 means the buffer begins at pv -
// 12. A zero byte means the distance was too big for it and is stored as a full STRLEN in front of
// that byte. Call it only when SVf_OOK is set, since otherwise pv[-1] is not part of the string's
// data.
STRLEN S_ook_offset(const char *pv) {
    STRLEN delta = (U8)pv[-1];
    if (!delta)
        memcpy(&delta, pv - 1 - sizeof(STRLEN), sizeof(STRLEN));
    // The wide value was fetched with memcpy because its position follows the string start and so
    // need not be aligned for a STRLEN.
    return delta;
}

void S_cat(SV *d, const char *s) {
    Zorv_sv_catpvn_flags(d, s, strlen(s), 0);
}

// Appends the flag words to d, each with a trailing comma except UTF8, which comes last. The
// caller removes a leftover comma. Many bits change meaning with the type, so general words come
// first and the switch then reads the type-specific ones.
void S_flag_words(SV *d, SV *sv) {
    const U32 f = SvFLAGS(sv);
    const U32 t = SvTYPE(sv);
    // Pad names have words of their own further down (TYPED, OUR, STATE), so a pad-name PVMG skips
    // this whole group, and a pad-name PVNV skips just PADSTALE.
    if (!((f & SVpad_NAME) && t == SVt_PVMG)) {
        if ((f & SVs_PADSTALE) && !((f & SVpad_NAME) && t == SVt_PVNV))
            S_cat(d, "PADSTALE,");
        if (f & SVs_PADTMP)
            S_cat(d, "PADTMP,");
        if (f & SVs_PADMY)
            S_cat(d, "PADMY,");
    }
    static const struct {
        U32 bit;
        const char *word;
    } plain[] = {
        {SVs_TEMP, "TEMP,"}, {SVs_OBJECT, "OBJECT,"}, {SVs_GMG, "GMG,"}, {SVs_SMG, "SMG,"},
        {SVs_RMG, "RMG,"},   {SVf_IOK, "IOK,"},       {SVf_NOK, "NOK,"}, {SVf_POK, "POK,"},
    };
    for (const auto &w : plain)
        if (f & w.bit)
            S_cat(d, w.word);
    if (f & SVf_ROK) {
        S_cat(d, "ROK,");
        // The weak bit is examined only under ROK, so without a reference it produces no word.
        if (f & SVf_WEAKREF)
            S_cat(d, "WEAKREF,");
    }
    static const struct {
        U32 bit;
        const char *word;
    } more[] = {
        {SVf_OOK, "OOK,"},     {SVf_FAKE, "FAKE,"},        {SVf_READONLY, "READONLY,"},
        {SVf_BREAK, "BREAK,"}, {0x10000000u, "OVERLOAD,"}, {SVp_IOK, "pIOK,"},
        {SVp_NOK, "pNOK,"},    {SVp_POK, "pPOK,"},
    };
    for (const auto &w : more)
        if (f & w.bit)
            S_cat(d, w.word);
    // Hashes and real globs are left out here. On the remaining types the bit reads as
    // PCS_IMPORTED when the value is a reference and as SCREAM when it is not.
    if ((f & SVp_SCREAM) && t != SVt_PVHV) {
        if (!((f & 0xC000u) == 0x8000u && (t == SVt_PVGV || t == SVt_PVLV)))
            S_cat(d, (f & SVf_ROK) ? "PCS_IMPORTED," : "SCREAM,");
    }
    // Set by the types that go on to the shared EVALED and IsUV tests after the switch. Code,
    // formats, hashes and arrays leave it false, so those two words do not appear for them.
    bool dflt = false;
    switch (t) {
    case SVt_PVCV:
    case SVt_PVFM: {
        const U16 cf = CvFLAGS(sv);
        if (cf & CVf_ANON)
            S_cat(d, "ANON,");
        if (cf & CVf_UNIQUE)
            S_cat(d, "UNIQUE,");
        if (cf & CVf_CLONE)
            S_cat(d, "CLONE,");
        if (cf & CVf_CLONED)
            S_cat(d, "CLONED,");
        if (cf & CVf_CONST)
            S_cat(d, "CONST,");
        if (cf & CVf_NODEBUG)
            S_cat(d, "NODEBUG,");
        // COMPILED is the odd one in this group: it is read from the value's general flags in f,
        // while its neighbours come from the code flags in cf.
        if (f & SVpcv_COMPILED)
            S_cat(d, "COMPILED,");
        if (cf & CVf_LVALUE)
            S_cat(d, "LVALUE,");
        if (cf & CVf_METHOD)
            S_cat(d, "METHOD,");
        if (cf & CVf_WEAKOUTSIDE)
            S_cat(d, "WEAKOUTSIDE,");
        break;
    }
    case SVt_PVHV:
        if (f & SVphv_SHAREKEYS)
            S_cat(d, "SHAREKEYS,");
        if (f & SVphv_LAZYDEL)
            S_cat(d, "LAZYDEL,");
        if (f & SVphv_HASKFLAGS)
            S_cat(d, "HASKFLAGS,");
        if (f & SVphv_REHASH)
            S_cat(d, "REHASH,");
        if (f & 0x8000u)
            S_cat(d, "CLONEABLE,");
        break;
    case SVt_PVGV:
    case SVt_PVLV:
        if (S_is_gp_glob(sv)) {
            const U32 gf = GvFLAGS(sv);
            if (gf & GVf_INTRO)
                S_cat(d, "INTRO,");
            if (gf & GVf_MULTI)
                S_cat(d, "MULTI,");
            if (gf & GVf_ASSUMECV)
                S_cat(d, "ASSUMECV,");
            if (gf & GVf_IN_PAD)
                S_cat(d, "IN_PAD,");
            if (gf & GVf_IMPORTED) {
                S_cat(d, "IMPORT");
                // All import bits together give "IMPORTALL,". A partial set is listed in brackets,
                // so scalar and code alone give "IMPORT( SV CV ),". The comparison must be against
                // the whole mask, as a plain bit test would also succeed for a partial set.
                if ((gf & GVf_IMPORTED) == GVf_IMPORTED) {
                    S_cat(d, "ALL,");
                } else {
                    S_cat(d, "(");
                    if (gf & GVf_IMPORTED_SV)
                        S_cat(d, " SV");
                    if (gf & GVf_IMPORTED_AV)
                        S_cat(d, " AV");
                    if (gf & GVf_IMPORTED_HV)
                        S_cat(d, " HV");
                    if (gf & GVf_IMPORTED_CV)
                        S_cat(d, " CV");
                    S_cat(d, " ),");
                }
            }
        }
        if ((f & 0xC0000000u) == 0xC0000000u)
            S_cat(d, "TAIL,");
        if (f & SVf_TYPE_BIT)
            S_cat(d, "VALID,");
        dflt = true;
        break;
    case SVt_PVMG:
        // These masks have two bits and both must be present, hence the equality test. With only
        // 0x00020000 set, a plain & would be nonzero and wrongly report TYPED.
        if ((f & 0x40020000u) == 0x40020000u)
            S_cat(d, "TYPED,");
        if ((f & 0x40040000u) == 0x40040000u)
            S_cat(d, "OUR,");
        // A PVMG can carry STATE as well, so it continues into the PVNV test.
        [[fallthrough]];
    case SVt_PVNV:
        if ((f & 0x40010000u) == 0x40010000u)
            S_cat(d, "STATE,");
        dflt = true;
        break;
    case SVt_PVAV:
        break;
    default:
        dflt = true;
        break;
    }
    if (dflt) {
        if (f & SVf_TYPE_BIT)
            S_cat(d, "EVALED,");
        if ((f & SVf_IVisUV) && !(f & SVf_ROK))
            S_cat(d, "IsUV,");
    }
    // Written without a comma because nothing can follow it. A hash is excluded from this word.
    if (t != SVt_PVHV && (f & SVf_UTF8))
        S_cat(d, "UTF8");
}

// Prints the bucket statistics, the iterator state, the optional aux data and finally a limited
// number of elements. Those elements are reached through the hash's own iterator, so that last
// part changes the iterator's state.
void S_dump_hv_body(I32 level, ZorvIO *file, HV *hv, I32 nest, I32 maxnest, bool dumpops,
                    STRLEN pvlim) {
    // No newline yet: the chain histogram may continue this line. When there are no keys or no
    // array, the putc after the block ends it.
    Zorv_dump_indent(level, file, "  ARRAY = 0x%lx", S_ADDR(HvARRAY(hv)));
    const IV keys = HvUSEDKEYS(hv);
    if (HvARRAY(hv) && keys) {
        // freq[n] counts the buckets whose chain has n entries. Longer chains are clamped to 199
        // so that the index stays inside the array, and that slot is printed as "199+".
        U32 freq[200];
        memset(freq, 0, sizeof freq);
        int max = 0;
        // HvMAX is the highest bucket index, not the number of buckets, so the loop includes it.
        for (STRLEN i = 0; i <= HvMAX(hv); i++) {
            int count = 0;
            for (HE *h = HvARRAY(hv)[i]; h; h = h->hent_next)
                count++;
            if (count > 199)
                count = 199;
            if (count > max)
                max = count;
            freq[count]++;
        }
        ZorvIO_printf(file, "  (");
        bool first = true;
        // Empty slots are skipped. Five keys in eight buckets, with four buckets empty, three
        // holding one key and one holding two, print as (0:4, 1:3, 2:1).
        for (int i = 0; i <= max; i++) {
            if (freq[i]) {
                ZorvIO_printf(file, "%s%d%s:%d", first ? "" : ", ", i, i == 199 ? "+" : "",
                              (int)freq[i]);
                first = false;
            }
        }
        ZorvIO_putc(file, ')');
        // Sums the squared chain lengths, so long chains weigh more. For the (0:4, 1:3, 2:1)
        // example this is 3*1 + 1*4 = 7.
        double sum = 0;
        for (int i = max; i > 0; i--)
            sum += (double)(I32)(freq[i] * (U32)i * (U32)i);
        UV k = (UV)keys;
        double pow2 = 2;
        // Doubles pow2 once for each halving of k that leaves something, which ends at the
        // smallest power of two above the key count. For 5 keys k goes 2, 1, 0 and pow2 goes from
        // 2 to 8.
        while ((k >>= 1))
            pow2 += pow2;
        // The expected sum of squares if keys were spread at random over pow2 buckets. With 5 keys
        // it is 5 + 5*4/8 = 7.5; against a measured 7 the line shows 107.1%. Figures above 100
        // mean better than random, and lower ones mean keys are bunching.
        const double theoret = (double)keys + (double)keys * ((double)keys - 1) / pow2;
        ZorvIO_putc(file, '\n');
        Zorv_dump_indent(level, file, "  hash quality = %.1f%%", theoret / sum * 100);
    }
    ZorvIO_putc(file, '\n');
    Zorv_dump_indent(level, file, "  KEYS = %ld\n", (long)keys);
    Zorv_dump_indent(level, file, "  FILL = %ld\n", (long)HvFILL(hv));
    Zorv_dump_indent(level, file, "  MAX = %ld\n", (long)HvMAX(hv));
    Zorv_dump_indent(level, file, "  RITER = %ld\n", (long)HvRITER_get(hv));
    Zorv_dump_indent(level, file, "  EITER = 0x%lx\n", S_ADDR(HvEITER_get(hv)));
    if (SvMAGIC(hv)) {
        MAGIC *mg = Zorv_mg_find((SV *)hv, ':');
        if (mg && mg->mg_obj)
            Zorv_dump_indent(level, file, "  PMROOT = 0x%lx\n", S_ADDR(mg->mg_obj));
    }
    // The aux data is read only when the hash has both the OOK flag and an array; keep both tests
    // in front of HvAUX.
    if (SvOOK(hv) && HvARRAY(hv)) {
        struct hv_aux *aux = HvAUX(hv);
        if (aux->xhv_name)
            Zorv_dump_indent(level, file, "  NAME = \"%s\"\n", HEK_KEY(aux->xhv_name));
        if (aux->xhv_backreferences) {
            Zorv_dump_indent(level, file, "  BACKREFS = 0x%lx\n", S_ADDR(aux->xhv_backreferences));
            // Not guarded by nest < maxnest, so the backreference value gets its header even at
            // the limit. The nested call makes its own depth checks before going into elements.
            Zorv_do_sv_dump(level + 1, file, (SV *)aux->xhv_backreferences, nest + 1, maxnest,
                            dumpops, pvlim);
        }
        if (struct mro_meta *meta = aux->xhv_mro_meta) {
            const struct mro_alg *alg = meta->mro_which;
            // alg may be null. The precision is then 0 and the name an empty string, so the quotes
            // stay empty and the address prints as 0.
            Zorv_dump_indent(level, file, "  MRO_WHICH = \"%.*s\" (0x%lx)\n",
                             alg ? (int)alg->length : 0, alg ? alg->name : "", S_ADDR(alg));
            Zorv_dump_indent(level, file, "  CACHE_GEN = 0x%lx\n", (unsigned long)meta->cache_gen);
            Zorv_dump_indent(level, file, "  PKG_GEN = 0x%lx\n", (unsigned long)meta->pkg_gen);
            const struct {
                const char *label;
                SV *sv;
            } parts[] = {
                {"MRO_LINEAR_ALL", (SV *)meta->mro_linear_all},
                {"MRO_LINEAR_CURRENT", meta->mro_linear_current},
                {"MRO_NEXTMETHOD", (SV *)meta->mro_nextmethod},
                {"ISA", (SV *)meta->isa},
            };
            for (const auto &p : parts) {
                if (!p.sv)
                    continue;
                Zorv_dump_indent(level, file, "  %s = 0x%lx\n", p.label, S_ADDR(p.sv));
                Zorv_do_sv_dump(level + 1, file, p.sv, nest + 1, maxnest, dumpops, pvlim);
            }
        }
    }
    // Elements are listed only when no iteration is in progress, because the walk restarts the
    // hash's single iterator and would make a running loop lose its place.
    if (nest < maxnest && !HvEITER_get(hv)) {
        Zorv_hv_iterinit(hv);
        // The distance to the depth limit also caps the number of elements shown: with maxnest 4
        // and nest 1 at most three are listed. The loop tests the count before it fetches, so no
        // extra entry is pulled from the iterator.
        I32 count = maxnest - nest;
        HE *he;
        SV *d = Zorv_newSVpvn("", 0);
        while (count-- > 0 && (he = Zorv_hv_iternext_flags(hv, HV_ITER_WANT_PLACEHOLDERS))) {
            SV *keysv = Zorv_hv_iterkeysv(he);
            STRLEN len;
            const char *keypv = Zorv_sv_2pv_flags(keysv, &len, 0);
            Zorv_dump_indent(level + 1, file, "Elt %s ", Zorv_pv_display(d, keypv, len, 0, pvlim));
            if (SvUTF8(keysv))
                ZorvIO_printf(file, "[UTF8 \"%s\"] ", Zorv_sv_uni_display(d, keysv, 6 * len, 3));
            // An entry whose length is HEf_SVKEY keeps its key as a scalar, so it is ruled out
            // before the shared key is asked about rehashing.
            if (HeKEY_hek(he) && HeKLEN(he) != HEf_SVKEY && HEK_REHASH(HeKEY_hek(he)))
                ZorvIO_printf(file, "[REHASH] ");
            ZorvIO_printf(file, "HASH = 0x%lx\n", (unsigned long)(U32)HeHASH(he));
            Zorv_do_sv_dump(level + 1, file, Zorv_hv_iterval(hv, he), nest + 1, maxnest, dumpops,
                            pvlim);
        }
        Zorv_sv_free(d);
        // The cap can stop the walk halfway. Resetting again leaves no current entry behind, which
        // would otherwise make a later dump skip the elements.
        Zorv_hv_iterinit(hv);
    }
}

// Serves both subs and formats. is_cv picks the fields that differ: a sub has a prototype and a
// call depth, and a format has a line count in its integer slot.
void S_dump_cv_body(I32 level, ZorvIO *file, SV *sv, I32 nest, I32 maxnest, bool dumpops,
                    STRLEN pvlim) {
    CV *cv = (CV *)sv;
    const bool is_cv = SvTYPE(sv) == SVt_PVCV;
    // The prototype is the sub's own string value, printed by its length in SvCUR.
    if (is_cv && SvPOK(sv))
        Zorv_dump_indent(level, file, "  PROTOTYPE = \"%.*s\"\n", (int)SvCUR(sv), SvPVX_const(sv));
    Zorv_do_hv_dump(level, file, "  COMP_STASH", CvSTASH(cv));
    if (CvFLAGS(cv) & CVf_ISXSUB) {
        Zorv_dump_indent(level, file, "  XSUB = 0x%lx\n", S_ADDR((void *)CvXSUB(cv)));
        // A constant sub yields its scalar here, and the value itself is dumped. Any other XSUB
        // has its attached data shown as an integer.
        if (SV *c = Zorv_cv_const_sv(cv)) {
            Zorv_dump_indent(level, file, "  XSUBANY = 0x%lx (CONST SV)\n", S_ADDR(c));
            Zorv_do_sv_dump(level + 1, file, c, nest + 1, maxnest, dumpops, pvlim);
        } else {
            Zorv_dump_indent(level, file, "  XSUBANY = %ld\n",
                             (long)(I32)CvXSUBANY(cv).xcv_xsubany_iv);
        }
    } else {
        if (CvSTART(cv))
            Zorv_dump_indent(level, file, "  START = 0x%lx ===> %ld\n", S_ADDR(CvSTART(cv)),
                             (long)S_sequence_num(CvSTART(cv)));
        Zorv_dump_indent(level, file, "  ROOT = 0x%lx\n", S_ADDR(CvROOT(cv)));
        // The op tree can be large, so it is printed only when the caller set dumpops; the ROOT
        // address appears either way.
        if (CvROOT(cv) && dumpops)
            Zorv_do_op_dump(level + 1, file, CvROOT(cv));
    }
    Zorv_do_gvgv_dump(level, file, "  GVGV::GV", CvGV(cv));
    Zorv_dump_indent(level, file, "  FILE = \"%s\"\n", CvFILE(cv) ? CvFILE(cv) : "");
    if (is_cv)
        Zorv_dump_indent(level, file, "  DEPTH = %ld\n", (long)CvDEPTH(cv));
    Zorv_dump_indent(level, file, "  FLAGS = 0x%lx\n", (unsigned long)CvFLAGS(cv));
    Zorv_dump_indent(level, file, "  OUTSIDE_SEQ = %lu\n", (unsigned long)CvOUTSIDE_SEQ(cv));
    if (!is_cv)
        Zorv_dump_indent(level, file, "  LINES = %ld\n", (long)SvIVX(sv));
    Zorv_dump_indent(level, file, "  PADLIST = 0x%lx\n", S_ADDR(CvPADLIST(cv)));
    if (nest < maxnest)
        Zorv_do_dump_pad(level + 1, file, CvPADLIST(cv), 0);
    CV *outside = CvOUTSIDE(cv);
    // The order decides the label. Null has to be first since the later tests read through
    // outside, and the main program is tested before UNIQUE so that it shows as MAIN even if it
    // carries that flag as well.
    const char *oname = !outside                          ? "null"
                        : (CvFLAGS(outside) & CVf_ANON)   ? "ANON"
                        : outside == ZV_main_cv           ? "MAIN"
                        : (CvFLAGS(outside) & CVf_UNIQUE) ? "UNIQUE"
                        : CvGV(outside)                   ? GvNAME(CvGV(outside))
                                                          : "UNDEFINED";
    Zorv_dump_indent(level, file, "  OUTSIDE = 0x%lx (%s)\n", S_ADDR(outside), oname);
    // The enclosing sub is followed only for closure prototypes and their clones. For others the
    // address and label above are all that is printed.
    if (nest < maxnest && outside && (CvFLAGS(cv) & (CVf_CLONE | CVf_CLONED)))
        Zorv_do_sv_dump(level + 1, file, (SV *)outside, nest + 1, maxnest, dumpops, pvlim);
}

// Works through up to three layers: the target fields of a PVLV, the search data of a value with
// SVf_TYPE_BIT, and the glob fields. A PVLV that holds a glob prints both the first and the last.
void S_dump_gv_body(I32 level, ZorvIO *file, SV *sv, I32 nest, I32 maxnest, bool dumpops,
                    STRLEN pvlim) {
    if (SvTYPE(sv) == SVt_PVLV) {
        Zorv_dump_indent(level, file, "  TYPE = %c\n", LvTYPE(sv));
        Zorv_dump_indent(level, file, "  TARGOFF = %ld\n", (long)LvTARGOFF(sv));
        Zorv_dump_indent(level, file, "  TARGLEN = %ld\n", (long)LvTARGLEN(sv));
        Zorv_dump_indent(level, file, "  TARG = 0x%lx\n", S_ADDR(LvTARG(sv)));
        // For types 't' and 'T' the target is shown by address alone and not followed.
        if (LvTYPE(sv) != 't' && LvTYPE(sv) != 'T')
            Zorv_do_sv_dump(level + 1, file, LvTARG(sv), nest + 1, maxnest, dumpops, pvlim);
    }
    if (SvFLAGS(sv) & SVf_TYPE_BIT) {
        Zorv_dump_indent(level, file, "  FLAGS = %u\n", (unsigned)BmFLAGS(sv));
        Zorv_dump_indent(level, file, "  RARE = %u\n", (unsigned)BmRARE(sv));
        Zorv_dump_indent(level, file, "  PREVIOUS = %lu\n", (unsigned long)BmPREVIOUS(sv));
        Zorv_dump_indent(level, file, "  USEFUL = %ld\n", (long)BmUSEFUL(sv));
    }
    if (!S_is_gp_glob(sv))
        return;
    GV *gv = (GV *)sv;
    Zorv_dump_indent(level, file, "  NAME = \"%s\"\n", GvNAME(gv));
    Zorv_dump_indent(level, file, "  NAMELEN = %ld\n", (long)GvNAMELEN(gv));
    Zorv_do_hv_dump(level, file, "  GvSTASH", GvSTASH(gv));
    Zorv_dump_indent(level, file, "  GP = 0x%lx\n", S_ADDR(GvGP(gv)));
    // A glob can be without a GP, and everything after this reads through it.
    if (!GvGP(gv))
        return;
    const GP *gp = GvGP(gv);
    Zorv_dump_indent(level, file, "    SV = 0x%lx\n", S_ADDR(gp->gp_sv));
    Zorv_dump_indent(level, file, "    REFCNT = %ld\n", (long)gp->gp_refcnt);
    Zorv_dump_indent(level, file, "    IO = 0x%lx\n", S_ADDR(gp->gp_io));
    Zorv_dump_indent(level, file, "    FORM = 0x%lx  \n", S_ADDR(gp->gp_form));
    Zorv_dump_indent(level, file, "    AV = 0x%lx\n", S_ADDR(gp->gp_av));
    Zorv_dump_indent(level, file, "    HV = 0x%lx\n", S_ADDR(gp->gp_hv));
    Zorv_dump_indent(level, file, "    CV = 0x%lx\n", S_ADDR(gp->gp_cv));
    Zorv_dump_indent(level, file, "    CVGEN = 0x%lx\n", (unsigned long)gp->gp_cvgen);
    Zorv_dump_indent(level, file, "    LINE = %ld\n", (long)gp->gp_line);
    Zorv_dump_indent(level, file, "    FILE = \"%s\"\n",
                     gp->gp_file_hek ? HEK_KEY(gp->gp_file_hek) : "(null)");
    Zorv_dump_indent(level, file, "    FLAGS = 0x%lx\n", (unsigned long)GvFLAGS(gv));
    // Prints just the address and name. The GP's slots above are likewise addresses only, so
    // dumping a glob does not spread into everything it refers to.
    Zorv_do_gv_dump(level, file, "    EGV", gp->gp_egv);
}

// A real glob, or a null, gets the one-line form. A slot that holds some other type of value is
// dumped in full, because the one-line form would read glob name fields that such a value does not
// have.
void S_dump_io_gv(I32 level, ZorvIO *file, const char *label, GV *gv, I32 nest, I32 maxnest,
                  bool dumpops, STRLEN pvlim) {
    if (gv && SvTYPE(gv) != SVt_PVGV) {
        Zorv_dump_indent(level, file, "  %s = 0x%lx\n", label, S_ADDR(gv));
        Zorv_do_sv_dump(level + 1, file, (SV *)gv, nest + 1, maxnest, dumpops, pvlim);
    } else {
        // The longest label passed in is BOTTOM_GV, which needs 12 bytes with the two spaces and
        // the terminator.
        char buf[32];
        snprintf(buf, sizeof buf, "  %s", label);
        Zorv_do_gv_dump(level, file, buf, gv);
    }
}

void S_dump_io_body(I32 level, ZorvIO *file, SV *io, I32 nest, I32 maxnest, bool dumpops,
                    STRLEN pvlim) {
    Zorv_dump_indent(level, file, "  IFP = 0x%lx\n", S_ADDR(IoIFP(io)));
    Zorv_dump_indent(level, file, "  OFP = 0x%lx\n", S_ADDR(IoOFP(io)));
    Zorv_dump_indent(level, file, "  DIRP = 0x%lx\n", S_ADDR(IoDIRP(io)));
    Zorv_dump_indent(level, file, "  LINES = %ld\n", (long)IoLINES(io));
    Zorv_dump_indent(level, file, "  PAGE = %ld\n", (long)IoPAGE(io));
    Zorv_dump_indent(level, file, "  PAGE_LEN = %ld\n", (long)IoPAGE_LEN(io));
    Zorv_dump_indent(level, file, "  LINES_LEFT = %ld\n", (long)IoLINES_LEFT(io));
    if (IoTOP_NAME(io))
        Zorv_dump_indent(level, file, "  TOP_NAME = \"%s\"\n", IoTOP_NAME(io));
    S_dump_io_gv(level, file, "TOP_GV", IoTOP_GV(io), nest, maxnest, dumpops, pvlim);
    if (IoFMT_NAME(io))
        Zorv_dump_indent(level, file, "  FMT_NAME = \"%s\"\n", IoFMT_NAME(io));
    S_dump_io_gv(level, file, "FMT_GV", IoFMT_GV(io), nest, maxnest, dumpops, pvlim);
    if (IoBOTTOM_NAME(io))
        Zorv_dump_indent(level, file, "  BOTTOM_NAME = \"%s\"\n", IoBOTTOM_NAME(io));
    S_dump_io_gv(level, file, "BOTTOM_GV", IoBOTTOM_GV(io), nest, maxnest, dumpops, pvlim);
    // Converted to unsigned so that bytes above 127 fail the range test instead of turning
    // negative. Printable ASCII appears as itself and the rest in octal, so 0 gives '\0' and 127
    // gives '\177'.
    const U8 type = (U8)IoTYPE(io);
    if (type >= 32 && type <= 126)
        Zorv_dump_indent(level, file, "  TYPE = '%c'\n", type);
    else
        Zorv_dump_indent(level, file, "  TYPE = '\\%o'\n", (unsigned)type);
    Zorv_dump_indent(level, file, "  FLAGS = 0x%lx\n", (unsigned long)IoFLAGS(io));
}

} // namespace

extern "C" {

// Printing an empty string in a field of the given width produces the padding: level 3 with an
// indent of 4 gives 12 spaces. Only the start of the output is padded, so later lines inside one
// pattern must bring their own spaces. The argument list is used up by the call, and the caller
// still has to end it.
void Zorv_dump_vindent(I32 level, ZorvIO *file, const char *pat, va_list *args) {
    ZorvIO_printf(file, "%*s", (int)(level * (I32)ZV_dumpindent), "");
    ZorvIO_vprintf(file, pat, *args);
}

void Zorv_dump_indent(I32 level, ZorvIO *file, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_dump_vindent(level, file, pat, &args);
    va_end(args);
}

// Writes one line with the address and, if there is one, the quoted name after a tab. A null or
// nameless stash still gets its newline. The contents are not entered, so this cannot recurse.
void Zorv_do_hv_dump(I32 level, ZorvIO *file, const char *name, HV *sv) {
    Zorv_dump_indent(level, file, "%s = 0x%lx", name, S_ADDR(sv));
    if (sv && HvNAME_get(sv))
        ZorvIO_printf(file, "\t\"%s\"\n", HvNAME_get(sv));
    else
        ZorvIO_putc(file, '\n');
}

void Zorv_do_gv_dump(I32 level, ZorvIO *file, const char *name, GV *sv) {
    Zorv_dump_indent(level, file, "%s = 0x%lx", name, S_ADDR(sv));
    if (sv && GvNAME_HEK(sv))
        ZorvIO_printf(file, "\t\"%s\"\n", GvNAME(sv));
    else
        ZorvIO_putc(file, '\n');
}

void Zorv_do_gvgv_dump(I32 level, ZorvIO *file, const char *name, GV *sv) {
    Zorv_dump_indent(level, file, "%s = 0x%lx", name, S_ADDR(sv));
    if (sv && GvNAME_HEK(sv)) {
        ZorvIO_printf(file, "\t\"");
        // The quotes are split over three prints so that the package part can drop out: glob bar
        // in package Foo gives "Foo" :: "bar", and without a package name just "bar".
        if (GvSTASH(sv) && HvNAME_get(GvSTASH(sv)))
            ZorvIO_printf(file, "%s\" :: \"", HvNAME_get(GvSTASH(sv)));
        ZorvIO_printf(file, "%s\"\n", GvNAME(sv));
    } else {
        ZorvIO_putc(file, '\n');
    }
}

// Walks the whole magic chain in a loop, so a long chain does not use up nesting depth; only
// attached objects and scalar keys are dumped with nest + 1. A null mg prints nothing.
void Zorv_do_magic_dump(I32 level, ZorvIO *file, const MAGIC *mg, I32 nest, I32 maxnest,
                        bool dumpops, STRLEN pvlim) {
    for (; mg; mg = mg->mg_moremagic) {
        Zorv_dump_indent(level, file, "  MAGIC = 0x%lx\n", S_ADDR(mg));
        if (!mg->mg_virtual) {
            Zorv_dump_indent(level, file, "    MG_VIRTUAL = 0\n");
        } else {
            const char *vname = nullptr;
            for (const auto &v : S_vtbl_names)
                if (v.vtbl == mg->mg_virtual) {
                    vname = v.name;
                    break;
                }
            if (vname)
                Zorv_dump_indent(level, file, "    MG_VIRTUAL = &ZV_vtbl_%s\n", vname);
            else
                Zorv_dump_indent(level, file, "    MG_VIRTUAL = 0x%lx\n", S_ADDR(mg->mg_virtual));
        }
        if (mg->mg_private)
            Zorv_dump_indent(level, file, "    MG_PRIVATE = %d\n", (int)mg->mg_private);
        const S_magic_name *n = S_magic_names;
        while (n->name && n->type != mg->mg_type)
            n++;
        if (n->name)
            Zorv_dump_indent(level, file, "    MG_TYPE = ZORV_MAGIC_%s\n", n->name);
        else
            Zorv_dump_indent(level, file, "    MG_TYPE = UNKNOWN(\\%o)\n",
                             (unsigned)(U8)mg->mg_type);
        if (mg->mg_flags) {
            Zorv_dump_indent(level, file, "    MG_FLAGS = 0x%02X\n", (unsigned)mg->mg_flags);
            // TAINTEDDIR here and MINMATCH below are tied to a single magic type, so the type is
            // checked along with the bit.
            if (mg->mg_type == 'e' && (mg->mg_flags & MGf_TAINTEDDIR))
                Zorv_dump_indent(level, file, "      TAINTEDDIR\n");
            if (mg->mg_flags & MGf_REFCOUNTED)
                Zorv_dump_indent(level, file, "      REFCOUNTED\n");
            if (mg->mg_flags & MGf_GSKIP)
                Zorv_dump_indent(level, file, "      GSKIP\n");
            if (mg->mg_type == 'g' && (mg->mg_flags & MGf_MINMATCH))
                Zorv_dump_indent(level, file, "      MINMATCH\n");
        }
        if (mg->mg_obj) {
            Zorv_dump_indent(level, file, "    MG_OBJ = 0x%lx\n", S_ADDR(mg->mg_obj));
            // The object is a regular expression here, so its pattern is shown quoted and
            // shortened to about 60 characters, whether or not the object is dumped in full below.
            if (mg->mg_type == 'r') {
                SV *re = mg->mg_obj;
                SV *d = Zorv_newSVpvn("", 0);
                const char *s = Zorv_pv_pretty(d, SvPVX_const(re), SvCUR(re), 60, nullptr, nullptr,
                                               PRETTY_QUOTE | PRETTY_ELLIPSES | ESCAPE_RE |
                                                   (SvUTF8(re) ? ESCAPE_UNI : 0));
                Zorv_dump_indent(level + 1, file, "    PAT = %s\n", s);
                Zorv_dump_indent(level + 1, file, "    REFCNT = %ld\n", (long)SvREFCNT(re));
                Zorv_sv_free(d);
            }
            // Only an object the magic holds a reference to is followed. Otherwise the address
            // above is all that is shown.
            if (mg->mg_flags & MGf_REFCOUNTED)
                Zorv_do_sv_dump(level + 2, file, mg->mg_obj, nest + 1, maxnest, dumpops, pvlim);
        }
        if (mg->mg_len)
            Zorv_dump_indent(level, file, "    MG_LEN = %ld\n", (long)mg->mg_len);
        if (mg->mg_ptr) {
            Zorv_dump_indent(level, file, "    MG_PTR = 0x%lx", S_ADDR(mg->mg_ptr));
            // mg_len says what mg_ptr is: zero or more is a byte count, HEf_SVKEY means the
            // pointer is really a scalar, and other negative values are unknown. Type 'w' is not
            // printed as a string because its pointer refers to a table of lengths.
            if (mg->mg_len >= 0) {
                if (mg->mg_type != 'w') {
                    SV *d = Zorv_newSVpvn("", 0);
                    ZorvIO_printf(file, " %s",
                                  Zorv_pv_display(d, mg->mg_ptr, (STRLEN)mg->mg_len, 0, pvlim));
                    Zorv_sv_free(d);
                }
                ZorvIO_putc(file, '\n');
            } else if (mg->mg_len == HEf_SVKEY) {
                ZorvIO_puts(file, " => HEf_SVKEY\n");
                Zorv_do_sv_dump(level + 2, file, (SV *)mg->mg_ptr, nest + 1, maxnest, dumpops,
                                pvlim);
                // Goes straight to the next magic, since a scalar pointer must not be read as the
                // length table below.
                continue;
            } else {
                ZorvIO_puts(file, " ???? - please notify Ovlar\n");
            }
            if (mg->mg_type == 'w') {
                const STRLEN *cache = (const STRLEN *)mg->mg_ptr;
                // The table is two pairs laid end to end: entry 0 is cache[0] -> cache[1] and
                // entry 1 is cache[2] -> cache[3].
                for (long i = 0; i < 2; i++)
                    Zorv_dump_indent(level, file, "      %2ld: %lu -> %lu\n", i,
                                     (unsigned long)cache[i * 2], (unsigned long)cache[i * 2 + 1]);
            }
        }
    }
}

void Zorv_magic_dump(const MAGIC *mg) {
    Zorv_do_magic_dump(0, Zorv_ZorvIO_stderr(), mg, 0, 0, false, 0);
}

// Central routine, re-entered for each value reached from another. It prints the header, then the
// number, reference and string parts that the type has, then magic and stash, and last the type's
// own body. Recursive calls pass nest + 1, and maxnest stops structures that point back to
// themselves.
void Zorv_do_sv_dump(I32 level, ZorvIO *file, SV *sv, I32 nest, I32 maxnest, bool dumpops,
                     STRLEN pvlim) {
    if (!sv) {
        Zorv_dump_indent(level, file, "SV = 0\n");
        return;
    }
    const U32 flags = SvFLAGS(sv);
    const U32 type = SvTYPE(sv);
    // Needed because the header is built as one string with newlines inside, and Zorv_dump_indent
    // pads only the first line of what it prints.
    const int indent = (int)(level * (I32)ZV_dumpindent);
    SV *d = Zorv_newSVpvn("", 0);
    Zorv_sv_catpvf(d, "(0x%lx) at 0x%lx\n%*s  REFCNT = %ld\n%*s  FLAGS = (", S_ADDR(SvANY(sv)),
                   S_ADDR(sv), indent, "", (long)(U32)SvREFCNT(sv), indent, "");
    S_flag_words(d, sv);
    // With no flags the last character is the opening bracket, and with UTF8 it is a letter, so
    // neither is cut. "POK,pPOK," becomes "POK,pPOK" before the bracket closes.
    if (*(SvEND(d) - 1) == ',')
        SvPVX(d)[--SvCUR(d)] = '\0';
    S_cat(d, ")");
    Zorv_dump_indent(level, file, "SV = ");
    // Must precede the name lookup, which would run past the table, and it returns because the
    // layout of an unknown type is not known.
    if (type >= SVt_LAST) {
        ZorvIO_printf(file, "UNKNOWN(0x%lx) %s\n", (unsigned long)type, SvPVX_const(d));
        Zorv_sv_free(d);
        return;
    }
    ZorvIO_printf(file, "%s%s\n", S_svtypenames[type], SvPVX_const(d));
    Zorv_sv_free(d);
    // A NULL value has no body, so none of the field reads below apply to it.
    if (type == SVt_NULL)
        return;
    const bool gp_glob = S_is_gp_glob(sv);
    // Selects values whose integer slot is meaningful. Real globs are excluded, and so is a bare
    // IV that is a reference, which shows only its RV.
    if ((type >= SVt_PVIV && type <= SVt_REGEXP) ||
        ((type == SVt_PVGV || type == SVt_PVLV) && !gp_glob) ||
        (type == SVt_IV && !(flags & SVf_ROK))) {
        if (flags & SVf_IVisUV)
            Zorv_dump_indent(level, file, "  UV = %lu", (unsigned long)SvUVX(sv));
        else
            Zorv_dump_indent(level, file, "  IV = %ld", (long)SvIVX(sv));
        ZorvIO_putc(file, '\n');
    }
    // A pad name keeps two 32-bit sequence numbers where other values keep a floating-point
    // number. They are copied out as raw bytes, because reading them as a double would give
    // nonsense.
    if ((type == SVt_PVNV || type == SVt_PVMG) && (flags & SVpad_NAME)) {
        U32 range[2];
        memcpy(range, &SvBODY_(XPVMG, sv)->xnv_u, sizeof range);
        Zorv_dump_indent(level, file, "  COP_LOW = %lu\n", (unsigned long)range[0]);
        Zorv_dump_indent(level, file, "  COP_HIGH = %lu\n", (unsigned long)range[1]);
    } else if (type == SVt_NV ||
               ((type == SVt_PVNV || type == SVt_PVMG || type == SVt_PVGV || type == SVt_PVLV) &&
                !gp_glob && !(flags & SVf_TYPE_BIT))) {
        // Remembered so that the switch back happens only if there was a switch, leaving the
        // program's locale as it was found.
        const bool std = S_locale_numeric();
        if (std)
            Zorv_set_numeric_standard();
        Zorv_dump_indent(level, file, "  NV = %.*g\n", 15, SvNVX(sv));
        if (std)
            Zorv_set_numeric_local();
    }
    if (flags & SVf_ROK) {
        Zorv_dump_indent(level, file, "  RV = 0x%lx\n", S_ADDR(SvRV(sv)));
        // This check is what ends the dump of a reference that leads back to itself: with maxnest
        // 4 the chain is followed four steps and the last one prints only its address.
        if (nest < maxnest)
            Zorv_do_sv_dump(level + 1, file, SvRV(sv), nest + 1, maxnest, dumpops, pvlim);
    }
    // Relies on the type order: the types before PV carry no string. The later comparisons with
    // SVt_PVLV and SVt_PVMG depend on the same order.
    if (type < SVt_PV)
        return;
    if ((type <= SVt_PVLV && !gp_glob) || type == SVt_PVFM) {
        const char *pv = SvPVX_const(sv);
        if (!pv) {
            Zorv_dump_indent(level, file, "  PV = 0\n");
        } else {
            // One scratch string serves all the displays below, so each result is printed before
            // the next call reuses it.
            SV *t = Zorv_newSVpvn("", 0);
            const STRLEN delta = (flags & SVf_OOK) ? S_ook_offset(pv) : 0;
            if (flags & SVf_OOK)
                Zorv_dump_indent(level, file, "  OFFSET = %lu\n", (unsigned long)delta);
            Zorv_dump_indent(level, file, "  PV = 0x%lx ", S_ADDR(pv));
            // Shows the delta bytes in front of the current start, in brackets, ahead of the live
            // string.
            if (flags & SVf_OOK)
                ZorvIO_printf(file, "( %s . ) ", Zorv_pv_display(t, pv - delta, delta, 0, pvlim));
            ZorvIO_printf(file, "%s", Zorv_pv_display(t, pv, SvCUR(sv), SvLEN(sv), pvlim));
            if (flags & SVf_UTF8)
                ZorvIO_printf(file, " [UTF8 \"%s\"]", Zorv_sv_uni_display(t, sv, 6 * SvCUR(sv), 3));
            ZorvIO_putc(file, '\n');
            Zorv_sv_free(t);
            Zorv_dump_indent(level, file, "  CUR = %ld\n", (long)SvCUR(sv));
            Zorv_dump_indent(level, file, "  LEN = %ld\n", (long)SvLEN(sv));
        }
    }
    if (type < SVt_PVMG)
        return;
    // An "our" pad name uses the magic slot for a stash pointer. This test must come before the
    // magic dump, which would otherwise walk a hash as if it were a magic chain.
    if (type == SVt_PVMG && (flags & 0x40040000u) == 0x40040000u) {
        if (SvMAGIC(sv))
            Zorv_do_hv_dump(level, file, "  OURSTASH", (HV *)SvMAGIC(sv));
    } else if (SvMAGIC(sv)) {
        Zorv_do_magic_dump(level, file, SvMAGIC(sv), nest, maxnest, dumpops, pvlim);
    }
    if (SvSTASH(sv))
        Zorv_do_hv_dump(level, file, "  STASH", SvSTASH(sv));

    switch (type) {
    case SVt_PVAV: {
        AV *av = (AV *)sv;
        Zorv_dump_indent(level, file, "  ARRAY = 0x%lx", S_ADDR(AvARRAY(av)));
        // The live array can begin later than its allocation. The difference is a count of
        // elements, not bytes, so a start two slots in prints offset=2.
        if (AvARRAY(av) != AvALLOC(av)) {
            ZorvIO_printf(file, " (offset=%ld)\n", (long)(AvARRAY(av) - AvALLOC(av)));
            Zorv_dump_indent(level, file, "  ALLOC = 0x%lx\n", S_ADDR(AvALLOC(av)));
        } else {
            ZorvIO_putc(file, '\n');
        }
        Zorv_dump_indent(level, file, "  FILL = %ld\n", (long)AvFILLp(av));
        Zorv_dump_indent(level, file, "  MAX = %ld\n", (long)AvMAX(av));
        // The lookup is made only when the array has magic; without it the line shows 0 and
        // nothing is called.
        Zorv_dump_indent(level, file, "  ARYLEN = 0x%lx\n",
                         SvMAGIC(av) ? S_ADDR(*Zorv_av_arylen_p(av)) : 0ul);
        const char *word = (flags & SVpav_REAL) && (flags & SVpav_REIFY) ? "REAL,REIFY"
                           : (flags & SVpav_REAL)                        ? "REAL"
                           : (flags & SVpav_REIFY)                       ? "REIFY"
                                                                         : "";
        Zorv_dump_indent(level, file, "  FLAGS = (%s)\n", word);
        if (nest < maxnest && Zorv_av_len(av) >= 0) {
            // maxnest limits the width as well as the depth: with 4, indexes 0 to 3 are shown.
            // Unlike the hash listing, the present nest is not subtracted. A slot for which the
            // fetch gives null prints its heading alone.
            for (I32 i = 0; i <= Zorv_av_len(av) && i < maxnest; i++) {
                Zorv_dump_indent(level + 1, file, "Elt No. %ld\n", (long)i);
                if (SV **elt = Zorv_av_fetch(av, i, 0))
                    Zorv_do_sv_dump(level + 1, file, *elt, nest + 1, maxnest, dumpops, pvlim);
            }
        }
        break;
    }
    case SVt_PVHV:
        S_dump_hv_body(level, file, (HV *)sv, nest, maxnest, dumpops, pvlim);
        break;
    case SVt_PVCV:
    case SVt_PVFM:
        S_dump_cv_body(level, file, sv, nest, maxnest, dumpops, pvlim);
        break;
    case SVt_PVGV:
    case SVt_PVLV:
        S_dump_gv_body(level, file, sv, nest, maxnest, dumpops, pvlim);
        break;
    case SVt_PVIO:
        S_dump_io_body(level, file, sv, nest, maxnest, dumpops, pvlim);
        break;
    default:
        break;
    }
}

// Only references are followed. Dumping an array directly shows its fields but no elements, while
// dumping a reference to it gives a limit of 4, so up to four elements appear, or up to three for
// a hash, which sits at nest 1.
void Zorv_sv_dump(SV *sv) {
    Zorv_do_sv_dump(0, Zorv_ZorvIO_stderr(), sv, 0, SvROK(sv) ? 4 : 0, false, 0);
}

void Zorv_gv_dump(GV *gv) {
    ZorvIO *err = Zorv_ZorvIO_stderr();
    if (!gv) {
        ZorvIO_printf(err, "{}\n");
        return;
    }
    // A mortal holds the name, so it is released with the other temporaries and needs no free
    // here. The same is done in the sub and format dumps.
    SV *sv = Zorv_sv_newmortal();
    ZorvIO_printf(err, "{\n");
    Zorv_gv_fullname4(sv, gv, nullptr, true);
    Zorv_dump_indent(1, err, "GV_NAME = %s", SvPVX_const(sv));
    // If the glob's effective glob is a different one, as with an alias, the effective name
    // follows the first on the same line.
    if (GvGP(gv) && gv != GvEGV(gv)) {
        Zorv_gv_efullname4(sv, gv, nullptr, true);
        Zorv_dump_indent(1, err, "-> %s", SvPVX_const(sv));
    }
    ZorvIO_putc(err, '\n');
    Zorv_dump_indent(0, err, "}\n");
}

// The glob must have a sub, as cv is read at once; the package walk checks this before calling.
// With justzorv set, XSUBs and subs without an op tree are left out, otherwise they print as an
// xsub line or <undef>.
void Zorv_dump_sub_zorv(const GV *gv, bool justzorv) {
    CV *cv = GvCV(gv);
    if (justzorv && ((CvFLAGS(cv) & CVf_ISXSUB) || !CvROOT(cv)))
        return;
    ZorvIO *err = Zorv_ZorvIO_stderr();
    SV *sv = Zorv_sv_newmortal();
    Zorv_gv_fullname4(sv, gv, nullptr, true);
    Zorv_dump_indent(0, err, "\nSUB %s = ", SvPVX_const(sv));
    if (CvFLAGS(cv) & CVf_ISXSUB)
        ZorvIO_printf(err, "(xsub 0x%lx %d)\n", S_ADDR((void *)CvXSUB(cv)),
                      (int)CvXSUBANY(cv).xcv_xsubany_iv);
    else if (CvROOT(cv))
        Zorv_op_dump(CvROOT(cv));
    else
        ZorvIO_printf(err, "<undef>\n");
}

void Zorv_dump_sub(const GV *gv) {
    Zorv_dump_sub_zorv(gv, false);
}

// The glob must have a format, because GvFORM is read through without a test.
// Zorv_dump_packsubs_zorv makes that check first.
void Zorv_dump_form(const GV *gv) {
    ZorvIO *err = Zorv_ZorvIO_stderr();
    SV *sv = Zorv_sv_newmortal();
    Zorv_gv_fullname4(sv, gv, nullptr, true);
    Zorv_dump_indent(0, err, "\nFORMAT %s = ", SvPVX_const(sv));
    if (CvROOT(GvFORM(gv)))
        Zorv_op_dump(CvROOT(GvFORM(gv)));
    else
        ZorvIO_printf(err, "<undef>\n");
}

// Visits each bucket chain of the symbol table, dumps the subs and formats found and descends into
// nested packages. It reads the buckets directly, so the table's iterator is not disturbed.
void Zorv_dump_packsubs_zorv(const HV *stash, bool justzorv) {
    if (!HvARRAY(stash))
        return;
    for (STRLEN i = 0; i <= HvMAX(stash); i++) {
        for (const HE *entry = HvARRAY(stash)[i]; entry; entry = entry->hent_next) {
            const GV *gv = (const GV *)entry->he_valu.hent_val;
            // A symbol table entry can be something other than a full glob, and a glob can lack a
            // GP. Both are skipped before the slots are read.
            if (SvTYPE(gv) != SVt_PVGV || !GvGP(gv))
                continue;
            // A sub with a nonzero GvCVGEN is passed over, so just entries with a zero generation
            // are dumped.
            if (GvCV(gv) && !GvCVGEN(gv))
                Zorv_dump_sub_zorv(gv, justzorv);
            if (GvFORM(gv))
                Zorv_dump_form(gv);
            // A key such as "Foo::" names a nested package. Testing for a positive length first
            // keeps the index from falling before the key when the length is zero or negative.
            if (HeKLEN(entry) > 0 && HeKEY(entry)[HeKLEN(entry) - 1] == ':') {
                const HV *hv = GvHV(gv);
                // The root table is not entered again, since an entry leading back to it would
                // make the recursion endless.
                if (hv && hv != ZV_defstash)
                    Zorv_dump_packsubs_zorv(hv, justzorv);
            }
        }
    }
}

void Zorv_dump_packsubs(const HV *stash) {
    Zorv_dump_packsubs_zorv(stash, false);
}

// Prints the main program first if there is one, then every package from the root table down.
// justzorv filters the subs only; formats are dumped regardless.
void Zorv_dump_all_zorv(bool justzorv) {
    ZorvIO *err = Zorv_ZorvIO_stderr();
    // Set before any output so that each finished line is passed on even if a later part of the
    // dump fails.
    Zorv_ZorvIO_setlinebuf(err);
    if (ZV_main_root)
        Zorv_op_dump(ZV_main_root);
    Zorv_dump_packsubs_zorv(ZV_defstash, justzorv);
}

void Zorv_dump_all(void) {
    Zorv_dump_all_zorv(false);
}

void Zorv_dump_eval(void) {
    Zorv_op_dump(ZV_eval_root);
}

} // extern "C"
