// The re module: a second pattern engine, the core's compiler and matcher built
// with tracing, put in scope by re::install; and re::regmust. The capture
// operations read only the pattern's results, so the module's slots pass them on
// to the core's.
#include "zorv/regnodes.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

extern "C" {
// The traced build's entry points (its sources rename the core's).
REGEXP *my_re_compile(SV *pattern, U32 flags);
I32 my_regexec(REGEXP *rx, char *stringarg, char *strend, char *strbeg, I32 minend, SV *sv,
               void *data, U32 flags);
char *my_re_intuit_start(REGEXP *rx, SV *sv, char *strpos, char *strend, U32 flags,
                         struct re_scream_pos_data_s *data);
extern char *ZV_colors[6];
extern U8 ZV_colorset;
}

namespace re_traced {
extern U32 re_debug_flags;
void re_debug_begin();
void re_printf(const char *fmt, ...) ZORV_PRINTF(1, 2);
} // namespace re_traced

using re_traced::re_printf;

namespace {

constexpr U32 COMPILE_ANY = 0x0000FF;

} // namespace

extern "C" {

SV *my_re_intuit_string(REGEXP *rx) {
    re_traced::re_debug_begin();
    SV *const s = Zorv_re_intuit_string(rx);
    if ((re_traced::re_debug_flags & COMPILE_ANY) && s) {
        const char *const p = SvPVX(s);
        const STRLEN len = SvCUR(s);
        re_printf("%sUsing REx %ssubstr:%s \"%s%.60s%s%s\"\n", ZV_colors[4],
                  SvUTF8(s) ? "utf8 " : "", ZV_colors[5], ZV_colors[0], p, ZV_colors[1],
                  len > 60 ? "..." : "");
    }
    return s;
}

void my_regfree(REGEXP *rx) {
    // No new globals while the interpreter tears itself down.
    if (!ZV_dirty)
        re_traced::re_debug_begin();
    if (!ZV_dirty && (re_traced::re_debug_flags & COMPILE_ANY)) {
        SV *const dsv = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
        const char *const s =
            Zorv_pv_pretty(dsv, RX_PRECOMP(rx), RX_PRELEN(rx), 60, ZV_colors[0], ZV_colors[1],
                           ESCAPE_RE | PRETTY_QUOTE | PRETTY_ELLIPSES |
                               (SvUTF8((SV *)rx) ? ESCAPE_UNI : 0));
        re_printf("%sFreeing REx:%s %s\n", ZV_colors[4], ZV_colors[5], s);
    }
    Zorv_regfree_internal(rx);
}

void my_reg_numbered_buff_fetch(REGEXP *rx, I32 paren, SV *sv) {
    Zorv_reg_numbered_buff_fetch(rx, paren, sv);
}

void my_reg_numbered_buff_store(REGEXP *rx, I32 paren, SV const *value) {
    Zorv_reg_numbered_buff_store(rx, paren, value);
}

I32 my_reg_numbered_buff_length(REGEXP *rx, const SV *sv, I32 paren) {
    return Zorv_reg_numbered_buff_length(rx, sv, paren);
}

SV *my_reg_named_buff(REGEXP *rx, SV *key, SV *value, U32 flags) {
    return Zorv_reg_named_buff(rx, key, value, flags);
}

SV *my_reg_named_buff_iter(REGEXP *rx, const SV *lastkey, U32 flags) {
    return Zorv_reg_named_buff_iter(rx, lastkey, flags);
}

SV *my_reg_qr_package(REGEXP *rx) {
    return Zorv_reg_qr_package(rx);
}

// The class tables live in the pattern's data slots, which both engines read alike.
SV *my_regclass_swash(const REGEXP *prog, const regnode *node, bool doinit, SV **listsvp,
                      SV **altsvp) {
    return Zorv_regclass_swash(prog, node, doinit, listsvp, altsvp);
}

extern const reg_engine my_reg_engine;
const reg_engine my_reg_engine = {
    my_re_compile,
    my_regexec,
    my_re_intuit_start,
    my_re_intuit_string,
    my_regfree,
    my_reg_numbered_buff_fetch,
    my_reg_numbered_buff_store,
    my_reg_numbered_buff_length,
    my_reg_named_buff,
    my_reg_named_buff_iter,
    my_reg_qr_package,
};

void XS_re_install(CV *cv) {
    const Args a = xs_args();
    if (a.items != 0)
        Zorv_croak_xs_usage(cv, "");
    ZV_colorset = 0;
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv((IV)(intptr_t)&my_reg_engine)));
}

// The anchored and the floating required substring, or one undefined value for
// what is no compiled pattern.
void XS_re_regmust(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    REGEXP *const rx = Zorv_get_re_arg(a.arg(0));
    if (!rx) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    const reg_substrs *const t = ReANY(rx)->substr_table;
    auto form = [](const reg_substr_entry *e) -> SV * {
        if (e && e->byte_substr)
            return Zorv_sv_2mortal(Zorv_newSVsv(e->byte_substr));
        if (e && e->utf8_substr)
            return Zorv_sv_2mortal(Zorv_newSVsv(e->utf8_substr));
        return &ZV_sv_no;
    };
    SV *const anchored = form(t ? &t->substr_anchored : nullptr);
    SV *const floating = form(t ? &t->substr_float : nullptr);
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 2);
    sp[1] = anchored;
    sp[2] = floating;
    ZV_stack_sp = sp + 2;
}

void boot_re(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("0.11");
    Zorv_newXS_flags("re::install", XS_re_install, __FILE__, nullptr, 0);
    Zorv_newXS_flags("re::regmust", XS_re_regmust, __FILE__, "$", 0);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
