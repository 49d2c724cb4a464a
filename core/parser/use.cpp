// use and no, loading a module from native code, do FILE, and lexical
// declarations with their attributes.
#include "parser/op_internal.h"
#include "zorv/zorv.h"

namespace {

constexpr U16 S_KEY_our = 141;
constexpr U16 S_KEY_state = 210;

inline OP *S_first(const OP *o) { return cUNOPx(o)->op_first; }

// Without a parser the answer is 0, which equals neither keyword value, so callers fall through to
// their plain "my" case.
inline U16 S_declaring() { return ZV_parser ? ZV_parser->declaring : 0; }

const char *S_declarator() {
    const U16 d = S_declaring();
    return d == S_KEY_our ? "our" : d == S_KEY_state ? "state" : "my";
}

void S_clear_declaring() {
    if (ZV_parser) {
        ZV_parser->declaring = 0;
        ZV_parser->declared_class = nullptr;
    }
}

// Looks at the integer and float flags only: a string constant such as "1.5" does not count as a
// number, and neither does a null SV. Zorv_utilize relies on both answers.
inline bool S_has_number(const SV *sv) { return sv && (SvFLAGS(sv) & (SVf_IOK | SVf_NOK)); }

// 'CLASS->METHOD(ARGS)' as a method call with the class given by name.
OP *S_method_call(SV *classname, const char *method, OP *args) {
    // The list is put together in call order: class constant first, then the arguments, and the
    // method op last, where the sub call expects what it is to call.
    OP *list = Zorv_prepend_elem(OP_LIST, Zorv_newSVOP(OP_CONST, 0, classname), args);
    OP *meth =
        Zorv_newSVOP(OP_METHOD_NAMED, 0, Zorv_newSVpvn_share(method, (I32)strlen(method), 0));
    list = Zorv_append_elem(OP_LIST, list, meth);
    return Zorv_convert(OP_ENTERSUB, OPf_STACKED | OPf_SPECIAL, list);
}

} // namespace

// Copies only the constants of an attribute list; kids of other kinds are dropped, and a list
// without constants gives null. Copies are needed because each declared variable consumes a list
// of its own, while Zorv_my_attrs frees the original. The two ops share one SV, so each must hold
// a reference to it.
OP *S_dup_attrlist(OP *o) {
    if (o->op_type == OP_CONST) {
        OP *c = Zorv_newSVOP(OP_CONST, o->op_flags, SvREFCNT_inc(cSVOPx(o)->op_sv));
        c->op_private = o->op_private;
        return c;
    }
    OP *list = nullptr;
    if (o->op_flags & OPf_KIDS)
        for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
            if (kid->op_type == OP_CONST)
                list = Zorv_append_elem(OP_LIST, list, S_dup_attrlist(kid));
    return list;
}

namespace {

bool S_attributes_loaded() {
    HV *inc = ZV_incgv ? GvHV(ZV_incgv) : nullptr;
    if (!inc)
        return false;
    // A lookup that creates nothing; 13 is the length of the key. An entry holding the undef SV
    // counts as not loaded.
    HE *he = (HE *)Zorv_hv_common(inc, nullptr, "attributes.zm", 13, 0, 0, nullptr, 0);
    return he && HeVAL(he) != &ZV_sv_undef;
}

// Attributes applied while compiling: `use attributes PACKAGE, \TARGET, ATTRS`;
// for a lexical only the module is loaded here.
void S_apply_attrs(HV *stash, SV *target, OP *attrs, bool for_lex) {
    Zorv_push_scope();
    SV *pkg = stash && HvNAME_get(stash)
                  ? Zorv_newSVpvn_share(HvNAME_get(stash), HvNAMELEN_get(stash), 0)
                  : SvREFCNT_inc(&ZV_sv_no);
    if (for_lex) {
        // The lexical case builds no argument list to take over the package name, so its reference
        // is dropped here.
        SvREFCNT_dec(pkg);
        if (!S_attributes_loaded())
            Zorv_load_module(ZORV_LOADMOD_NOIMPORT, Zorv_newSVpvn("attributes", 10), nullptr);
    } else {
        // The argument order is package, reference, attributes, the same as in the run-time call
        // built by S_apply_attrs_my.
        OP *args = Zorv_prepend_elem(
            OP_LIST, Zorv_newSVOP(OP_CONST, 0, pkg),
            Zorv_prepend_elem(OP_LIST, Zorv_newSVOP(OP_CONST, 0, Zorv_newRV(target)),
                              S_dup_attrlist(attrs)));
        Zorv_load_module(ZORV_LOADMOD_IMPORT_OPS, Zorv_newSVpvn("attributes", 10), nullptr,
                         args);
    }
    Zorv_pop_scope();
}

// 'attributes->import(PACKAGE, \VARIABLE, ATTRS)' run when the declaration runs.
void S_apply_attrs_my(HV *stash, OP *target, OP *attrs, OP **imports) {
    if (!attrs)
        return;
    S_apply_attrs(stash, PAD_SV(target->op_targ), attrs, true);
    // A scalar pad op serves arrays and hashes too: it pushes the pad entry itself instead of its
    // elements, so the reference taken is to the whole variable.
    OP *pad = Zorv_newOP(OP_PADSV, 0);
    pad->op_targ = target->op_targ;
    OP *ref = Zorv_newUNOP(OP_REFGEN, 0, Zorv_mod(pad, OP_REFGEN));
    SV *pkg = stash && HvNAME_get(stash)
                  ? Zorv_newSVpvn_share(HvNAME_get(stash), HvNAMELEN_get(stash), 0)
                  : SvREFCNT_inc(&ZV_sv_no);
    OP *args = Zorv_prepend_elem(OP_LIST, Zorv_newSVOP(OP_CONST, 0, pkg),
                                 Zorv_prepend_elem(OP_LIST, ref, S_dup_attrlist(attrs)));
    OP *call = S_method_call(Zorv_newSVpvn("attributes", 10), "import", Zorv_list(args));
    // The import call runs only for its effect. Void context keeps its return values out of the
    // declaration's own value.
    call->op_flags = (U8)((call->op_flags & ~OPf_WANT) | OPf_WANT_VOID);
    call->op_private |= OPpENTERSUB_NOMOD;
    *imports = Zorv_append_elem(OP_LIST, *imports, call);
}

void S_cant_declare(const OP *o) {
    Zorv_yyerror(Zorv_form("Can't declare %s in \"%s\"", OP_DESC(o), S_declarator()));
}

// Marks the ops of a declaration in place, which is why the recursion over a list can ignore the
// returned op. Calls for attributes of lexicals pile up in *imports, in the order of the
// variables. After a compile error the tree is left as it is.
OP *S_my_kid(OP *o, OP *attrs, OP **imports) {
    if (!o || compile_has_errors())
        return o;
    switch (o->op_type) {
    case OP_LIST:
        for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
            S_my_kid(kid, attrs, imports);
        break;
    // In my (undef, $x) the undef is a placeholder: it declares nothing and gets no flags.
    case OP_UNDEF:
        return o;
    case OP_RV2SV:
    case OP_RV2AV:
    case OP_RV2HV: {
        OP *kid = S_first(o);
        if (kid->op_type != OP_GV) {
            S_cant_declare(o);
        } else if (attrs) {
            GV *gv = (GV *)cSVOPx(kid)->op_sv;
            S_clear_declaring();
            // The glob slot is created if missing, so that there is a real scalar, array or hash
            // to take a reference to. A package variable exists at compile time, hence its
            // attributes are applied at once and nothing is added to *imports.
            SV *target = o->op_type == OP_RV2SV   ? GvSV_(Zorv_gv_add_by_type(gv, SVt_NULL))
                         : o->op_type == OP_RV2AV ? (SV *)GvAV(Zorv_gv_add_by_type(gv, SVt_PVAV))
                                                  : (SV *)GvHV(Zorv_gv_add_by_type(gv, SVt_PVHV));
            S_apply_attrs(GvSTASH(gv), target, attrs, false);
        }
        o->op_private |= OPpOUR_INTRO;
        return o;
    }
    case OP_PADSV:
    case OP_PADAV:
    case OP_PADHV:
    case OP_PUSHMARK:
        if (attrs && o->op_type != OP_PUSHMARK) {
            S_clear_declaring();
            // A typed lexical passes its declared class to the attribute import; an untyped one
            // passes the package being compiled.
            HV *stash = Zorv_pad_compname_type(o->op_targ);
            S_apply_attrs_my(stash ? stash : ZV_curstash, o, attrs, imports);
        }
        break;
    default:
        S_cant_declare(o);
        return o;
    }
    o->op_flags |= OPf_MOD;
    o->op_private |= OPpLVAL_INTRO;
    if (S_declaring() == S_KEY_state)
        o->op_private |= OPpPAD_STATE;
    return o;
}

// Takes the character after the sigil, with len counting the sigil. A lone underscore passes only
// for a scalar: $_ is accepted, @_ (len 2) is refused, and @_x (len 3) is accepted.
bool S_is_word_start(U8 c, bool dollar, STRLEN len) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    if ((ZV_hints & HINT_UTF8) && c >= 0xC0 && c <= 0xFD)
        return true;
    return c == '_' && (dollar || len > 2);
}

// A sub named do, current and imported, in the stash.
GV *S_do_override(HV *stash) {
    if (!stash)
        return nullptr;
    HE *he = (HE *)Zorv_hv_common(stash, nullptr, "do", 2, 0, 0, nullptr, 0);
    if (!he)
        return nullptr;
    GV *gv = (GV *)HeVAL(he);
    // The entry must be a full glob with a real sub: a nonzero GvCVGEN marks a cached method
    // lookup. The sub must also be imported, so merely defining a sub named do in a package does
    // not replace the builtin.
    if (SvTYPE(gv) != SVt_PVGV || !isGV_with_GP(gv) || !GvCV(gv) || GvCVGEN(gv) ||
        !(GvFLAGS(gv) & GVf_IMPORTED_CV))
        return nullptr;
    return gv;
}

} // namespace

extern "C" {

void Zorv_utilize(int aver, I32 floor, OP *version, OP *idop, OP *arg) {
    if (idop->op_type != OP_CONST)
        Zorv_croak("Module name must be constant");
    SV *name = cSVOPx(idop)->op_sv;
    OP *veop = nullptr;
    if (version) {
        SV *vesv = version->op_type == OP_CONST ? cSVOPx(version)->op_sv : nullptr;
        // What was parsed as a version may be the import list. With use Foo "bar" the constant has
        // no number and no other argument follows, so it becomes arg; use Foo 1.2 goes on to build
        // Foo->VERSION(1.2).
        if (!arg && vesv && !S_has_number(vesv)) {
            arg = version;
        } else {
            if (!S_has_number(vesv))
                Zorv_croak("Version number must be a constant number");
            veop = S_method_call(Zorv_newSVsv(name), "VERSION", Zorv_list(version));
        }
    }
    OP *imop;
    // An explicit empty list, as in use Foo (), arrives as a stub and stands in for the import
    // call, so import is not called at all.
    if (arg && arg->op_type == OP_STUB) {
        imop = arg;
    } else if (S_has_number(name)) {
        // A number in place of the module name, as in use 5, has nothing to import. For no, the
        // constant is flagged so that require can tell the two apart.
        imop = nullptr;
        if (arg)
            Zorv_op_free(arg);
        if (!aver)
            idop->op_private |= OPpCONST_NOVER;
    } else {
        imop = S_method_call(Zorv_newSVsv(name), aver ? "import" : "unimport", Zorv_list(arg));
    }
    // The order matters: load the module, check its version, then import. The three statements
    // become the body of a BEGIN sub, so they take effect before the following source is compiled.
    OP *body = Zorv_newSTATEOP(0, nullptr, Zorv_newUNOP(OP_REQUIRE, 0, idop));
    body = Zorv_append_list(OP_LINESEQ, body, Zorv_newSTATEOP(0, nullptr, veop));
    body = Zorv_append_list(OP_LINESEQ, body, Zorv_newSTATEOP(0, nullptr, imop));
    Zorv_newATTRSUB(floor, Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpvn_share("BEGIN", 5, 0)), nullptr,
                    nullptr, body);
    ZV_hints |= HINT_BLOCK_SCOPE;
    if (ZV_parser) {
        ZV_parser->statement_line = 0xFFFFFFFFu; // none: the next statement takes its own line
        ZV_parser->expect = EXPECT_STATEMENT;
    }
    ZV_cop_seqmax++;
}

void Zorv_load_module(U32 flags, SV *name, SV *ver, ...) {
    va_list args;
    va_start(args, ver);
    Zorv_vload_module(flags, name, ver, &args);
    va_end(args);
}

// The flags decide what is read from args: nothing for NOIMPORT, which wins if both are set, one
// op list for IMPORT_OPS, and otherwise SVs up to a null pointer. That final null is required of
// the caller.
void Zorv_vload_module(U32 flags, SV *name, SV *ver, va_list *args) {
    OP *modname = Zorv_newSVOP(OP_CONST, 0, name);
    modname->op_private |= OPpCONST_BARE;
    OP *veop = ver ? Zorv_newSVOP(OP_CONST, 0, ver) : nullptr;
    OP *imop = nullptr;
    if (flags & ZORV_LOADMOD_NOIMPORT) {
        // An empty parenthesised list is the stub that Zorv_utilize recognises as "do not call
        // import". Leaving imop null would call import without arguments instead.
        imop = Zorv_sawparens(Zorv_newNULLLIST());
    } else if (flags & ZORV_LOADMOD_IMPORT_OPS) {
        imop = va_arg(*args, OP *);
    } else {
        for (SV *sv = va_arg(*args, SV *); sv; sv = va_arg(*args, SV *))
            imop = Zorv_append_elem(OP_LIST, imop, Zorv_newSVOP(OP_CONST, 0, sv));
    }
    Zorv_push_scope();
    Zorv_save_vptr(&ZV_curcop);
    // Zorv_utilize changes the parser's line and expected token. A temporary parser takes those
    // changes, and leaving the scope brings back the caller's parser and current op.
    Zorv_lex_start(nullptr, nullptr, false);
    Zorv_utilize(!(flags & ZORV_LOADMOD_DENY), Zorv_start_subparse(0, 0), veop, modname, imop);
    Zorv_pop_scope();
}

OP *Zorv_dofile(OP *term, I32 force_builtin) {
    GV *gv = nullptr;
    if (!force_builtin) {
        // The current package's override comes before the global one.
        gv = S_do_override(ZV_curstash ? ZV_curstash : ZV_defstash);
        if (!gv)
            gv = S_do_override(ZV_globalstash);
    }
    if (gv) {
        OP *cvop = Zorv_newUNOP(OP_RV2CV, 0, Zorv_newGVOP(OP_GV, 0, gv));
        OP *list = Zorv_append_elem(OP_LIST, term, Zorv_scalar(cvop));
        return Zorv_ck_subr(Zorv_newUNOP(OP_ENTERSUB, OPf_STACKED, list));
    }
    return Zorv_newUNOP(OP_DOFILE, 0, Zorv_scalar(term));
}

PADOFFSET Zorv_allocmy(const char *name, STRLEN len, U32 flags) {
    if (flags)
        Zorv_croak("panic: allocmy illegal flag bits 0x%lx", (unsigned long)flags);
    const bool is_our = S_declaring() == S_KEY_our;
    if (len > 1 && !is_our && !S_is_word_start((U8)name[1], name[0] == '$', len)) {
        const U8 c = (U8)name[1];
        const char *what = S_declaring() == S_KEY_state ? "state" : "my";
        if (c < 0x20 || c > 0x7E || strchr("\t\n\r\f", c)) {
            // Flipping bit 64 turns a control character into its caret letter: byte 23 becomes 87,
            // so the message shows $^W.
            const U8 letter = (U8)(((c >= 'a' && c <= 'z') ? c - 32 : c) ^ 64);
            Zorv_yyerror(Zorv_form("Can't use global %c^%c%.*s in \"%s\"", name[0], letter,
                                   (int)(len - 2), name + 2, what));
        } else {
            Zorv_yyerror(Zorv_form("Can't use global %.*s in \"%s\"", (int)len, name, what));
        }
    }
    HV *ourstash = nullptr;
    U32 padflags = 0;
    if (is_our) {
        padflags = PAD_ADD_OUR;
        // our $_ belongs to the default stash whatever the current package; other names go to the
        // current one.
        ourstash = (len == 2 && name[0] == '$' && name[1] == '_') || !ZV_curstash ? ZV_defstash
                                                                                 : ZV_curstash;
    } else if (S_declaring() == S_KEY_state) {
        padflags = PAD_ADD_STATE;
    }
    HV *typestash = ZV_parser ? ZV_parser->declared_class : nullptr;
    const PADOFFSET off = Zorv_pad_add_name(name, len, padflags, typestash, ourstash);
    // A state variable in an anonymous sub forces cloning, or all closures made from that sub
    // would share the one variable.
    if (S_declaring() == S_KEY_state && ZV_compcv && (CvFLAGS(ZV_compcv) & CVf_ANON))
        CvFLAGS(ZV_compcv) |= CVf_CLONE;
    return off;
}

OP *Zorv_my_attrs(OP *o, OP *attrs) {
    // Queued before the inner scope opens, so the attributes stay alive until the caller's scope
    // is left.
    if (attrs)
        Zorv_save_freeop(attrs);
    OP *imports = nullptr;
    // Applying attributes loads a module, which may die.
    S_op_guard guard = {{o, nullptr, nullptr}};
    Zorv_push_scope();
    S_guard_ops(&guard);
    o = S_my_kid(o, attrs, &imports);
    // Disarmed before the scope is popped; otherwise the guard would still cover the ops about to
    // be returned.
    guard = {};
    Zorv_pop_scope();
    if (imports) {
        // For a single scalar the imports run first and the variable comes last, because a list in
        // scalar context yields its last element: my $x : Foo = 1 must assign to $x. In the other
        // cases the imports follow the declaration.
        if (o->op_type == OP_PADSV) {
            OP *list = Zorv_append_elem(OP_LIST, imports, o);
            o = Zorv_scalar(list);
            o->op_private |= OPpLVAL_INTRO;
        } else {
            o = Zorv_append_list(OP_LIST, o, imports);
        }
    }
    S_clear_declaring();
    return o;
}

// Splits the string at whitespace into one constant per attribute: " lvalue  method " gives
// "lvalue" and "method". A len of 0 means the string is measured here. A blank string leaves attrs
// null, and the import gets just the package and the code reference.
void Zorv_apply_attrs_string(const char *stashpv, CV *cv, const char *attrstr, STRLEN len) {
    if (!len)
        len = strlen(attrstr);
    OP *attrs = nullptr;
    const char *end = attrstr + len;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    while (attrstr < end) {
        while (attrstr < end && space(*attrstr))
            attrstr++;
        const char *start = attrstr;
        while (attrstr < end && !space(*attrstr))
            attrstr++;
        // Trailing blanks end the scan with an empty word, which must not become an attribute.
        if (attrstr > start)
            attrs = Zorv_append_elem(
                OP_LIST, attrs,
                Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpvn(start, (STRLEN)(attrstr - start))));
    }
    OP *args = Zorv_prepend_elem(
        OP_LIST, Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpv(stashpv, 0)),
        Zorv_prepend_elem(OP_LIST, Zorv_newSVOP(OP_CONST, 0, Zorv_newRV((SV *)cv)), attrs));
    Zorv_load_module(ZORV_LOADMOD_IMPORT_OPS, Zorv_newSVpvn("attributes", 10), nullptr, args);
}

} // extern "C"
