// The built-in native subs of the root class and of class version, class
// membership and role tests, and their registration at start-up.
#include <cstring>

#include "xs_internal.h"
#include "zorv/zorv.h"

namespace {

// Whether the hash holds the key (a negative length marks UTF-8 key bytes).
bool key_exists(HV *hv, const char *key, I32 klen) {
    return Zorv_hv_common_key_len(hv, key, klen, HV_ACTION_EXISTS, nullptr, 0) != nullptr;
}

const char kFile[] = "universal.cpp";

// Defined reference, non-empty string, or a magical value with a non-empty string.
bool S_valid_invocant(SV *sv) {
    // Magic is fetched once here, so the string conversion below passes flags 0 and does not fetch
    // it a second time.
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    if (!SvOK(sv))
        return false;
    if (SvROK(sv))
        return true;
    // Numbers are judged by their string form, so 0 passes as "0" with length 1, while a defined
    // but empty string is refused.
    STRLEN len = 0;
    (void)Zorv_sv_2pv_flags(sv, &len, 0);
    return len > 0;
}

SV **S_hv_slot(HV *hv, const char *key, I32 klen) {
    return (SV **)Zorv_hv_common_key_len(hv, key, klen, HV_ACTION_SLOT, nullptr, 0);
}

// Builds a set of class names from the linearised parents and keeps it in the stash's meta record,
// so later calls return the same hash. Only the presence of a key matters; the stored values are
// all the shared undef. The result belongs to the meta record and callers must not release it.
HV *S_get_isa_hash(HV *stash) {
    struct mro_meta *meta = HvMROMETA(stash);
    // Asked for before meta->isa is tested, so the test sees the state that the linearisation
    // leaves behind.
    AV *linear = Zorv_mro_get_linear_isa(stash);
    if (meta->isa)
        return meta->isa;
    HV *isa = (HV *)Zorv_newSV_type(SVt_PVHV);
    SvFLAGS(isa) |= SVphv_SHAREKEYS;
    for (I32 i = 0; i <= AvFILLp(linear); i++) {
        SV *name = AvARRAY(linear)[i];
        STRLEN len;
        const char *p = Zorv_sv_2pv_flags(name, &len, 0);
        Zorv_hv_common_key_len(isa, p, (I32)len, HV_ACTION_STORE, &ZV_sv_undef, 0);
    }
    // The class's own name is stored from its HEK, with the length negated when the key bytes are
    // UTF-8 and with the hash value already at hand.
    if (const HEK *hek = HvNAME_HEK(stash))
        Zorv_hv_common_key_len(isa, HEK_KEY(hek), HEK_UTF8(hek) ? -(I32)HEK_LEN(hek) : HEK_LEN(hek),
                               HV_ACTION_STORE, &ZV_sv_undef, HEK_HASH(hek));
    // Puts the root class into the set, so a test against UNIVERSAL succeeds for a class that
    // names no parents.
    Zorv_hv_common_key_len(isa, "UNIVERSAL", 9, HV_ACTION_STORE, &ZV_sv_undef, 0);
    // Set after the last store, so the hash is complete before it is marked read-only and
    // published in the meta record.
    SvFLAGS(isa) |= SVf_READONLY;
    meta->isa = isa;
    return isa;
}

// Tries the name as given, then the name the package itself carries. The second step matters when
// one package is reachable by several names: if "main::Foo" leads to the stash named "Foo", the
// first test misses and the second finds "Foo".
bool S_isa_lookup(HV *stash, const char *name) {
    HV *isa = S_get_isa_hash(stash);
    const I32 len = (I32)strlen(name);
    if (key_exists(isa, name, len))
        return true;
    // Flags 0 only looks the package up, so asking about an unknown class does not create it.
    HV *other = Zorv_gv_stashpvn(name, (U32)len, 0);
    if (other) {
        const HEK *hek = HvNAME_HEK(other);
        if (hek &&
            key_exists(isa, HEK_KEY(hek), HEK_UTF8(hek) ? -(I32)HEK_LEN(hek) : (I32)HEK_LEN(hek)))
            return true;
    }
    return false;
}

// A reference to an object of class version or of a class derived from it.
bool S_is_version(SV *sv) {
    return SvROK(sv) && Zorv_sv_derived_from(sv, "version");
}

// An object gives its class and a plain value is taken as a package name. An unblessed reference
// gives null, as does a name without a package, so callers must test the result.
HV *S_invocant_stash(SV *sv) {
    if (SvROK(sv)) {
        SV *ref = SvRV(sv);
        return SvOBJECT(ref) ? SvSTASH(ref) : nullptr;
    }
    return Zorv_gv_stashsv(sv, 0);
}

// ---- UNIVERSAL ----

void XS_UNIVERSAL_isa(CV *cv) {
    const Args a = xs_args();
    if (a.items != 2)
        Zorv_croak_xs_usage(cv, "reference, kind");
    SV *sv = a.arg(0);
    if (!S_valid_invocant(sv)) {
        // An unusable invocant yields undef, which is distinct from the false value returned when
        // the class test fails.
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    STRLEN len;
    const char *name = Zorv_sv_2pv_flags(a.arg(1), &len, SVopt_GET_MAGIC);
    xs_return1(a, S_yes_no(Zorv_sv_derived_from(sv, name)));
}

void XS_UNIVERSAL_can(CV *cv) {
    const Args a = xs_args();
    if (a.items != 2)
        Zorv_croak_xs_usage(cv, "object-ref, method");
    SV *sv = a.arg(0);
    if (!S_valid_invocant(sv)) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    STRLEN len;
    const char *name = Zorv_sv_2pv_flags(a.arg(1), &len, SVopt_GET_MAGIC);
    SV *rv = &ZV_sv_undef;
    HV *stash = S_invocant_stash(sv);
    if (stash) {
        // The last argument turns the AUTOLOAD fallback off, so a method that only AUTOLOAD would
        // serve is reported as undef.
        GV *gv = Zorv_gv_fetchmethod_autoload(stash, name, 0);
        if (gv && isGV_with_GP(gv) && GvCV(gv))
            rv = Zorv_sv_2mortal(Zorv_newRV((SV *)GvCV(gv)));
    }
    xs_return1(a, rv);
}

// Leaves the decision to Zorv_sv_does, which may call the invocant's own isa method; a class that
// overrides isa therefore changes this answer too.
void XS_UNIVERSAL_DOES(CV *) {
    const Args a = xs_args();
    if (a.items != 2)
        Zorv_croak("Usage: invocant->DOES(kind)");
    STRLEN len;
    const char *name = Zorv_sv_2pv_flags(a.arg(1), &len, SVopt_GET_MAGIC);
    xs_return1(a, S_yes_no(Zorv_sv_does(a.arg(0), name)));
}

// Finds the package, reads its $VERSION as a version object, and with a second argument croaks
// unless that version is at least the one requested. When the check passes, or none was asked for,
// it returns the version as a string, or undef if the package has none.
void XS_UNIVERSAL_VERSION(CV *) {
    const Args a = xs_args();
    SV *sv = a.items > 0 ? a.arg(0) : &ZV_sv_undef;
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    HV *pkg;
    if (SvROK(sv)) {
        SV *ref = SvRV(sv);
        if (!SvOBJECT(ref))
            Zorv_croak("Cannot find version of an unblessed reference");
        pkg = SvSTASH(ref);
    } else {
        pkg = Zorv_gv_stashsv(sv, 0);
    }
    SV *version = &ZV_sv_undef;
    bool defined = false;
    if (pkg) {
        SV **gvp = S_hv_slot(pkg, "VERSION", 7);
        // A stash entry need not be a full glob, so this is checked before its scalar slot is
        // read.
        if (gvp && isGV_with_GP(*gvp)) {
            SV *vsv = GvSV_((GV *)*gvp);
            if (vsv && SvOK(vsv)) {
                // Works on a copy because Zorv_upg_version changes its argument in place; the
                // package's own $VERSION keeps the form it was given.
                version = Zorv_sv_mortalcopy(vsv);
                if (!S_is_version(version))
                    Zorv_upg_version(version, false);
                defined = true;
            }
        }
    }
    if (a.items > 1) {
        SV *req = a.arg(1);
        // Without a version any request fails. The message names the package when there is one,
        // otherwise the text of the invocant.
        if (!defined) {
            if (pkg) {
                const char *name = HvNAME_get(pkg);
                Zorv_croak("%s does not define $%s::VERSION--version check failed", name, name);
            }
            STRLEN len;
            Zorv_croak("%s defines neither package nor VERSION--version check failed",
                       Zorv_sv_2pv_flags(sv, &len, 0));
        }
        if (!S_is_version(req))
            req = Zorv_sv_2mortal(Zorv_new_version(req));
        // Equal versions pass: only a request greater than the package's version croaks. Since
        // defined is true at this point, pkg is known to be non-null for the message.
        if (Zorv_vcmp(req, version) > 0) {
            SV *want;
            SV *have;
            SV *obj = SvRV(req);
            // The request decides how both numbers are printed, so the two halves of the message
            // use the same notation and can be compared by eye.
            if (key_exists((HV *)obj, "qv", 2)) {
                want = Zorv_vnormal(req);
                have = Zorv_vnormal(version);
            } else {
                want = Zorv_vstringify(req);
                have = Zorv_vstringify(version);
            }
            // Made mortal before the croak, which does not return here, so that both strings are
            // still released.
            Zorv_sv_2mortal(want);
            Zorv_sv_2mortal(have);
            Zorv_croak("%s version %-p required--this is only version %-p", HvNAME_get(pkg), want,
                       have);
        }
    }
    if (defined && S_is_version(version))
        xs_return1(a, Zorv_sv_2mortal(Zorv_vstringify(version)));
    else
        xs_return1(a, version);
}

// ---- class version ----

SV *S_lobj(const Args &a, CV *cv, const char *usage) {
    if (a.items < 1)
        Zorv_croak_xs_usage(cv, usage);
    SV *lobj = a.arg(0);
    // Both tests are needed: the plain string "version" also passes the class test, but it has
    // nothing to dereference. The result is the hash inside the reference, which is what the
    // callers hand to the comparison and formatting functions or search for keys.
    if (!Zorv_sv_derived_from(lobj, "version") || !SvROK(lobj))
        Zorv_croak("lobj is not of type version");
    return SvRV(lobj);
}

// The class may be given as an object, whose class is then used, or as a name. A name without a
// package gets one created through GV_ADD.
SV *S_rebless(SV *rv, SV *classsv) {
    const char *classname;
    STRLEN len;
    if (SvROK(classsv) && SvOBJECT(SvRV(classsv)))
        classname = HvNAME_get(SvSTASH(SvRV(classsv)));
    else
        classname = Zorv_sv_2pv_flags(classsv, &len, SVopt_GET_MAGIC);
    // For "version" itself the reference is left with the blessing it already has.
    if (classname && strcmp(classname, "version") != 0)
        Zorv_sv_bless(rv, Zorv_gv_stashpv(classname, GV_ADD));
    return rv;
}

// Serves both new and parse. With no version, or an undefined one, the object stands for "0"; with
// two arguments the second is the version.
void XS_version_new(CV *cv) {
    const Args a = xs_args();
    if (a.items > 3)
        Zorv_croak_xs_usage(cv, "class, version");
    if (a.items < 1)
        Zorv_croak_xs_usage(cv, "class, version");
    SV *vs;
    SV *rv;
    if (a.items == 1 || !SvOK(a.arg(1))) {
        vs = Zorv_sv_2mortal(Zorv_newSVpvn("0", 1));
        rv = Zorv_new_version(vs);
    } else if (a.items == 3) {
        // In the three-argument form the number comes from the third argument and gets a "v" in
        // front: "1.2" becomes "v1.2". The second argument only has to be defined.
        STRLEN len;
        const char *p = Zorv_sv_2pv_flags(a.arg(2), &len, SVopt_GET_MAGIC);
        vs = Zorv_sv_2mortal(Zorv_newSVpvf("v%s", p));
        rv = Zorv_new_version(vs);
    } else {
        rv = Zorv_new_version(a.arg(1));
    }
    // Handed to the temporaries before reblessing, so an error raised there does not leak the
    // object.
    Zorv_sv_2mortal(rv);
    S_rebless(rv, a.arg(0));
    xs_return1(a, rv);
}

void XS_version_stringify(CV *cv) {
    const Args a = xs_args();
    SV *lobj = S_lobj(a, cv, "lobj, ...");
    xs_return1(a, Zorv_sv_2mortal(Zorv_vstringify(lobj)));
}

void XS_version_numify(CV *cv) {
    const Args a = xs_args();
    SV *lobj = S_lobj(a, cv, "lobj, ...");
    xs_return1(a, Zorv_sv_2mortal(Zorv_vnumify(lobj)));
}

void XS_version_normal(CV *cv) {
    const Args a = xs_args();
    SV *lobj = S_lobj(a, cv, "lobj, ...");
    xs_return1(a, Zorv_sv_2mortal(Zorv_vnormal(lobj)));
}

// Serves cmp, <=> and vcmp. A true third argument says the operands arrived reversed: "1.2" <=> $v
// comes in as ($v, "1.2", true), and the comparison is turned round so that the sign fits the
// expression as written.
void XS_version_vcmp(CV *cv) {
    const Args a = xs_args();
    SV *lobj = S_lobj(a, cv, "lobj, ...");
    SV *robj = a.items > 1 ? a.arg(1) : &ZV_sv_undef;
    const IV swap = a.items > 2 ? Zorv_sv_2iv_flags(a.arg(2), SVopt_GET_MAGIC) : 0;
    // A right operand that is not yet a version object is converted into a temporary one, with
    // undef counting as "0".
    if (!S_is_version(robj)) {
        SV *src = SvOK(robj) ? robj : Zorv_sv_2mortal(Zorv_newSVpvn("0", 1));
        robj = Zorv_sv_2mortal(Zorv_new_version(src));
    }
    // S_lobj has already dereferenced the left operand, so the right one is dereferenced too and
    // both sides have the same form.
    SV *rs = SvRV(robj);
    const int r = swap ? Zorv_vcmp(rs, lobj) : Zorv_vcmp(lobj, rs);
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(r)));
}

// The truth value is the comparison with version 0: an equal version gives 0, which is false,
// while 1 or -1 is true.
void XS_version_boolean(CV *cv) {
    const Args a = xs_args();
    SV *lobj = S_lobj(a, cv, "lobj, ...");
    SV *zero = Zorv_sv_2mortal(Zorv_new_version(Zorv_sv_2mortal(Zorv_newSVpvn("0", 1))));
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(Zorv_vcmp(lobj, SvRV(zero)))));
}

// Croaks on every path. It stands behind operators that version objects do not support, and the
// class test only chooses which message is given.
void XS_version_noop(CV *cv) {
    const Args a = xs_args();
    if (a.items < 1)
        Zorv_croak_xs_usage(cv, "lobj, ...");
    if (Zorv_sv_derived_from(a.arg(0), "version") && SvROK(a.arg(0)))
        Zorv_croak("operation not supported with version object");
    Zorv_croak("lobj is not of type version");
}

void XS_version_is_alpha(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "lobj");
    SV *lobj = S_lobj(a, cv, "lobj");
    // The mere presence of the key is the answer; its value is not read.
    xs_return1(a, S_yes_no(key_exists((HV *)lobj, "alpha", 5)));
}

void XS_version_is_qv(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "lobj");
    SV *lobj = S_lobj(a, cv, "lobj");
    xs_return1(a, S_yes_no(key_exists((HV *)lobj, "qv", 2)));
}

void XS_version_qv(CV *) {
    const Args a = xs_args();
    if (a.items < 1) {
        xs_return0(a);
        return;
    }
    SV *ver = a.arg(0);
    SV *classsv = nullptr;
    // With two arguments the class comes first and the version second, as in a method call; with
    // one, the argument is the version itself.
    if (a.items == 2) {
        if (SvOK(a.arg(1))) {
            ver = a.arg(1);
            classsv = a.arg(0);
        } else {
            classsv = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
        }
    }
    SV *rv;
    // A value carrying v-string magic goes to Zorv_new_version as it is. Anything else is copied
    // first, because the upgrade rewrites its argument and the caller's value must stay unchanged.
    if (SvMAGICAL(ver) && Zorv_mg_find(ver, ZORV_MAGIC_vstring)) {
        rv = Zorv_sv_2mortal(Zorv_new_version(ver));
    } else {
        rv = Zorv_sv_2mortal(Zorv_newSV(0));
        Zorv_sv_setsv_flags(rv, ver, SVopt_GET_MAGIC);
        Zorv_upg_version(rv, true);
    }
    if (classsv) {
        if (SvROK(classsv) || SvCUR(classsv) > 0 || !SvPOK(classsv))
            S_rebless(rv, classsv);
        else
            Zorv_sv_bless(rv, Zorv_gv_stashpvn("", 0, GV_ADD));
    }
    xs_return1(a, rv);
}

// The built-in native subs in the order they are registered; those with a
// prototype get it through Zorv_newXS_flags.
struct S_native {
    const char *name;
    XSUBADDR_t fn;
    // Null means no prototype. S_register and S_install test the pointer, not the text, so an
    // empty prototype is still set.
    const char *proto;
};

const S_native kUniversal[] = {
    {"UNIVERSAL::isa", XS_UNIVERSAL_isa, nullptr},
    {"UNIVERSAL::can", XS_UNIVERSAL_can, nullptr},
    {"UNIVERSAL::DOES", XS_UNIVERSAL_DOES, nullptr},
    {"UNIVERSAL::VERSION", XS_UNIVERSAL_VERSION, nullptr},
};

// Names of one package are kept next to each other because S_register_all reuses the package of
// the previous entry. Several entries share a function, such as "version::(<=>" and
// "version::vcmp". A sub added out of place still registers, but costs full package lookups.
const S_native kBeforeDestroy[] = {
    {"version::()", XS_version_noop, nullptr},
    {"version::new", XS_version_new, nullptr},
    {"version::parse", XS_version_new, nullptr},
    {"version::(\"\"", XS_version_stringify, nullptr},
    {"version::stringify", XS_version_stringify, nullptr},
    {"version::(0+", XS_version_numify, nullptr},
    {"version::numify", XS_version_numify, nullptr},
    {"version::normal", XS_version_normal, nullptr},
    {"version::(cmp", XS_version_vcmp, nullptr},
    {"version::(<=>", XS_version_vcmp, nullptr},
    {"version::vcmp", XS_version_vcmp, nullptr},
    {"version::(bool", XS_version_boolean, nullptr},
    {"version::boolean", XS_version_boolean, nullptr},
    {"version::(nomethod", XS_version_noop, nullptr},
    {"version::noop", XS_version_noop, nullptr},
    {"version::is_alpha", XS_version_is_alpha, nullptr},
    {"version::qv", XS_version_qv, nullptr},
    {"version::declare", XS_version_qv, nullptr},
    {"version::is_qv", XS_version_is_qv, nullptr},
    {"utf8::is_utf8", XS_utf8_is_utf8, nullptr},
    {"utf8::valid", XS_utf8_valid, nullptr},
    {"utf8::encode", XS_utf8_encode, nullptr},
    {"utf8::decode", XS_utf8_decode, nullptr},
    {"utf8::upgrade", XS_utf8_upgrade, nullptr},
    {"utf8::downgrade", XS_utf8_downgrade, nullptr},
    {"utf8::native_to_unicode", XS_utf8_native_to_unicode, nullptr},
    {"utf8::unicode_to_native", XS_utf8_unicode_to_native, nullptr},
    {"Internals::SvREADONLY", XS_Internals_SvREADONLY, "\\[$%@];$"},
    {"Internals::SvREFCNT", XS_Internals_SvREFCNT, "\\[$%@];$"},
    {"Internals::hv_clear_placeholders", XS_Internals_hv_clear_placehold, "\\%"},
    {"ZorvIO::get_layers", XS_ZorvIO_get_layers, "*;@"},
};

const S_native kAfterDestroy[] = {
    {"Internals::hash_seed", XS_Internals_hash_seed, ""},
    {"Internals::rehash_seed", XS_Internals_rehash_seed, ""},
    {"Internals::HvREHASH", XS_Internals_HvREHASH, "\\%"},
    {"re::is_regexp", XS_re_is_regexp, "$"},
    {"re::regname", XS_re_regname, ";$$"},
    {"re::regnames", XS_re_regnames, ";$"},
    {"re::regnames_count", XS_re_regnames_count, ""},
    {"re::regexp_pattern", XS_re_regexp_pattern, "$"},
    {"Tie::Hash::NamedCapture::FETCH", XS_Tie_Hash_NamedCapture_FETCH, nullptr},
    {"Tie::Hash::NamedCapture::STORE", XS_Tie_Hash_NamedCapture_STORE, nullptr},
    {"Tie::Hash::NamedCapture::DELETE", XS_Tie_Hash_NamedCapture_DELETE, nullptr},
    {"Tie::Hash::NamedCapture::CLEAR", XS_Tie_Hash_NamedCapture_CLEAR, nullptr},
    {"Tie::Hash::NamedCapture::EXISTS", XS_Tie_Hash_NamedCapture_EXISTS, nullptr},
    {"Tie::Hash::NamedCapture::FIRSTKEY", XS_Tie_Hash_NamedCapture_FIRSTK, nullptr},
    {"Tie::Hash::NamedCapture::NEXTKEY", XS_Tie_Hash_NamedCapture_NEXTK, nullptr},
    {"Tie::Hash::NamedCapture::SCALAR", XS_Tie_Hash_NamedCapture_SCALAR, nullptr},
    {"Tie::Hash::NamedCapture::flags", XS_Tie_Hash_NamedCapture_flags, nullptr},
};

// The general route, used for the first sub of all and whenever S_install declines.
CV *S_register(const S_native &e) {
    if (e.proto)
        return Zorv_newXS_flags(e.name, e.fn, kFile, e.proto, 0);
    return Zorv_newXS(e.name, e.fn, kFile);
}

// Where the registration stands: whether the file's glob is made, the last
// glob made with its package, and the class whose method caches are still to
// hear of the subs added to it since the last report.
struct S_progress {
    bool file_made = false;
    // Points into the name of a table entry and is not terminated at the end of the package;
    // pkglen, which excludes the "::", marks where it stops.
    const char *pkg = nullptr;
    STRLEN pkglen = 0;
    const GV *last = nullptr;
    HV *changed = nullptr;
    U32 added = 0;
};

// One report per run of subs of a class, with the count Zorv_newXS would have
// reported one by one: nothing looks at the generations in between.
void S_report_changes(S_progress &at) {
    // If no UNIVERSAL sub exists beforehand, isa goes through Zorv_newXS and the other three are
    // counted, so that table ends in one report with a count of 3.
    if (at.added)
        Zorv_mro_methods_changed_in_(at.changed, at.added);
    at.changed = nullptr;
    at.added = 0;
}

// What Zorv_newXS makes of a glob without a sub, once the file's glob is made;
// nullptr when the glob holds a sub already, which Zorv_newXS handles. None of
// the names is that of a special block.
CV *S_install(GV *gv, const S_native &e, S_progress &at) {
    if (!gv || GvCV(gv))
        return nullptr;
    CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    GvCV(gv) = cv;
    GvCVGEN(gv) = 0;
    // Only one class can be pending, so the count for the previous class is reported before this
    // one takes its place.
    if (GvSTASH(gv) != at.changed) {
        S_report_changes(at);
        at.changed = GvSTASH(gv);
    }
    at.added++;
    CvGV(cv) = gv;
    // The sub keeps the pointer rather than a copy, which works because kFile has static storage.
    CvFILE(cv) = (char *)kFile;
    CvFLAGS(cv) |= CVf_ISXSUB;
    CvXSUB(cv) = e.fn;
    // A sub's prototype is held as the string value of the CV itself.
    if (e.proto)
        Zorv_sv_setpv((SV *)cv, e.proto);
    return cv;
}

// Registers the table in order. Start-up makes most of its globs here, and a
// full lookup walks the package path of each name again: a run of names of one
// package finds the package once, and its globs share the file and line of the
// one before.
template <size_t N> void S_register_all(const S_native (&table)[N], S_progress &at) {
    // What runs between tables may make globs under another line.
    at.last = nullptr;
    // Three routes lead to a sub: the shortcut within the last package, a full glob lookup
    // followed by S_install, or Zorv_newXS when neither delivers one.
    for (const S_native &e : table) {
        const STRLEN len = strlen(e.name);
        CV *cv = nullptr;
        // Most names are in the package of the one before: its prefix and a
        // name without colons.
        const bool same = at.last && strncmp(e.name, at.pkg, at.pkglen + 2) == 0 &&
                          !strchr(e.name + at.pkglen + 2, ':');
        // After "version::()" pkglen is 7, so "version::new" matches on the nine characters
        // "version::" and the rest, "new", has no colon. The glob is then looked up directly in
        // that stash with a name length of 12 - 7 - 2 = 3.
        if (same) {
            cv = S_install(Zorv_gv_fetchpvn_in_stash_like(GvSTASH(at.last), e.name, len,
                                                          len - at.pkglen - 2, at.last),
                           e, at);
        } else {
            const char *last = nullptr;
            // Finds the last "::", so nested packages are split correctly: in
            // "Tie::Hash::NamedCapture::FETCH" the matches are at 3, 9 and 23, and pkglen becomes
            // 23.
            for (const char *p = e.name; (p = strstr(p, "::")); p += 2)
                last = p;
            at.pkg = e.name;
            at.pkglen = last ? (STRLEN)(last - e.name) : 0;
            // S_install relies on the file's glob being there. Until one sub has gone through
            // Zorv_newXS, cv stays null and the general route below is taken.
            if (last && at.file_made)
                cv = S_install(Zorv_gv_fetchpvn_flags(e.name, len, GVopt_ADD_MULTI, SVt_PVCV), e,
                               at);
        }
        // Pending changes are reported first, since Zorv_newXS reports its own and the order of
        // the reports should follow the order of registration.
        if (!cv) {
            S_report_changes(at);
            cv = S_register(e);
        }
        at.file_made = true;
        const bool qualified = same || at.pkglen;
        // The shortcut needs a glob with a known stash. If either is absent, last is cleared and
        // the next name takes the full lookup.
        at.last = qualified && CvGV(cv) && GvSTASH(CvGV(cv)) ? CvGV(cv) : nullptr;
    }
    // Nothing may stay pending after the table, because the code run between tables may look up
    // methods or define subs.
    S_report_changes(at);
}

} // namespace

extern "C" {

// A reference also matches its basic type, blessed or not, so a blessed hash answers true to
// "HASH" as well as to its classes. An unblessed reference has no stash and matches nothing else,
// and a plain value is looked up as a package name.
bool Zorv_sv_derived_from(SV *sv, const char *name) {
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    HV *stash;
    if (SvROK(sv)) {
        SV *ref = SvRV(sv);
        if (strcmp(Zorv_sv_reftype(ref, 0), name) == 0)
            return true;
        stash = SvOBJECT(ref) ? SvSTASH(ref) : nullptr;
    } else {
        stash = Zorv_gv_stashsv(sv, 0);
    }
    return stash && S_isa_lookup(stash, name);
}

// An exact match with the invocant's own class is answered at once; otherwise the isa method is
// called on it, so that overrides are honoured. The scope and temporaries opened here hold
// everything made for that call.
bool Zorv_sv_does(SV *sv, const char *name) {
    Zorv_push_scope();
    save_tmps();
    bool result;
    if (!S_valid_invocant(sv)) {
        result = false;
    } else {
        const char *classname;
        STRLEN len;
        if (SvROK(sv) && SvOBJECT(SvRV(sv)))
            classname = Zorv_sv_reftype(SvRV(sv), 1);
        else
            classname = Zorv_sv_2pv_flags(sv, &len, 0);
        if (strcmp(name, classname) == 0) {
            result = true;
        } else {
            SV **sp = ZV_stack_sp;
            push_mark(sp);
            // Growing the stack may move it, so sp is taken again from the result. The invocant
            // and the name are then pushed, and ZV_stack_sp must be updated before the call for
            // the method to see them.
            sp = extend_arg_stack(sp, 2);
            *++sp = sv;
            *++sp = Zorv_sv_2mortal(Zorv_newSVpv(name, 0));
            ZV_stack_sp = sp;
            SV *methodname = Zorv_sv_2mortal(Zorv_newSVpvn("isa", 3));
            SvFLAGS(methodname) |= SVp_SCREAM;
            Zorv_call_sv(methodname, G_SCALAR | G_METHOD);
            SV *ret = *ZV_stack_sp--;
            // The truth is read before the temporaries are freed, as the returned value may be one
            // of them.
            result = Zorv_sv_true(ret) != 0;
        }
    }
    free_tmps_if_any();
    Zorv_pop_scope();
    return result;
}

// Builds the message from the sub's glob, for example "Usage: UNIVERSAL::isa(reference, kind)".
// Without a package only the sub's name is shown, and without a glob its address.
void Zorv_croak_xs_usage(const CV *cv, const char *params) {
    const GV *gv = CvGV(cv);
    if (!gv)
        Zorv_croak("Usage: CODE(0x%lx)(%s)", (unsigned long)(uintptr_t)cv, params);
    const HV *stash = GvSTASH(gv);
    const char *pkg = stash ? HvNAME_get(stash) : nullptr;
    if (pkg)
        Zorv_croak("Usage: %s::%s(%s)", pkg, GvNAME(gv), params);
    Zorv_croak("Usage: %s(%s)", GvNAME(gv), params);
}

void Zorv_boot_core_UNIVERSAL(void) {
    // One progress record serves all three tables, so only the very first sub has to take the
    // general route for the sake of the file's glob.
    S_progress at;
    S_register_all(kUniversal, at);
    ZV_amagic_generation++;
    S_register_all(kBeforeDestroy, at);
    // An empty method, so that freeing a compiled pattern finds one at once.
    CV *destroy = Zorv_newCONSTSUB(Zorv_gv_stashpvn("Regexp", 6, GV_ADD), "DESTROY", nullptr);
    // Gives this sub the same file name as those registered from the tables.
    CvFILE(destroy) = (char *)kFile;
    S_register_all(kAfterDestroy, at);
}

} // extern "C"
