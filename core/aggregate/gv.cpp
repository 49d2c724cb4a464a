// Globs, their shared records, stashes and the lookup of names.
#include <string_view>

#include "zorv/zorv.h"

// Finds globs by name and makes them on demand. Zorv_gv_fetchpvn_flags walks the package segments
// through nested stashes, chooses a default stash for a bare name, and passes on to
// Zorv_gv_fetchpvn_in_stash. That turns the stash slot into a glob through S_gv_init_named, makes
// the container the caller wants and lets S_magicalize attach special behaviour. Package lookups
// take the same path with "::" added to the name. The current op ZV_curcop supplies the file and
// line of new glob records, and the default package at run time. Records are counted, since globs
// can share one, and Zorv_gp_free puts them back on the free list they came from.
extern "C" GP *Zorv_gp_body_(void);

namespace {

using std::string_view;
using namespace std::string_view_literals;

// The body free list that holds the glob records, and the size of their arenas.
constexpr int S_GP_ROOT = SVt_BIND;
constexpr size_t S_GP_ARENA = 4080;

// Segment and file keys up to this size are built on the C stack.
constexpr STRLEN S_SMALL_KEY = 128;

// Setting bit 0x20 folds upper case onto lower: 'A' is 0x41 and becomes 0x61. Bytes from 0x80 up
// keep their high bit and so stay outside the range.
inline bool S_is_alpha(U8 c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

inline bool S_is_digit(U8 c) {
    return c >= '0' && c <= '9';
}

// A key buffer of at least len bytes: the small one, else a mortal's, so that a
// die on the way leaves nothing behind.
inline char *S_key_buffer(char *small, STRLEN len) {
    // The mortal buffer lives only until the temporaries are freed, so the pointer must not be
    // kept. With the two bytes callers add, a name of 126 bytes still fits the small buffer and
    // one of 127 does not.
    return len <= S_SMALL_KEY ? small : SvPVX(Zorv_sv_2mortal(Zorv_newSV(len)));
}

// Yields the address of the value pointer inside the stash, not the value, so callers can test or
// replace what is stored. With lval a missing key is created, and its value is not yet a glob;
// without it a miss gives null.
inline SV **S_slot(HV *stash, const char *key, STRLEN len, bool lval) {
    return (SV **)Zorv_hv_common(stash, nullptr, key, len, 0,
                                 lval ? HV_ACTION_SLOT | HV_ACTION_LVALUE : HV_ACTION_SLOT, nullptr,
                                 0);
}

inline bool S_wants_hash_or_glob(svtype type) {
    return type == SVt_PVHV || type == SVt_PVGV;
}

// The slot a wanted type needs.
void S_gv_init_sv(GV *gv, svtype type) {
    switch (type) {
    case SVt_PVIO:
    case SVt_PVAV:
    case SVt_PVHV:
        Zorv_gv_add_by_type(gv, type);
        break;
    // Requests for a sub, a format or the whole glob need no container made beforehand, so the
    // slots are left as they are.
    case SVt_NULL:
    case SVt_PVGV:
    case SVt_PVCV:
    case SVt_PVFM:
        break;
    default:
        if (!GvSV_(gv))
            Zorv_gv_add_by_type(gv, type);
        break;
    }
}

// Creates the array when the slot is empty and otherwise returns the one already there, so
// repeated calls do not lose contents.
inline AV *S_av_of(GV *gv) {
    return GvAV(Zorv_gv_add_by_type(gv, SVt_PVAV));
}

inline HV *S_hv_of(GV *gv) {
    return GvHV(Zorv_gv_add_by_type(gv, SVt_PVHV));
}

// The magic of a special variable: the name, handled by the special-variable code.
inline void S_sv_magic(GV *gv, const char *name, STRLEN len) {
    Zorv_sv_magic(GvSVn(gv), (SV *)gv, ZORV_MAGIC_sv, name, (I32)len);
}

inline void S_readonly(SV *sv) {
    SvFLAGS(sv) |= SVf_READONLY;
}

// Loads the module that ties %!, %+ or %- unless it is there with its method.
HV *S_require_tie_mod(GV *gv, const char *varchar, SV *module, const char *method, U32 flags) {
    Zorv_sv_2mortal(module); // released however this ends
    HV *stash = Zorv_gv_stashsv(module, 0);
    // A stash alone is not enough, because a package can exist by name before its code is loaded;
    // the method has to be found too.
    if (stash && Zorv_gv_fetchmethod_autoload(stash, method, 1))
        return stash;
    Zorv_push_scope();
    if (flags & 0x1)
        Zorv_save_scalar(gv); // loading must not clobber $!
    // Loading runs Zorv code in the middle of a lookup, so it gets a stack level of its own. The
    // level and the scope are popped in the reverse order of their pushing.
    push_stack_level(ZORVSI_MAGIC);
    // A copy: loading turns the name it is given into a file name.
    Zorv_load_module(0x2, Zorv_newSVsv(module), nullptr);
    pop_stack_level();
    Zorv_pop_scope();
    // Looked up afresh, since the stash may not have existed before the load.
    stash = Zorv_gv_stashsv(module, 0);
    if (!stash)
        Zorv_croak("panic: Can't use %%%c because %-p is not available", *varchar, module);
    if (!Zorv_gv_fetchmethod_autoload(stash, method, 1))
        Zorv_croak("panic: Can't use %%%c because %-p does not support method %s", *varchar, module,
                   method);
    return stash;
}

// Callers pass only '!', '+' or '-', so whatever is not '!' goes to the named-capture module. Only
// the loading matters here; the stash that comes back is not used.
void S_tie_mod_for(GV *gv, const char *name) {
    if (*name == '!')
        S_require_tie_mod(gv, "!", Zorv_newSVpvn("Zeved", 5), "TIEHASH", 1);
    else
        S_require_tie_mod(gv, name, Zorv_newSVpvn("Tie::Hash::NamedCapture", 23), "TIEHASH", 0);
}

void S_magicalize_sig(GV *gv) {
    Zorv_init_psig_arrays();
    GvFLAGS(gv) |= GVf_MULTI;
    HV *hv = S_hv_of(gv);
    Zorv_sv_magic((SV *)hv, nullptr, ZORV_MAGIC_sig, nullptr, 0);
    // Entry 0 of the name table is skipped and a null pointer ends it. Giving every listed signal
    // an undef value makes its key exist before a handler is set.
    for (STRLEN i = 1; ZV_sig_name[i]; i++) {
        const char *sig = ZV_sig_name[i];
        if (SV **init = S_slot(hv, sig, strlen(sig), true))
            Zorv_sv_setsv_flags(*init, &ZV_sv_undef, 0);
    }
}

void S_magicalize_isa(GV *gv, I32 add, string_view full) {
    GvFLAGS(gv) |= GVf_MULTI;
    AV *av = S_av_of(gv);
    Zorv_sv_magic((SV *)av, (SV *)gv, ZORV_MAGIC_isa, nullptr, 0);
    // The class list is added only when the name was written out with its package, because full is
    // the caller's whole text: a bare "ISA" does not match. A fill of -1 means an empty array, so
    // existing parents are not added to.
    if (!(add & GVopt_ADD_MULTI) || full != "DazEVU_Rara::ISA"sv || AvFILLp(av) != -1)
        return;
    for (string_view cls : {"Unixtie"sv, "Berktie"sv, "Freetie"sv, "Tinytie"sv, "Classictie"sv}) {
        Zorv_av_push(av, Zorv_newSVpvn(cls.data(), cls.size()));
        Zorv_gv_stashpvn(cls.data(), (U32)cls.size(), GVopt_ADD);
    }
}

// ${^NAME}: the control character of NAME's first letter, then the rest.
#define CTRL(c) ((char)((c)-64))

// Initial values and magic of the special names, given when the glob is created.
void S_magicalize(GV *gv, const char *name, STRLEN len, I32 add, svtype type, string_view full) {
    if (len > 1) {
        // No name handled below starts above 'V', so most ordinary names leave here at the cost of
        // one comparison. The cast matters: with a signed char, bytes from 0x80 up would compare
        // as negative and slip through.
        if ((U8)*name > 'V')
            return;
        const string_view n(name, len);
        if (n == "ARGV"sv) {
            IO *io = GvIOp(Zorv_gv_add_by_type(gv, SVt_PVIO));
            IoFLAGS(io) |= IOf_ARGV | IOf_START;
        } else if (n == "ARGVOUT"sv || n == "VERSION"sv || n.substr(0, 6) == "EXPORT"sv) {
            GvFLAGS(gv) |= GVf_MULTI;
        } else if (n == "ISA"sv) {
            S_magicalize_isa(gv, add, full);
        } else if (n == "OVERLOAD"sv) {
            GvFLAGS(gv) |= GVf_MULTI;
            Zorv_sv_magic((SV *)S_hv_of(gv), nullptr, ZORV_MAGIC_overload, nullptr, 0);
        } else if (n == "SIG"sv) {
            S_magicalize_sig(gv);
        } else {
            // The closing 0 is needed because the comparison with n measures these arrays as C
            // strings. CTRL('T') is 84 - 64 = 20, which is written \024 elsewhere.
            static constexpr char taint[] = {CTRL('T'), 'A', 'I', 'N', 'T', 0};
            static constexpr char unicode[] = {CTRL('U'), 'N', 'I', 'C', 'O', 'D', 'E', 0};
            static constexpr char utf8locale[] = {CTRL('U'), 'T', 'F', '8', 'L', 'O',
                                                  'C',       'A', 'L', 'E', 0};
            if (n == taint || n == unicode || n == utf8locale) {
                S_readonly(GvSVn(gv));
                S_sv_magic(gv, name, len);
                return;
            }
            static const string_view magical[] = {
                "\003HILD_ERROR_NATIVE"sv, "\005NCODING"sv,  "\015ATCH"sv,     "\017PEN"sv,
                "\020REMATCH"sv,           "\020OSTMATCH"sv, "\025TF8CACHE"sv, "\027ARNING_BITS"sv,
            };
            // Multi-digit names count as capture groups unless they start with 0: "12" stays
            // wanted, while "01" and "1a" do not. The table is tried afterwards and can still turn
            // the answer to true.
            bool wanted = *name != '0';
            for (char c : n)
                wanted = wanted && S_is_digit((U8)c);
            for (string_view m : magical)
                wanted = wanted || n == m;
            if (wanted)
                S_sv_magic(gv, name, len);
        }
        return;
    }
    // An empty name has no first character for the switch to read.
    if (len == 0)
        return;

    switch (*name) {
    case '&':
    case '`':
    case '\'':
        // Asking for an array, hash, sub, format or handle of this name does not touch the match
        // variable, so the program-wide flag ZV_sawampersand is left alone.
        if (type == SVt_PVAV || type == SVt_PVHV || type == SVt_PVCV || type == SVt_PVFM ||
            type == SVt_PVIO)
            break;
        ZV_sawampersand = true;
        S_sv_magic(gv, name, len);
        break;
    case ':':
        Zorv_sv_setpv(GvSVn(gv), ZV_chopset);
        S_sv_magic(gv, name, len);
        break;
    case '!':
        GvFLAGS(gv) |= GVf_MULTI;
        S_sv_magic(gv, name, len);
        if (S_wants_hash_or_glob(type))
            S_tie_mod_for(gv, name);
        break;
    case '-':
    case '+': {
        GvFLAGS(gv) |= GVf_MULTI;
        AV *av = S_av_of(gv);
        // The magic's object tells the two arrays apart: the one for '+' gets itself, the one for
        // '-' gets null. Both arrays become read-only, but of the two scalars only $+ does.
        Zorv_sv_magic((SV *)av, *name == '+' ? (SV *)av : nullptr, ZORV_MAGIC_regdata, nullptr, 0);
        S_sv_magic(gv, name, len);
        if (*name == '+')
            S_readonly(GvSV_(gv));
        S_readonly((SV *)av);
        if (S_wants_hash_or_glob(type))
            S_tie_mod_for(gv, name);
        break;
    }
    case '*':
    case '#':
        // These two names get a warning and no magic, and only when the scalar is asked for; @* or
        // %# passes silently.
        if (type == SVt_PV)
            Zorv_ck_warner_d(ZORV_WARN_pack2(ZORV_WARN_DEPRECATED, ZORV_WARN_SYNTAX),
                             "$%c is no longer supported", *name);
        break;
    case '|': {
        GV *out = ZV_defoutgv;
        // The default output may be unset, not yet a full glob, or without a handle, so every link
        // is tested before the flag is read. A gap in the chain gives 0.
        const bool flush = out && isGV_with_GP(out) && GvGP(out) && GvIOp(out) &&
                           (IoFLAGS(GvIOp(out)) & IOf_FLUSH);
        Zorv_sv_setiv(GvSVn(gv), flush ? 1 : 0);
        S_sv_magic(gv, name, len);
        break;
    }
    case CTRL('H'):
        Zorv_sv_magic((SV *)S_hv_of(gv), nullptr, ZORV_MAGIC_hints, nullptr, 0);
        S_sv_magic(gv, name, len);
        break;
    case CTRL('S'):
        S_readonly(GvSVn(gv));
        S_sv_magic(gv, name, len);
        break;
    case CTRL('L'):
        Zorv_sv_setpvn(GvSVn(gv), "\f", 1);
        // ZV_formfeed points at the glob's own scalar and takes no count of it, so the glob
        // remains the owner.
        ZV_formfeed = GvSV_(gv);
        break;
    case ';':
        Zorv_sv_setpvn(GvSVn(gv), "\034", 1);
        break;
    case ']': {
        // The new value goes into the slot before the old one is released, so the slot does not
        // point at freed memory if the release runs other code. ZV_patchlevel is first upgraded to
        // a version object, which is what the numeric form is made from.
        SV *old = GvSV_(gv);
        if (!Zorv_sv_derived_from(ZV_patchlevel, "version"))
            Zorv_upg_version(ZV_patchlevel, true);
        GvSV_(gv) = Zorv_vnumify(ZV_patchlevel);
        S_readonly(GvSV_(gv));
        SvREFCNT_dec(old);
        break;
    }
    case CTRL('V'): {
        SV *old = GvSV_(gv);
        GvSV_(gv) = Zorv_new_version(ZV_patchlevel);
        S_readonly(GvSV_(gv));
        SvREFCNT_dec(old);
        break;
    }
    default: {
        // Every other name with magic: digits, punctuation and control letters.
        static constexpr string_view plain = "0123456789[^~=%.()<>\\/?\001\003\004\005\006"
                                             "\011\016\017\020\024\027"sv;
        if (plain.find(*name) != string_view::npos)
            S_sv_magic(gv, name, len);
        break;
    }
    }
}

// Names that start like an identifier.
bool S_is_ident_start(const char *name, STRLEN len) {
    const U8 c = (U8)*name;
    if (S_is_alpha(c) || c == '_')
        return true;
    // Bytes 0xC0 to 0xFD can open a multi-byte UTF-8 character. Under the bytes hint high bytes do
    // not start identifiers. Comparing the sequence length with len keeps the classifiers from
    // reading past the end of the name.
    if (c < 0xC0 || c > 0xFD || (CopHINTS(ZV_curcop) & HINT_BYTES) || ZV_utf8skip[c] > len)
        return false;
    // A character that may continue an identifier and is not a digit is one that may start it.
    return Zorv_is_utf8_idcont((const U8 *)name) && !Zorv_is_utf8_digit((const U8 *)name);
}

// These names belong to main whatever the current package is. The switch on the length leaves at
// most three comparisons, and most names need none.
bool S_is_main_only(string_view n) {
    switch (n.size()) {
    case 1:
        return n == "_"sv;
    case 3:
        return n == "INC"sv || n == "ENV"sv || n == "SIG"sv;
    case 4:
        return n == "ARGV"sv;
    case 5:
        return n == "STDIN"sv;
    case 6:
        return n == "STDOUT"sv || n == "STDERR"sv;
    case 7:
        return n == "ARGVOUT"sv;
    default:
        return false;
    }
}

char S_sigil(svtype type) {
    switch (type) {
    case SVt_PV:
        return '$';
    case SVt_PVAV:
        return '@';
    case SVt_PVHV:
        return '%';
    // For other types the 0 ends the string at once, so the message in Zorv_gv_fetchpvn_flags is
    // printed without a sigil.
    default:
        return 0;
    }
}

// The strict-vars rule: a name of the current package that was not imported for
// the wanted slot has no stash.
HV *S_strict_stash(HV *stash, const char *name, STRLEN len, svtype type) {
    // Looked up without creating, so that a failed strict check leaves no new entry in the stash.
    SV **slot = stash ? S_slot(stash, name, len, false) : nullptr;
    GV *gv = slot ? (GV *)*slot : nullptr;
    if (!gv || (SV *)gv == &ZV_sv_undef || !isGV_with_GP(gv))
        return nullptr;
    U32 imported;
    if (type == SVt_PV)
        imported = GVf_IMPORTED_SV;
    else if (type == SVt_PVAV)
        imported = GVf_IMPORTED_AV;
    else if (type == SVt_PVHV)
        imported = GVf_IMPORTED_HV;
    else
        return stash;
    if (GvFLAGS(gv) & imported)
        return stash;
    // Reached when the glob exists but its variable was not imported. The second hint is given
    // only for a real sub; a nonzero GvCVGEN marks a cached method. Returning null makes the
    // caller report the missing package name.
    Zorv_warn("Variable \"%c%.*s\" is not imported", S_sigil(type), (int)len, name);
    if (GvCV(gv) && !GvCVGEN(gv))
        Zorv_warn("\t(Did you mean &%.*s instead?)\n", (int)len, name);
    return nullptr;
}

// The stash of a name without package.
HV *S_unqualified_stash(const char *name, STRLEN len, I32 add, svtype type) {
    // Punctuation, digits, the empty name and the fixed list above go to main. Other names use the
    // package of the running op at run time and ZV_curstash while compiling.
    if (!len || !S_is_ident_start(name, len) || S_is_main_only(string_view(name, len)))
        return ZV_defstash;
    if (ZV_curcop != &ZV_compiling)
        return CopSTASH(ZV_curcop);
    HV *stash = ZV_curstash;
    // Strictness matters only when a name would be created. Subs, globs, formats and handles are
    // exempt, and so are $a and $b, but only as scalars: @a is still checked. A null result with
    // add set means that strict refused the name.
    if (add && (ZV_hints & HINT_STRICT_VARS) && type != SVt_PVCV && type != SVt_PVGV &&
        type != SVt_PVFM && type != SVt_PVIO &&
        !(len == 1 && (*name == 'a' || *name == 'b') && type == SVt_PV))
        stash = S_strict_stash(stash, name, len, type);
    return stash;
}

GV *S_main_glob() {
    SV **slot = S_slot(ZV_defstash, "main::", 6, true);
    if (!slot)
        return nullptr;
    if (!isGV_with_GP(*slot))
        Zorv_gv_init((GV *)*slot, ZV_defstash, "main::", 6, 0);
    return (GV *)*slot;
}

// One link per active S_gv_check call, kept in that call's stack frame and pointing to its
// caller's. A link is therefore valid only while the walk below it runs.
struct S_walk {
    const HV *stash;
    const S_walk *up;
};

bool S_being_walked(const S_walk *w, const HV *hv) {
    for (; w; w = w->up)
        if (w->stash == hv)
            return true;
    return false;
}

// The walk keeps the stashes it is inside, so that a stash nested in itself is
// not entered again.
void S_gv_check(const HV *stash, const S_walk *up) {
    if (!HvARRAY(stash))
        return;
    const S_walk here{stash, up};
    // The file globs made for the messages may split the main stash: the bounds
    // are read again for every bucket, and entries survive a split.
    for (STRLEN i = 0; i <= HvMAX(stash); i++) {
        for (HE *entry = HvARRAY(stash)[i]; entry; entry = HeNEXT(entry)) {
            const I32 klen = HeKLEN(entry);
            // The test also makes key[klen - 1] a valid index below.
            if (klen <= 0)
                continue;
            const char *key = HeKEY(entry);
            GV *gv = (GV *)HeVAL(entry);
            const bool is_glob = gv && isGV_with_GP(gv) && GvGP(gv);
            // A key ending in a colon, such as "Foo::", names a nested stash and is walked rather
            // than reported. The main stash is skipped here because it can be reached from within
            // itself.
            if (key[klen - 1] == ':' && is_glob && GvHV(gv)) {
                HV *hv = GvHV(gv);
                if (hv != ZV_defstash && hv != stash && !S_being_walked(&here, hv))
                    S_gv_check(hv, &here);
                continue;
            }
            if (!S_is_alpha((U8)*key) || !is_glob || (GvFLAGS(gv) & GVf_MULTI))
                continue;
            // The warning takes its position from the current op, so that op is first given the
            // file and line where the glob was created.
            if (COP *cop = ZV_curcop) {
                CopLINE(cop) = GvLINE(gv);
                if (HEK *file = GvFILE_HEK(gv))
                    CopFILEGV(cop) =
                        Zorv_gv_fetchfile_flags(HEK_KEY(file), (STRLEN)HEK_LEN(file), 0);
            }
            const char *pkg = HvNAME_get(stash);
            Zorv_warner(ZORV_WARN_ONCE, "Name \"%s::%s\" used only once: possible typo",
                        pkg ? pkg : "__ANON__", GvNAME(gv));
        }
    }
}

// A null key makes the name be hashed and shared anew. A key that is passed must spell the same
// name without flags, as the callers check first.
void S_gv_init_named(GV *gv, HV *stash, const char *name, STRLEN len, int multi, HEK *key);

} // namespace

extern "C" {

// Takes "A::B::c" apart from the left: "A::" is looked up in main, "B::" in the stash found there,
// and "c" is left as the name. An adding lookup creates missing packages on the way; a plain one
// returns null at the first gap.
GV *Zorv_gv_fetchpvn_flags(const char *nambeg, STRLEN full_len, I32 flags, svtype sv_type) {
    // Bits that only modify a lookup are masked out, so a nonzero add means that missing entries
    // are to be created.
    const I32 add = flags & ~(I32)GVopt_NO_ADD_MASK;
    const char *const name_end = nambeg + full_len;
    const char *name = nambeg;
    const char *start = nambeg;
    HV *stash = nullptr;

    if (!(flags & GVopt_UNQUALIFIED)) {
        if (full_len > 2 && *name == '*' && S_is_alpha((U8)name[1]))
            start = ++name; // a glob that was stringified by accident
        GV *gv = nullptr;
        for (const char *cur = name; cur < name_end; cur++) {
            const bool colons = *cur == ':' && cur + 1 < name_end && cur[1] == ':';
            // An apostrophe also separates packages, but only with a nonzero character after it.
            // That keeps the variable named by a lone apostrophe from being read as a path.
            if (!colons && !(*cur == '\'' && cur + 1 < name_end && cur[1]))
                continue;
            if (!stash)
                stash = ZV_defstash;
            // A count of zero means the stash is being torn down, and nothing may be added to it.
            if (!stash || !SvREFCNT(stash))
                return nullptr;
            const STRLEN seglen = (STRLEN)(cur - name);
            // An empty segment stays in the present stash, which is how "::foo" comes to mean foo
            // in main.
            if (seglen > 0) {
                char small[S_SMALL_KEY];
                const STRLEN keylen = seglen + 2;
                char *key = S_key_buffer(small, keylen);
                memcpy(key, name, seglen);
                key[seglen] = ':';
                key[seglen + 1] = ':';
                SV **slot = S_slot(stash, key, keylen, add);
                gv = slot ? (GV *)*slot : nullptr;
                if (!gv || (SV *)gv == &ZV_sv_undef)
                    return nullptr;
                if (!isGV_with_GP(gv))
                    Zorv_gv_init(gv, stash, key, keylen, add & GVopt_ADD_MULTI);
                else
                    GvFLAGS(gv) |= GVf_MULTI;
                stash = GvHV(gv);
                if (!stash)
                    stash = GvHV(gv) = (HV *)Zorv_newSV_type(SVt_PVHV);
                // The stash name runs from the start of the path, not of the segment: for the
                // second step of "A::B::c" it is "A::B".
                if (!HvNAME_get(stash))
                    Zorv_hv_name_set(stash, start, (U32)(cur - start), 0);
            }
            if (colons)
                cur++;
            name = cur + 1;
            // A name that ends in a separator stands for the package's own glob, and
            // Zorv_gv_stashpvn depends on this. For a bare "::" no segment was looked up, so gv is
            // null and main's glob is returned.
            if (name == name_end)
                return gv ? gv : S_main_glob();
        }
    }
    const STRLEN len = (STRLEN)(name_end - name);

    if (!stash) {
        stash = S_unqualified_stash(name, len, add, sv_type);
        if (!stash) {
            if (!add)
                return nullptr;
            const char sigil[2] = {S_sigil(sv_type), 0};
            SV *err = Zorv_mess("Global symbol \"%s%.*s\" requires explicit package name", sigil,
                                (int)len, name);
            if (ZV_hints & HINT_UTF8)
                SvFLAGS(err) |= SVf_UTF8;
            Zorv_qerror(err);
            GV *none = Zorv_gv_fetchpvn_flags("<none>::", 8, GVopt_ADD_MULTI, SVt_PVHV);
            if (!none || !(stash = GvHV(none)))
                return nullptr;
        }
    }

    return Zorv_gv_fetchpvn_in_stash(stash, nambeg, full_len, len, flags, sv_type);
}

GV *Zorv_gv_fetchpv(const char *name, I32 flags, svtype sv_type) {
    return Zorv_gv_fetchpvn_flags(name, strlen(name), flags, sv_type);
}

GV *Zorv_gv_fetchpvn_in_stash(HV *stash, const char *nambeg, STRLEN full_len, STRLEN len,
                              I32 flags, svtype sv_type) {
    // Zorv_gv_fetchpvn_flags once the package path has led to STASH.
    const I32 add = flags & ~(I32)GVopt_NO_ADD_MASK;
    // The name is the tail of the full text: for "A::c" full_len is 4 and len is 1, so it starts
    // at offset 3. The full text is still needed for the message and the ISA test.
    const char *const name = nambeg + full_len - len;
    if (!SvREFCNT(stash))
        return nullptr;
    SV **slot = S_slot(stash, name, len, add);
    if (!slot || *slot == &ZV_sv_undef)
        return nullptr;
    GV *gv = (GV *)*slot;
    if (isGV_with_GP(gv)) {
        // Being asked for again with add counts as a second use. A plain lookup neither sets that
        // mark nor creates a container.
        if (add) {
            GvFLAGS(gv) |= GVf_MULTI;
            S_gv_init_sv(gv, sv_type);
            // The glob may have been made for the scalar alone, for example $!, in which case its
            // tie module was not loaded. The first request for the hash has to do it here.
            if (len == 1 && S_wants_hash_or_glob(sv_type) &&
                (*name == '!' || *name == '-' || *name == '+'))
                S_tie_mod_for(gv, name);
        }
        return gv;
    }
    // These flags can hand back a slot that is not a glob, such as a reference standing for a
    // constant sub, so callers that pass them must check what they get.
    if ((flags & (GVopt_NO_INIT | GVopt_NO_ADD_NO_INIT)) ||
        ((flags & GVopt_NO_EXPAND) && SvROK(gv)))
        return gv;
    // Must be read before S_gv_init_named wipes the old contents. A slot that held a value turns
    // into a sub, so the call to S_gv_init_sv then makes no container.
    const SV *held = SvTYPE(gv) == SVt_BIND ? gv->sv_u.svu_bind : (SV *)gv;
    const bool had_value = held && (SvFLAGS(held) & SVf_OK);
    if (add & GVopt_ADD_WARN)
        Zorv_ck_warner_d(ZORV_WARN_INTERNAL, "Had to create %.*s unexpectedly", (int)full_len,
                         nambeg);
    // The stash's key is the name, shared already: the glob takes a count of it
    // rather than finding it again. Keys with flags are shared under them, the
    // name without.
    HEK *key = nullptr;
    // Stepping back from the slot to its entry works only if the slot lies inside a real hash
    // entry with a shared key, hence the tests on the stash. A key of another length is not used
    // either.
    if (!SvMAGICAL(stash) && HvSHAREKEYS(stash)) {
        key = HeKEY_hek((HE *)((char *)slot - offsetof(HE, he_valu)));
        if (HEK_FLAGS(key) || (STRLEN)HEK_LEN(key) != len)
            key = nullptr;
    }
    S_gv_init_named(gv, stash, name, len, add & GVopt_ADD_MULTI, key);
    S_gv_init_sv(gv, had_value ? SVt_PVCV : sv_type);
    // With the "once" warning off, the glob is marked as used more than once, so a later
    // S_gv_check does not report it.
    if (len && S_is_alpha((U8)*name) && !Zorv_ckwarn(ZORV_WARN_ONCE))
        GvFLAGS(gv) |= GVf_MULTI;
    S_magicalize(gv, name, len, add, sv_type, string_view(nambeg, full_len));
    return gv;
}

// A shorter way to add a sub's glob to a stash that already has one. File and line are copied from
// like instead of being worked out from the current op. Whenever a precondition fails, the general
// function does the work, so callers need not check first.
GV *Zorv_gv_fetchpvn_in_stash_like(HV *stash, const char *nambeg, STRLEN full_len, STRLEN len,
                                   const GV *like) {
    const char *const name = nambeg + full_len - len;
    if (!like || !isGV_with_GP(like) || !GvFILE_HEK(like) || GvSTASH(like) != stash ||
        SvMAGICAL(stash) || !HvSHAREKEYS(stash) || !SvREFCNT(stash))
        return Zorv_gv_fetchpvn_in_stash(stash, nambeg, full_len, len, GVopt_ADD_MULTI, SVt_PVCV);
    SV **slot = S_slot(stash, name, len, true);
    if (!slot || *slot == &ZV_sv_undef)
        return nullptr;
    GV *gv = (GV *)*slot;
    HEK *key = HeKEY_hek((HE *)((char *)slot - offsetof(HE, he_valu)));
    // Only a slot the lookup has just made, holding a plain new value, is certain
    // to take the short way; the general tail finds it again.
    if (SvTYPE(gv) != SVt_NULL || SvFLAGS(gv) & ~(U32)SVTYPEMASK || HEK_FLAGS(key) ||
        (STRLEN)HEK_LEN(key) != len)
        return Zorv_gv_fetchpvn_in_stash(stash, nambeg, full_len, len, GVopt_ADD_MULTI, SVt_PVCV);
    // What S_gv_init_named makes of a new value, with the file and line that
    // Zorv_newGP would find again.
    Zorv_sv_upgrade((SV *)gv, SVt_PVGV);
    SvFLAGS(gv) |= SVp_SCREAM;
    GP *gp = Zorv_gp_body_();
    // The new record takes its own count of the file name, which Zorv_gp_free gives back.
    gp->gp_file_hek = share_hek_hek(GvFILE_HEK(like));
    gp->gp_line = GvLINE(like);
    gp->gp_egv = gv;
    gp->gp_refcnt = 1;
    GvGP(gv) = gp;
    GvSTASH(gv) = stash;
    // GvSTASH is stored without raising the stash's count. The back reference tells the stash
    // which globs point at it.
    Zorv_sv_add_backref((SV *)stash, (SV *)gv);
    GvNAME_HEK(gv) = share_hek_hek(key);
    GvFLAGS(gv) |= GVf_MULTI;
    // Still needed on the short way, since the name may be a special one such as ISA.
    S_magicalize(gv, name, len, GVopt_ADD_MULTI, SVt_PVCV, string_view(nambeg, full_len));
    return gv;
}

GV *Zorv_gv_fetchsv(SV *name, I32 flags, svtype sv_type) {
    STRLEN len;
    const char *s;
    if (SvPOK(name)) {
        s = SvPVX_const(name);
        len = SvCUR(name);
    } else {
        s = Zorv_sv_2pv_flags(name, &len, SVopt_GET_MAGIC);
    }
    return Zorv_gv_fetchpvn_flags(s, len, flags | (I32)(SvFLAGS(name) & SVf_UTF8), sv_type);
}

// Appends "::" so that the lookup ends on a separator and yields the package's glob: "Foo" becomes
// the 5-byte key "Foo::". With flags of 0 an unknown package gives null. A glob found without a
// hash still gets one, and an unnamed hash gets its name here.
HV *Zorv_gv_stashpvn(const char *name, U32 len, I32 flags) {
    char small[S_SMALL_KEY];
    const STRLEN keylen = (STRLEN)len + 2;
    char *key = S_key_buffer(small, keylen);
    memcpy(key, name, len);
    key[len] = ':';
    key[len + 1] = ':';
    GV *gv = Zorv_gv_fetchpvn_flags(key, keylen, flags, SVt_PVHV);
    if (!gv || !isGV_with_GP(gv))
        return nullptr;
    HV *stash = GvHV(gv);
    if (!stash)
        stash = GvHV(gv) = (HV *)Zorv_newSV_type(SVt_PVHV);
    if (!HvNAME_get(stash))
        Zorv_hv_name_set(stash, name, len, 0);
    return stash;
}

HV *Zorv_gv_stashpv(const char *name, I32 flags) {
    return Zorv_gv_stashpvn(name, (U32)strlen(name), flags);
}

HV *Zorv_gv_stashsv(SV *name, I32 flags) {
    STRLEN len;
    const char *s;
    if (SvPOK(name)) {
        s = SvPVX_const(name);
        len = SvCUR(name);
    } else {
        s = Zorv_sv_2pv_flags(name, &len, SVopt_GET_MAGIC);
    }
    return Zorv_gv_stashpvn(s, (U32)len, flags);
}

void Zorv_gv_init(GV *gv, HV *stash, const char *name, STRLEN len, int multi) {
    S_gv_init_named(gv, stash, name, len, multi, nullptr);
}

} // extern "C"

namespace {

// Zorv_gv_init, given the shared key of the name when the caller has it.
void S_gv_init_named(GV *gv, HV *stash, const char *name, STRLEN len, int multi, HEK *key) {
    // Old contents are taken apart before the value is upgraded, because a glob uses the same
    // fields differently. A plain reference ends up as a constant sub, a string as the prototype
    // of a sub not yet defined.
    const svtype old_type = SvTYPE(gv);
    const bool doproto = old_type > SVt_NULL;
    const bool stringish = old_type >= SVt_PV && old_type < SVt_PVAV;

    // The characters of a shared key belong to the shared string table. The value must have a
    // buffer of its own before that buffer can be passed on or freed.
    if (stringish && SvIsSHAREDKEY(gv) && !SvLEN(gv))
        Zorv_sv_force_normal_flags((SV *)gv, 0);
    // An offset string does not start at the beginning of its allocation. Moving it back makes
    // SvPVX a pointer that can be freed or handed over.
    if (stringish && !SvROK(gv) && SvOOK(gv))
        Zorv_sv_backoff((SV *)gv);

    const bool is_proto = SvPOK(gv);
    const STRLEN protolen = is_proto ? SvCUR(gv) : 0;
    SV *constant = nullptr;
    bool imported = false;
    if (SvROK(gv)) {
        SV *target = SvRV(gv);
        switch (SvTYPE(target)) {
        case SVt_PVAV:
        case SVt_PVHV:
        case SVt_PVCV:
        case SVt_PVFM:
        case SVt_PVIO:
            Zorv_croak("Cannot convert a reference to %s to typeglob", Zorv_sv_reftype(target, 0));
        default:
            break;
        }
        // Read now, because the same flag bit is set on every glob further down and would then say
        // nothing about an import.
        imported = SvFLAGS(gv) & SVp_SCREAM;
        if (SvWEAKREF(gv)) {
            // A weak reference owns no count of its own to hand over.
            Zorv_sv_del_backref(target, (SV *)gv);
            SvREFCNT_inc(target);
            SvFLAGS(gv) &= ~SVf_WEAKREF;
        }
        // Clearing the flag and the pointer moves the reference's count into constant, so the
        // upgrade does not release it.
        SvFLAGS(gv) &= ~SVf_ROK;
        SvRV(gv) = nullptr;
        constant = target;
    }

    // The glob flags live where a string keeps its length.
    if (stringish)
        SvCUR(gv) = 0;
    if (old_type < SVt_PVGV)
        Zorv_sv_upgrade((SV *)gv, SVt_PVGV);

    char *proto = nullptr;
    if (stringish && SvPVX(gv)) {
        // A buffer the value owns is passed on as it is; one it does not own, shown by a length of
        // 0, is copied. A string that is no prototype is freed.
        if (is_proto)
            proto = SvLEN(gv) ? SvPVX(gv) : Zorv_savepvn(SvPVX(gv), (I32)protolen);
        else if (SvLEN(gv))
            Zorv_safesysfree(SvPVX(gv));
        SvPVX(gv) = nullptr;
    }
    if (stringish)
        SvLEN(gv) = 0;
    // Number and string flags would read the slots a glob uses for other things.
    SvFLAGS(gv) &= ~(SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_POK | SVp_POK | SVf_IVisUV);
    SvFLAGS(gv) |= SVp_SCREAM;

    GvGP(gv) = Zorv_newGP(gv);
    GvSTASH(gv) = stash;
    if (stash)
        Zorv_sv_add_backref((SV *)stash, (SV *)gv);
    // A length beyond U32_MAX is clamped rather than cut short. The clamped value is above
    // I32_MAX, so Zorv_gv_name_set stops with its panic instead of storing a shortened name.
    if (key)
        GvNAME_HEK(gv) = share_hek_hek(key);
    else
        Zorv_gv_name_set(gv, name, len > U32_MAX ? U32_MAX : (U32)len, GVopt_ADD);
    if (multi || doproto)
        GvFLAGS(gv) |= GVf_MULTI;
    if (!doproto)
        return;

    // The name was mentioned before: what it held becomes a sub.
    CV *cv;
    // The scope owns the temporary copy of the name and the parser state that starting a sub
    // changes. ZV_compcv is therefore read before the scope is popped.
    Zorv_push_scope();
    if (constant) {
        char *cname = Zorv_savepvn(name, (I32)len);
        Zorv_save_freepv(cname);
        cv = Zorv_newCONSTSUB(stash, cname, constant);
        if (imported)
            GvFLAGS(gv) |= GVf_IMPORTED_CV;
        // The constant sub may already have been stored in this glob while it was made. If not,
        // the glob takes a count of its own.
        if (!GvCV(gv))
            GvCV(gv) = (CV *)SvREFCNT_inc((SV *)cv);
    } else {
        Zorv_start_subparse(0, 0);
        cv = ZV_compcv;
        GvCV(gv) = cv;
    }
    Zorv_pop_scope();
    // The package has gained a sub, so method lookups cached for it may no longer hold.
    if (GvSTASH(gv))
        Zorv_mro_method_changed_in(GvSTASH(gv));
    CvGV(cv) = gv;
    // CvFILE points straight into the string held by the file's glob and no copy is made. If a
    // link in the chain is missing it stays null.
    GV *filegv = ZV_curcop ? CopFILEGV(ZV_curcop) : nullptr;
    CvFILE(cv) =
        filegv && isGV_with_GP(filegv) && GvGP(filegv) && GvSV_(filegv) && SvPOK(GvSV_(filegv))
            ? SvPVX(GvSV_(filegv))
            : nullptr;
    CvSTASH(cv) = ZV_curstash;
    // The sub's string field holds its prototype. The buffer changes hands here, so proto must not
    // be freed afterwards.
    if (proto)
        Zorv_sv_usepvn_flags((SV *)cv, proto, protolen, SVopt_HAS_TRAILING_NUL);
}

} // namespace

extern "C" {

GV *Zorv_gv_add_by_type(GV *gv, svtype type) {
    if (!gv || (SvTYPE(gv) != SVt_PVGV && SvTYPE(gv) != SVt_PVLV) || !isGV_with_GP(gv) ||
        !GvGP(gv)) {
        const char *what = "scalar";
        if (type == SVt_PVHV) {
            what = "hash";
        } else if (type == SVt_PVAV) {
            what = "array";
        } else if (type == SVt_PVIO) {
            const unsigned op = ZV_op ? ZV_op->op_type : 0;
            what = (op >= 291 && op <= 295) ? "dirhandle" : "filehandle";
        }
        Zorv_croak("Bad symbol for %s", what);
    }
    SV **where;
    if (type == SVt_PVHV)
        where = (SV **)&GvHV(gv);
    else if (type == SVt_PVAV)
        where = (SV **)&GvAV(gv);
    else if (type == SVt_PVIO)
        where = (SV **)&GvIOp(gv);
    else
        where = &GvSV_(gv);
    // An existing value is kept whatever its type, which makes the call harmless to repeat. Types
    // other than array, hash and handle share the scalar slot.
    if (!*where)
        *where = Zorv_newSV_type(type);
    return gv;
}

GP *Zorv_newGP(GV *gv) {
    const char *file = "";
    STRLEN len = 0;
    const COP *cop = ZV_curcop;
    GV *filegv = cop ? CopFILEGV(cop) : nullptr;
    if (filegv && isGV_with_GP(filegv) && GvGP(filegv) && GvSV_(filegv) && SvPOK(GvSV_(filegv))) {
        file = SvPVX_const(GvSV_(filegv));
        len = SvCUR(GvSV_(filegv));
    }
    GP *gp = Zorv_gp_body_();
    gp->gp_file_hek = Zorv_share_hek(file, (I32)len, key_hash(ZV_hash_seed, file, len));
    gp->gp_line = cop ? CopLINE(cop) : 0;
    gp->gp_egv = gv;
    gp->gp_refcnt = 1;
    return gp;
}

GV *Zorv_gv_fetchfile(const char *name) {
    return Zorv_gv_fetchfile_flags(name, strlen(name), 0);
}

GV *Zorv_gv_fetchfile_flags(const char *name, STRLEN len, U32 flags) {
    (void)flags;
    if (!ZV_defstash)
        return nullptr;
    char small[S_SMALL_KEY];
    const STRLEN keylen = len + 2;
    char *key = S_key_buffer(small, keylen);
    // File globs live in the main stash under "_<" plus the name, so "a.pl" is found as "_<a.pl".
    // The prefix keeps them apart from ordinary variables.
    key[0] = '_';
    key[1] = '<';
    memcpy(key + 2, name, len);
    SV **slot = S_slot(ZV_defstash, key, keylen, true);
    if (!slot)
        return nullptr;
    GV *gv = (GV *)*slot;
    // Only the first request fills the glob in; later ones return it unchanged. Its scalar holds
    // the plain name without the prefix.
    if (!isGV_with_GP(gv)) {
        Zorv_gv_init(gv, ZV_defstash, key, keylen, 0);
        Zorv_sv_setpvn(GvSVn(gv), name, len);
        if (ZV_zorvdb & 0x402) {
            Zorv_gv_add_by_type(gv, SVt_PVAV);
            Zorv_sv_magic((SV *)S_hv_of(gv), nullptr, ZORV_MAGIC_dbfile, nullptr, 0);
        }
    }
    return gv;
}

SV *Zorv_gv_const_sv(GV *gv) {
    // A constant sub may be stored as a full glob or as a bare reference in the stash slot, and
    // both forms are served. A cached method is not counted as the glob's own sub. No count is
    // taken for the caller.
    if (SvTYPE(gv) == SVt_PVGV && isGV_with_GP(gv) && GvGP(gv))
        return Zorv_cv_const_sv(GvCV(gv) && !GvCVGEN(gv) ? GvCV(gv) : nullptr);
    return SvROK(gv) ? SvRV(gv) : nullptr;
}

void Zorv_gv_fullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain) {
    const HV *hv = GvSTASH(gv);
    if (!hv) {
        SvOK_off(sv);
        return;
    }
    Zorv_sv_setpv(sv, prefix ? prefix : "");
    const char *pkg = HvNAME_get(hv);
    STRLEN pkglen = pkg ? (STRLEN)HvNAMELEN_get(hv) : 8;
    if (!pkg)
        pkg = "__ANON__";
    // Unless keepmain is set, "main::" is left out: with prefix "$", x in main gives "$x", and
    // with keepmain "$main::x". Names from other packages are always qualified.
    if (keepmain || pkglen != 4 || memcmp(pkg, "main", 4) != 0) {
        Zorv_sv_catpvn_flags(sv, pkg, pkglen, 0);
        Zorv_sv_catpvn_flags(sv, "::", 2, 0);
    }
    Zorv_sv_catpvn_flags(sv, GvNAME(gv), (STRLEN)GvNAMELEN(gv), 0);
}

void Zorv_gv_efullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain) {
    // For an aliased glob this names the glob the record was made for. That link can be null once
    // the first glob has let go of the record, and then gv itself is named.
    const GV *egv = GvGP(gv) ? GvEGV(gv) : nullptr;
    Zorv_gv_fullname4(sv, egv ? egv : gv, prefix, keepmain);
}

void Zorv_gv_check(const HV *stash) {
    S_gv_check(stash, nullptr);
}

// The counter ZV_gensym goes up with each call, so successive calls ask for different names, such
// as "Foo::_GEN_0" and then "Foo::_GEN_1".
GV *Zorv_newGVgen(const char *pack) {
    return Zorv_gv_fetchpv(Zorv_form("%s::_GEN_%ld", pack, (long)ZV_gensym++), GVopt_ADD, SVt_PVGV);
}

GP *Zorv_gp_ref(GP *gp) {
    if (!gp)
        return nullptr;
    gp->gp_refcnt++;
    if (gp->gp_cv && gp->gp_cvgen) {
        // A shared glob must not carry a class-specific method cache.
        CV *cv = gp->gp_cv;
        gp->gp_cv = nullptr;
        gp->gp_cvgen = 0;
        SvREFCNT_dec((SV *)cv);
    }
    return gp;
}

void Zorv_gp_free(GV *gv) {
    if (!gv || !isGV_with_GP(gv))
        return;
    GP *gp = GvGP(gv);
    if (!gp)
        return;
    // The count is already zero while the slots below are being emptied, so a destructor that
    // frees the same glob again ends up here and does not release them twice.
    if (gp->gp_refcnt == 0) {
        Zorv_ck_warner_d(ZORV_WARN_INTERNAL, "Attempt to free unreferenced glob pointers");
        return;
    }
    if (--gp->gp_refcnt > 0) {
        // The record lives on with other globs, but must no longer name this one as its origin.
        if (gp->gp_egv == gv)
            gp->gp_egv = nullptr;
        GvGP(gv) = nullptr;
        return;
    }
    // Each slot is emptied before its value goes: a destructor may look at the glob.
    if (HEK *file = gp->gp_file_hek) {
        gp->gp_file_hek = nullptr;
        Zorv_unshare_hek(file);
    }
    if (SV *sv = gp->gp_sv) {
        gp->gp_sv = nullptr;
        SvREFCNT_dec(sv);
    }
    if (AV *av = gp->gp_av) {
        gp->gp_av = nullptr;
        SvREFCNT_dec((SV *)av);
    }
    if (HV *hv = gp->gp_hv; hv && SvTYPE(hv) == SVt_PVHV) {
        gp->gp_hv = nullptr;
        // The cache is keyed by package name, so its entry has to go while the name can still be
        // read from the stash.
        if (HvNAME_get(hv) && ZV_stashcache)
            Zorv_hv_common_key_len(ZV_stashcache, HvNAME_get(hv), HvNAMELEN_get(hv),
                                   HV_ACTION_DELETE | G_DISCARD, nullptr, 0);
        SvREFCNT_dec((SV *)hv);
    }
    if (IO *io = gp->gp_io) {
        gp->gp_io = nullptr;
        SvREFCNT_dec((SV *)io);
    }
    if (CV *cv = gp->gp_cv) {
        gp->gp_cv = nullptr;
        SvREFCNT_dec((SV *)cv);
    }
    if (CV *form = gp->gp_form) {
        gp->gp_form = nullptr;
        SvREFCNT_dec((SV *)form);
    }
    *(void **)gp = ZV_body_roots[S_GP_ROOT];
    // A free record stores the pointer to the next one in its first word, and the newest goes to
    // the front. Zorv_gp_body_ reads the list the same way.
    ZV_body_roots[S_GP_ROOT] = gp;
    GvGP(gv) = nullptr;
}

// Glob records come from arenas, on the free list of the body slot that binds
// have no use for: start-up alone makes a hundred of them.
GP *Zorv_gp_body_(void) {
    void *gp = ZV_body_roots[S_GP_ROOT];
    if (ZORV_UNLIKELY(!gp)) {
        char *start = (char *)Zorv_get_arena(S_GP_ARENA, SVt_BIND);
        // Only whole records are cut from the arena. If a record took 80 bytes, 4080 / 80 would
        // give 51 of them, the last at offset 4000. Each points to the next, and the last holds
        // null to end the list.
        char *last = start + (S_GP_ARENA / sizeof(GP) - 1) * sizeof(GP);
        for (char *p = start; p < last; p += sizeof(GP))
            *(void **)p = p + sizeof(GP);
        *(void **)last = nullptr;
        gp = start;
    }
    // The next pointer lies inside the record, so it must be saved before the memset wipes it. The
    // caller gets empty slots and a count of 0, and has to set the count itself.
    ZV_body_roots[S_GP_ROOT] = *(void **)gp;
    return (GP *)memset(gp, 0, sizeof(GP));
}

void Zorv_gv_name_set(GV *gv, const char *name, U32 len, U32 flags) {
    if (len > (U32)I32_MAX)
        Zorv_croak("panic: gv name too long (%lu)", (unsigned long)len);
    // GVopt_ADD says that the glob is new and has no earlier name to release. Without it the old
    // name's count is given back first.
    if (!(flags & GVopt_ADD) && GvNAME_HEK(gv))
        Zorv_unshare_hek(GvNAME_HEK(gv));
    GvNAME_HEK(gv) = Zorv_share_hek(name, (I32)len, key_hash(ZV_hash_seed, name, len));
}

// Judges by the text alone whether a name is special, so a caller can ask without creating a glob.
// Longer names match a fixed list or are digits without a leading 0; single characters are looked
// up in a set.
bool Zorv_is_gv_magical_sv(SV *name, U32 flags) {
    (void)flags;
    STRLEN len;
    const char *s;
    if (SvPOK(name)) {
        s = SvPVX_const(name);
        len = SvCUR(name);
    } else {
        s = Zorv_sv_2pv_flags(name, &len, SVopt_GET_MAGIC);
    }
    if (len > 1) {
        const string_view n(s, len);
        if (n == "ISA"sv || n == "SIG"sv || n == "OVERLOAD"sv || n == "\017PEN"sv ||
            n == "\024AINT"sv || n == "\025NICODE"sv || n == "\025TF8LOCALE"sv ||
            n == "\027ARNING_BITS"sv)
            return true;
        if (*s == '0')
            return false;
        for (char c : n)
            if (!S_is_digit((U8)c))
                return false;
        return true;
    }
    const char c = len ? *s : 0;
    if (c >= '1' && c <= '9')
        return true;
    static constexpr string_view one = "&`':?!-#[^~=%.()<>\\/|+;]"
                                       "\001\003\004\005\006\010\011\014\016\017\020\023\024\026"
                                       "\027"sv;
    return c && one.find(c) != string_view::npos;
}

// Shrinks a glob that is no longer needed in full. An empty one is removed from its stash, and one
// that holds nothing but a plain constant sub becomes a reference to the constant. Anything else
// is left untouched.
void Zorv_gv_try_downgrade(GV *gv) {
    // The final sweep forces counts down, so a glob may still name a freed sub.
    if (ZV_in_clean_all)
        return;
    if (SvREFCNT(gv) != 1 || !isGV_with_GP(gv) ||
        (SvFLAGS(gv) & (SVf_FAKE | SVs_OBJECT | SVs_MAGICAL | SVf_READONLY)))
        return;
    GP *gp = GvGP(gv);
    // Any filled slot besides the sub, a second user of the record, or an origin other than this
    // glob means that something would be lost.
    if (!gp || (GvFLAGS(gv) & GVf_INTRO) || gp->gp_refcnt != 1 || gp->gp_sv || gp->gp_av ||
        gp->gp_hv || gp->gp_io || gp->gp_form || gp->gp_egv != gv)
        return;
    HV *stash = GvSTASH(gv);
    if (!stash)
        return;
    const HEK *hek = GvNAME_HEK(gv);
    // The hash functions take a negative length to mean a UTF-8 key.
    const I32 klen = HEK_UTF8(hek) ? -HEK_LEN(hek) : HEK_LEN(hek);
    CV *cv = gp->gp_cv;
    // Deleting the entry drops the stash's count, which was the only one, so gv must not be used
    // after this.
    if (!cv) {
        Zorv_hv_common_key_len(stash, HEK_KEY(hek), klen, HV_ACTION_DELETE | G_DISCARD, nullptr, 0);
        return;
    }
    // The masked comparison demands the constant flag with none of the others set, because a bare
    // reference has no room to record them. The sub must also belong to this stash and name this
    // glob.
    if (!(GvFLAGS(gv) & GVf_MULTI) || (SvFLAGS(cv) & (SVs_OBJECT | SVs_MAGICAL | SVf_READONLY)) ||
        CvSTASH(cv) != stash || CvGV(cv) != gv ||
        (CvFLAGS(cv) & (CVf_METHOD | CVf_LVALUE | CVf_CLONE | CVf_CLONED | CVf_ANON | CVf_UNIQUE |
                        CVf_NODEBUG | CVf_CONST)) != CVf_CONST)
        return;
    SV **slot =
        (SV **)Zorv_hv_common_key_len(stash, HEK_KEY(hek), klen, HV_ACTION_SLOT, nullptr, 0);
    // The name may by now lead to a different value, and then this glob must not be rewritten.
    if (!slot || *slot != (SV *)gv)
        return;
    // The sub owns the constant and goes away with the glob's contents, so a count is taken before
    // clearing.
    SV *value = SvREFCNT_inc((SV *)CvXSUBANY(cv).xcv_xsubany);
    // The head stays in the stash while its contents are torn down. It is cleared as a value with
    // no owners and then given back the one count the stash holds.
    SvREFCNT(gv) = 0;
    Zorv_sv_clear((SV *)gv);
    SvREFCNT(gv) = 1;
    SvFLAGS(gv) = SVt_IV | SVf_ROK;
    // This small type has no body of its own. The body pointer is set back by the field's offset
    // so that reading the integer field lands inside the head. S_gv_init_named can later turn the
    // reference into a full glob again.
    SvANY(gv) = (char *)&gv->sv_u.svu_iv - ZORV_BODY_OFF_IVX;
    SvRV(gv) = value;
}

} // extern "C"
