// require and do FILE: version requests, the @INC walk with its hooks, %INC,
// and the source filter that serves a hook's text.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "control/context_internal.h"
#include "control/eval_internal.h"

namespace {

// Names starting with "/", "./" or "../" count as absolute here. Zorv_pp_require opens them as
// given and does not join them to the directories in @INC, though hooks there still get a turn if
// the open fails.
bool S_path_is_absolute(const char *name) {
    return name[0] == '/' || (name[0] == '.' && name[1] == '/') ||
           (name[0] == '.' && name[1] == '.' && name[2] == '/');
}

// Directories and block devices are refused before the open, because opening a directory for
// reading can succeed and only fail at the first read. errno is set by hand so the caller has a
// reason to report, and the @INC walk goes on to its next entry.
ZorvIO *S_check_type_and_open(const char *name) {
    struct stat st;
    if (stat(name, &st) < 0)
        return nullptr;
    if (S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    return ZorvIO_open(name, "r");
}

// A compiled ".zmc" beside a ".zm" is preferred; when it exists only it is tried.
ZorvIO *S_doopen_pm(const char *name, STRLEN len) {
    if (len > 3 && memcmp(name + len - 3, ".zm", 3) == 0) {
        // The two extra bytes hold the added "c" and the closing NUL, so "Foo.zm" becomes
        // "Foo.zmc".
        char *pmc = (char *)Zorv_safesysmalloc(len + 2);
        memcpy(pmc, name, len);
        pmc[len] = 'c';
        pmc[len + 1] = '\0';
        struct stat st;
        ZorvIO *f = nullptr;
        const bool has_pmc = stat(pmc, &st) >= 0;
        if (has_pmc)
            f = S_check_type_and_open(pmc);
        Zorv_safesysfree(pmc);
        if (has_pmc)
            return f;
    }
    return S_check_type_and_open(name);
}

inline HV *S_inc_hv() {
    return S_gv_hvn(ZV_incgv);
}

// The result is mortal so that it can go straight into the arguments of Zorv_die, which never
// returns to release it.
SV *S_mortal_normal(SV *ver) {
    return Zorv_sv_2mortal(Zorv_vnormal(ver));
}

// Handles a version in place of a file name. It dies if the running version does not fit;
// otherwise it overwrites the argument on the stack with true, so the stack pointer does not move.
OP *S_require_version(SV *sv) {
    SV *ver = Zorv_sv_2mortal(Zorv_new_version(sv));
    // The running version is upgraded in place, so this happens only until it has become a version
    // object. Both sides of Zorv_vcmp are then objects.
    if (!Zorv_sv_derived_from(ZV_patchlevel, "version"))
        Zorv_upg_version(ZV_patchlevel, true);
    const OP *kid = cUNOPx(ZV_op)->op_first;
    const bool is_const = (ZV_op->op_flags & OPf_KIDS) && kid && kid->op_type == OP_CONST;
    const bool no = is_const && (kid->op_private & OPpCONST_NOVER);
    // The constant carries a flag that turns the test round: the running version must be lower
    // than the given one, and an equal version dies too.
    if (no) {
        if (Zorv_vcmp(ver, ZV_patchlevel) <= 0)
            Zorv_die("Zorvs since %-p too modern--this is %-p, stopped", (void *)S_mortal_normal(ver),
                     (void *)S_mortal_normal(ZV_patchlevel));
    } else if (Zorv_vcmp(ver, ZV_patchlevel) > 0) {
        HV *hv = (HV *)SvRV(ver);
        SV **orig = (SV **)Zorv_hv_common_key_len(hv, "original", 8, HV_ACTION_SLOT, nullptr, 0);
        SV **parts = (SV **)Zorv_hv_common_key_len(hv, "version", 7, HV_ACTION_SLOT, nullptr, 0);
        const bool qv = Zorv_hv_common_key_len(hv, "qv", 2, HV_ACTION_EXISTS, nullptr, 0);
        AV *av = parts && SvROK(*parts) ? (AV *)SvRV(*parts) : nullptr;
        const char *otext = orig ? Zorv_sv_2pv_flags(*orig, nullptr, 0) : "";
        const IV first = av && AvFILLp(av) >= 0 ? Zorv_sv_2iv_flags(AvARRAY(av)[0], 0) : 0;
        // A hint is offered only for a plain decimal of at most two parts whose text has no ".0",
        // since such a number may have been meant as a dotted version. Parts 5 and 100 give 100 /
        // 10 = 10 and suggest v5.10.0; parts 5 and 600 give 600 / 100 = 6 and suggest v5.6.0.
        if (av && first <= 5 && !qv && AvFILLp(av) <= 1 && !strstr(otext, ".0")) {
            IV second = AvFILLp(av) >= 1 ? Zorv_sv_2iv_flags(AvARRAY(av)[1], 0) : 0;
            second = second >= 600 ? second / 100 : second / 10;
            SV *hint = Zorv_sv_2mortal(Zorv_newSVpvf("v%d.%d.0", (int)first, (int)second));
            hint = Zorv_sv_2mortal(Zorv_new_version(hint));
            Zorv_die("Zorv %-p required (did you mean %-p?)--this is only %-p, stopped",
                     (void *)S_mortal_normal(ver), (void *)S_mortal_normal(hint),
                     (void *)S_mortal_normal(ZV_patchlevel));
        }
        Zorv_die("Zorv %-p required--this is only %-p, stopped", (void *)S_mortal_normal(ver),
                 (void *)S_mortal_normal(ZV_patchlevel));
    }
    // Only a constant version met while a sub or file is being compiled changes the compile state.
    // From 5.9.5 it loads the matching feature bundle, and from 5.11 it also turns on all three
    // strict hints.
    if (is_const && !no && ZV_compcv) {
        SV *feat = Zorv_sv_2mortal(Zorv_new_version(Zorv_sv_2mortal(Zorv_newSVnv(5.009005))));
        if (Zorv_vcmp(ver, feat) >= 0) {
            SV *arg = Zorv_vnormal(ver);
            // The leading "v" of the normal form is overwritten to make a bundle name, so v5.10.0
            // becomes ":5.10.0".
            SvPVX(arg)[0] = ':';
            Zorv_push_scope();
            Zorv_load_module(0, Zorv_newSVpvn("feature", 7), nullptr, arg, nullptr);
            Zorv_pop_scope();
        }
        SV *strict = Zorv_sv_2mortal(Zorv_new_version(Zorv_sv_2mortal(Zorv_newSVnv(5.011))));
        if (Zorv_vcmp(ver, strict) >= 0)
            ZV_hints |= HINT_STRICT_REFS | HINT_STRICT_SUBS | HINT_STRICT_VARS;
    }
    *ZV_stack_sp = &ZV_sv_yes;
    return ZV_op->op_next;
}

// The source filter of a hook: its cache first, then a line from the handle
// below, then what the generator makes of that text.
I32 S_run_user_filter(I32 idx, SV *buf_sv, I32 maxlen) {
    SV *datasv = AvARRAY(ZV_parser->filters)[idx];
    // These IO fields of the filter's own SV are reused as storage: Zorv_pp_require puts the
    // has_file flag, the state and the generator there. The string value of the same SV is the
    // cache of text not yet delivered.
    const bool has_file = IoLINES(datasv);
    SV *state = (SV *)IoTOP_GV(datasv);
    SV *gen = (SV *)IoBOTTOM_GV(datasv);
    bool read_from_cache = false;

    if (SvOK(datasv)) {
        STRLEN cache_len;
        const char *cache = Zorv_sv_2pv_flags(datasv, &cache_len, 0);
        // A positive maxlen asks for a block of bytes, otherwise one line is wanted. If the cache
        // can meet the request alone, neither the handle nor the generator is touched: with "a\nb"
        // cached, a line request returns "a\n" and leaves "b".
        if (maxlen > 0) {
            if (cache_len >= (STRLEN)maxlen) {
                Zorv_sv_catpvn_flags(buf_sv, cache, (STRLEN)maxlen, 0);
                Zorv_sv_chop(datasv, cache + maxlen);
                return 1;
            }
        } else if (const char *nl = (const char *)memchr(cache, '\n', cache_len)) {
            Zorv_sv_catpvn_flags(buf_sv, cache, (STRLEN)(nl + 1 - cache), 0);
            Zorv_sv_chop(datasv, nl + 1);
            return 1;
        }
        Zorv_sv_catpvn_flags(buf_sv, cache, cache_len, 0);
        // The cache was shorter than the request, so maxlen stays above zero and the call remains
        // a block read. With 100 asked for and 30 cached, 70 are left.
        if (maxlen > 0)
            maxlen -= (I32)cache_len;
        Zorv_sv_setpvn(datasv, "", 0);
        // Clearing the string flags makes SvOK false, so the next call skips the cache until new
        // text is stored in it.
        SvFLAGS(datasv) &= ~(SVf_POK | SVp_POK | SVf_UTF8);
        read_from_cache = true;
    }

    SV *upstream = buf_sv;
    // Text already in the buffer must not reach the generator a second time, so new text is
    // gathered in a scratch SV and appended at the end. An empty buffer is used directly.
    if ((SvPOK(buf_sv) && SvCUR(buf_sv)) || SvGMAGICAL(buf_sv))
        upstream = Zorv_sv_newmortal();
    if (!SvPOK(upstream))
        Zorv_sv_setpvn(upstream, "", 0);

    I32 status = 0;
    // This reads a line from the next filter down even when a block was asked for; any excess is
    // cut off below and cached.
    if (has_file)
        status = Zorv_filter_read(idx + 1, upstream, 0);

    if (gen && status >= 0) {
        Zorv_push_scope();
        Zorv_save_generic_svref(&GvSV_(ZV_defgv));
        // The generator sees the new text as $_ and edits it in place. Its return value replaces
        // the read status, unless it is undef, in which case the status of the read stands.
        GvSV_(ZV_defgv) = SvREFCNT_inc(upstream);
        save_tmps();
        SV **sp = ZV_stack_sp;
        push_mark(sp);
        sp = extend_arg_stack(sp, 2);
        *++sp = Zorv_sv_2mortal(Zorv_newSViv(0));
        if (state)
            *++sp = state;
        ZV_stack_sp = sp;
        if (Zorv_call_sv(gen, G_SCALAR) > 0) {
            SV *ret = *ZV_stack_sp--;
            if (SvOK(ret))
                status = (I32)Zorv_sv_2iv_flags(ret, SVopt_GET_MAGIC);
        }
        free_tmps_if_any();
        Zorv_pop_scope();
    }

    if (SvOK(upstream)) {
        STRLEN len;
        const char *s = Zorv_sv_2pv_flags(upstream, &len, 0);
        const char *cut = nullptr;
        if (maxlen > 0) {
            if (len > (STRLEN)maxlen)
                cut = s + maxlen;
        } else if (const char *nl = (const char *)memchr(s, '\n', len)) {
            if (nl + 1 < s + len)
                cut = nl + 1;
        }
        if (cut) {
            // The tail must be copied before the text is shortened, because the NUL written below
            // lands on the tail's first byte.
            Zorv_sv_setpvn(datasv, cut, (STRLEN)(s + len - cut));
            if (SvUTF8(upstream))
                SvFLAGS(datasv) |= SVf_UTF8;
            SvCUR(upstream) = (STRLEN)(cut - s);
            SvPVX(upstream)[SvCUR(upstream)] = '\0';
            // End of input is held back while the cache still has text. If the generator leaves
            // "x;\ny;\n" and returns 0, "x;\n" is delivered now and the filter stays in place to
            // serve "y;\n".
            if (status == 0)
                status = 1;
        }
    }
    if (upstream != buf_sv && (SvOK(upstream) || SvGMAGICAL(upstream)))
        Zorv_sv_catsv_flags(buf_sv, upstream, SVopt_GET_MAGIC);

    // At end of input or on error the filter gives up its counts on the state and generator,
    // clears the fields and removes itself.
    if (status <= 0) {
        IoLINES(datasv) = 0;
        SvREFCNT_dec(state);
        SvREFCNT_dec(gen);
        IoTOP_GV(datasv) = nullptr;
        IoBOTTOM_GV(datasv) = nullptr;
        Zorv_filter_del(S_run_user_filter);
    }
    // Text taken from the cache in this call must still be reported as data, even though the
    // source has ended and the filter is gone.
    return status == 0 && read_from_cache ? 1 : status;
}

// What a hook handed back: text, a handle, a generator and its state.
struct HookResult {
    // Null after S_call_hook means the hook declined, and the @INC walk moves on.
    ZorvIO *rsfp;
    // This and the next two fields each own a reference count when set. The count passes to the
    // source filter, or is dropped if the hook declined.
    SV *cache;
    SV *gen;
    SV *state;
    // True only if the hook returned a glob; it tells the filter whether there is anything to read
    // below it.
    bool has_file;
};

// Calls one @INC hook with the entry itself and the requested name, then reads the returned list
// in a fixed order: scalar reference, handle, code reference, state. Each part may be absent, but
// a state is taken only after a code reference.
void S_call_hook(SV *dirsv, SV *namesv, HookResult *r) {
    SV *loader = dirsv;
    SV *target = SvRV(dirsv);
    // For an unblessed array the first element is what gets called, while the whole array is still
    // passed as the first argument, so the hook can find its extra data there. A blessed array is
    // left whole and gets its INC method called.
    if (SvTYPE(target) == SVt_PVAV && !SvOBJECT(target)) {
        SV **first = Zorv_av_fetch((AV *)target, 0, 1);
        loader = first ? *first : &ZV_sv_undef;
    }
    Zorv_push_scope();
    save_tmps();
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, 2);
    *++sp = dirsv;
    *++sp = namesv;
    ZV_stack_sp = sp;
    const bool method = SvROK(loader) && SvOBJECT(SvRV(loader));
    const I32 count = method ? Zorv_call_method("INC", G_ARRAY) : Zorv_call_sv(loader, G_ARRAY);
    SV **base = ZV_stack_sp - count + 1;
    I32 i = 0;
    if (count > 0) {
        SV *arg = base[i];
        if (SvROK(arg) && SvTYPE(SvRV(arg)) <= SVt_PVLV && !isGV_with_GP(SvRV(arg))) {
            // The count is taken here because the returned values may be temporaries, which are
            // freed before this function returns.
            r->cache = SvREFCNT_inc(SvRV(arg));
            arg = ++i < count ? base[i] : nullptr;
        }
        if (arg && SvROK(arg) && isGV_with_GP(SvRV(arg)))
            arg = SvRV(arg);
        if (arg && isGV_with_GP(arg)) {
            IO *io = GvGP(arg) ? GvIOp((GV *)arg) : nullptr;
            if (io) {
                // The handle is moved out of the glob, and both its slots are cleared, so that
                // freeing the glob cannot close the file while the lexer reads it.
                r->rsfp = IoIFP(io);
                if (IoOFP(io) && IoOFP(io) != IoIFP(io))
                    Zorv_ZorvIO_close(IoOFP(io));
                IoIFP(io) = nullptr;
                IoOFP(io) = nullptr;
            }
            r->has_file = true;
            arg = ++i < count ? base[i] : nullptr;
        }
        if (arg && SvROK(arg) && SvTYPE(SvRV(arg)) == SVt_PVCV) {
            r->gen = SvREFCNT_inc(SvRV(arg));
            if (++i < count)
                r->state = SvREFCNT_inc(base[i]);
        }
        // The caller takes a non-null handle as success and the lexer needs one to read, so text
        // or a generator without a file gets an empty source. The filter then supplies all the
        // text.
        if (!r->rsfp && (r->cache || r->gen))
            r->rsfp = ZorvIO_open("/dev/null", "r");
    }
    ZV_stack_sp = base - 1;
    free_tmps_if_any();
    Zorv_pop_scope();
}

// Running out of file descriptors gets its own message, since listing @INC would wrongly suggest
// that the file is missing.
[[noreturn]] void S_cant_locate(const char *name, bool emfile, int err) {
    if (emfile)
        Zorv_die("Can't locate %s:   %s", name, strerror(err));
    SV *msg = Zorv_sv_2mortal(Zorv_newSVpvf(
        "Can't locate %s in @INC%s%s (@INC contains:", name,
        strstr(name, ".h ") ? " (change .h to .zh maybe?)" : "",
        strstr(name, ".zh ") ? " (did you run h2zh?)" : ""));
    AV *inc = S_gv_avn(ZV_incgv);
    for (I32 i = 0; i <= Zorv_av_len(inc); i++) {
        SV **e = Zorv_av_fetch(inc, i, 1);
        Zorv_sv_catpvn_flags(msg, " ", 1, 0);
        if (e)
            Zorv_sv_catsv_flags(msg, *e, SVopt_GET_MAGIC);
    }
    Zorv_sv_catpvn_flags(msg, ")", 1, 0);
    Zorv_die("%-p", (void *)msg);
}

} // namespace

extern "C" {

// Finds the source, records it in %INC, sets up a fresh compile state and compiles. On success it
// returns the first op of the new code, so the file's body runs as part of the normal op loop,
// with the op after this one saved in the eval frame.
OP *Zorv_pp_require(void) {
    OP *const op = ZV_op;
    const bool is_require = op->op_type == OP_REQUIRE;
    SV *sv = *ZV_stack_sp;
    // Only a numeric value or a v-string is a version. The number 5.10 is compared with the
    // running version, while the string "5.10" is looked up as a file.
    if (is_require && ((SvFLAGS(sv) & (SVp_IOK | SVp_NOK)) ||
                       (SvTYPE(sv) >= SVt_PVMG && Zorv_mg_find(sv, ZORV_MAGIC_vstring))))
        return S_require_version(sv);
    ZV_stack_sp--;

    U8 gimme = op->op_flags & OPf_WANT;
    if (!gimme)
        gimme = Zorv_block_gimme();
    STRLEN len = 0;
    const char *name = SvOK(sv) ? Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC) : nullptr;
    if (!name || !len || !*name)
        Zorv_die("Null filename used");
    if (ZV_tainting)
        Zorv_taint_proper(nullptr, "require");

    if (is_require) {
        // Only require consults %INC; do FILE loads the file again each time. The mere presence of
        // an entry counts as loaded, except for the shared undef, which marks an earlier failed
        // compile.
        SV **done =
            (SV **)Zorv_hv_common_key_len(S_inc_hv(), name, (I32)len, HV_ACTION_SLOT, nullptr, 0);
        if (done) {
            if (*done == &ZV_sv_undef)
                Zorv_die("Attempt to reload %s aborted.\nCompilation failed in require", name);
            SV **sp = extend_arg_stack(ZV_stack_sp, 1);
            *++sp = &ZV_sv_yes;
            ZV_stack_sp = sp;
            return op->op_next;
        }
    }

    const bool absolute = S_path_is_absolute(name);
    SV *tryname = nullptr;
    ZorvIO *rsfp = nullptr;
    HookResult hook = {};
    SV *hook_sv = nullptr;
    bool emfile = false;
    int last_err = 0;
    if (absolute) {
        rsfp = S_doopen_pm(name, len);
        tryname = Zorv_sv_2mortal(Zorv_newSVpvn(name, len));
        last_err = errno;
    }
    if (!rsfp) {
        AV *inc = S_gv_avn(ZV_incgv);
        // The length is read again on each pass, so entries that a hook appends to @INC are
        // visited as well.
        for (I32 i = 0; i <= Zorv_av_len(inc); i++) {
            SV **slot = Zorv_av_fetch(inc, i, 1);
            if (!slot)
                continue;
            SV *dirsv = *slot;
            if (SvRMAGICAL(inc) && SvGMAGICAL(dirsv))
                Zorv_mg_get(dirsv);
            if (SvROK(dirsv)) {
                SV *cand = Zorv_sv_2mortal(
                    Zorv_newSVpvf("/loader/0x%lx/%s", (unsigned long)(UV)SvRV(dirsv), name));
                HookResult r = {};
                S_call_hook(dirsv, sv, &r);
                SV **own =
                    (SV **)Zorv_hv_common_key_len(S_inc_hv(), name, (I32)len, HV_ACTION_SLOT, nullptr, 0);
                // A hook may set the %INC entry for its file itself; that value then replaces the
                // made-up "/loader/..." string as the file name used in compiling.
                if (own && SvOK(*own))
                    cand = Zorv_sv_2mortal(Zorv_newSVsv(*own));
                if (r.rsfp) {
                    hook = r;
                    rsfp = r.rsfp;
                    tryname = cand;
                    hook_sv = dirsv;
                    break;
                }
                SvREFCNT_dec(r.cache);
                SvREFCNT_dec(r.gen);
                SvREFCNT_dec(r.state);
                continue;
            }
            if (absolute)
                continue;
            STRLEN dlen = 0;
            const char *dir = SvOK(dirsv) ? Zorv_sv_2pv_flags(dirsv, &dlen, SVopt_GET_MAGIC) : "";
            SV *cand = Zorv_sv_2mortal(Zorv_newSV(dlen + len + 2));
            Zorv_sv_setpvn(cand, dir, dlen);
            Zorv_sv_catpvn_flags(cand, "/", 1, 0);
            Zorv_sv_catpvn_flags(cand, name, len, 0);
            if (ZV_tainting)
                Zorv_taint_proper(nullptr, "require");
            rsfp = S_doopen_pm(SvPVX(cand), SvCUR(cand));
            if (rsfp) {
                const char *p = SvPVX(cand);
                // A leading "./" and any further slashes are dropped from the recorded name, so
                // "." joined with "Foo.zm" is stored as "Foo.zm".
                if (p[0] == '.' && p[1] == '/') {
                    p += 2;
                    while (*p == '/')
                        p++;
                    Zorv_sv_chop(cand, p);
                }
                tryname = cand;
                break;
            }
            last_err = errno;
            // With no descriptors left the remaining directories would fail in the same way, so
            // the walk stops.
            if (errno == EMFILE) {
                emfile = true;
                break;
            }
        }
    }

    if (!rsfp) {
        if (!is_require) {
            // do FILE reports a missing file by returning undef with the reason in errno. The
            // saved value is restored because later calls may have changed errno.
            errno = last_err;
            SV **sp = extend_arg_stack(ZV_stack_sp, 1);
            *++sp = &ZV_sv_undef;
            ZV_stack_sp = sp;
            return op->op_next;
        }
        S_cant_locate(name, emfile, last_err);
    }
    errno = 0;

    if (!hook_sv) {
        // The entry is made before compiling, so a file that requires itself, directly or in a
        // circle, finds it and returns true instead of loading again.
        Zorv_hv_common_key_len(S_inc_hv(), name, (I32)len, HV_ACTION_STORE, Zorv_newSVsv(tryname), 0);
    } else if (!Zorv_hv_common_key_len(S_inc_hv(), name, (I32)len, HV_ACTION_EXISTS, nullptr, 0)) {
        // Without an entry of the hook's own, the hook is stored as the value, with a count added
        // for the hash.
        Zorv_hv_common_key_len(S_inc_hv(), name, (I32)len, HV_ACTION_STORE, SvREFCNT_inc(hook_sv), 0);
    }

    Zorv_push_scope();
    save_tmps();
    S_set_compiling_file(SvPVX(tryname));
    Zorv_lex_start(nullptr, rsfp, true);
    Zorv_save_hints();
    ZV_hints = 0;
    Zorv_refcounted_he_free(ZV_compiling.cop_hints_hash);
    ZV_compiling.cop_hints_hash = nullptr;
    if (ZV_hintgv && GvHV(ZV_hintgv))
        Zorv_hv_clear(GvHV(ZV_hintgv));
    Zorv_save_pushptr(ZV_compiling.cop_warnings, SAVEt_COMPILE_WARNINGS);
    // Lexical warnings are not inherited either; only the global all-on and all-off settings carry
    // over.
    ZV_compiling.cop_warnings = (ZV_dowarn & G_WARN_ALL_ON)    ? WARNINGS_ALL
                                : (ZV_dowarn & G_WARN_ALL_OFF) ? WARNINGS_NONE
                                                               : WARNINGS_STD;

    if (hook.cache || hook.gen) {
        // The hook's text becomes the filter's cache, and the counts on state and generator move
        // into the filter, which releases them when it ends.
        SV *datasv = Zorv_filter_add(S_run_user_filter, hook.cache);
        IoLINES(datasv) = hook.has_file ? 1 : 0;
        IoTOP_GV(datasv) = (GV *)hook.state;
        IoBOTTOM_GV(datasv) = (GV *)hook.gen;
    } else {
        SvREFCNT_dec(hook.state);
    }

    context_frame *cx = S_push_eval_frame(CXt_EVAL, gimme, op->op_next);
    cx->cx_u.eval.old_namesv = Zorv_newSVpvn(name, len);
    Zorv_save_I32((I32 *)&CopLINE(&ZV_compiling));
    CopLINE(&ZV_compiling) = 0;
    SV *const saved_encoding = ZV_encoding;
    // The source encoding is switched off for this compile alone and put back whether or not it
    // succeeds.
    ZV_encoding = nullptr;
    const bool ok = S_doeval_caught(gimme, nullptr, ZV_curcop ? ZV_curcop->cop_seq : 0);
    ZV_encoding = saved_encoding;
    if (ok) {
        OP *const start = S_take_eval_start();
        // If the current top environment requires it, the code is started through S_docatch, so
        // that a die inside it is caught at the right C stack level.
        return ZV_top_env->je_mustcatch ? S_docatch(start) : start;
    }
    return op->op_next;
}

} // extern "C"
