// Source filters written in Zorv: one native filter function, filter_call,
// that runs a code reference or an object's "filter" method with $_ as the
// buffer to fill, and hands what it leaves there to the lexer a line or a
// block at a time.
//
// The filter's data value (an I/O value, as the filter list wants it) holds
// the state: its own string is the pending text, starting at BUF_OFFSET.
#include <string.h>

#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

#define FILTER_ACTIVE(s) IoLINES(s)
#define BUF_OFFSET(s) IoPAGE_LEN(s)
#define CODE_REF(s) IoPAGE(s)
#define ZORV_MODULE(s) IoFMT_NAME(s)
// The object, owned through '~' magic on the data value: freeing an I/O
// value leaves this slot alone.
#define ZORV_OBJECT(s) IoTOP_GV(s)

struct my_cxt_t {
    int current_idx; // list index of the filter whose Zorv code is running
};

my_cxt_t my_cxt;

void S_set_pending_empty(SV *my_sv) {
    BUF_OFFSET(my_sv) = 0;
    SvCUR(my_sv) = 0;
    if (SvPVX(my_sv))
        *SvPVX(my_sv) = '\0';
}

// Calls the filter's Zorv code once; what it leaves in $_ becomes the
// pending text. Returns its status.
I32 S_run_filter_code(I32 idx, SV *my_sv) {
    Zorv_push_scope();
    save_tmps();
    Zorv_save_int(&my_cxt.current_idx);
    my_cxt.current_idx = idx;
    Zorv_save_sptr(&GvSV_(ZV_defgv));
    GvSV_(ZV_defgv) = Zorv_newSVpvn("", 0);

    SV **sp = ZV_stack_sp;
    push_mark(sp);
    I32 count;
    if (CODE_REF(my_sv)) {
        count = Zorv_call_sv((SV *)ZORV_OBJECT(my_sv), G_SCALAR);
    } else {
        sp = extend_arg_stack(sp, 1);
        *++sp = (SV *)ZORV_OBJECT(my_sv);
        ZV_stack_sp = sp;
        count = Zorv_call_method("filter", G_SCALAR);
    }
    if (count != 1)
        Zorv_croak("Filter::Util::Call - %s::filter returned %d values, 1 was expected \n",
                   ZORV_MODULE(my_sv), (int)count);
    const I32 n = (I32)Zorv_sv_2iv_flags(*ZV_stack_sp--, SVopt_GET_MAGIC);

    SV *defsv = GvSV_(ZV_defgv);
    if (defsv) {
        STRLEN len;
        const char *text = Zorv_sv_2pv_flags(defsv, &len, 0);
        if (len) {
            Zorv_sv_grow(my_sv, len + 1);
            memcpy(SvPVX(my_sv), text, len);
            SvCUR(my_sv) = len;
            SvPVX(my_sv)[len] = '\0';
        }
        Zorv_sv_2mortal(defsv);
    }
    free_tmps_if_any();
    Zorv_pop_scope();
    return n;
}

I32 filter_call(I32 idx, SV *buf_sv, I32 maxlen) {
    SV *my_sv = AvARRAY(ZV_parser->filters)[idx];
    for (;;) {
        // Anything left from last time.
        if (const STRLEN n = SvCUR(my_sv)) {
            const char *out_ptr = SvPVX(my_sv) + BUF_OFFSET(my_sv);
            if (maxlen) {
                // A block.
                const STRLEN want = (STRLEN)maxlen;
                Zorv_sv_catpvn_flags(buf_sv, out_ptr, n < want ? n : want, 0);
                if (n <= want) {
                    S_set_pending_empty(my_sv);
                } else {
                    BUF_OFFSET(my_sv) += maxlen;
                    SvCUR(my_sv) = n - want;
                }
                return (I32)SvCUR(buf_sv);
            }
            // A line.
            if (const char *p = static_cast<const char *>(memchr(out_ptr, '\n', n))) {
                const STRLEN got = (STRLEN)(p - out_ptr + 1);
                Zorv_sv_catpvn_flags(buf_sv, out_ptr, got, 0);
                BUF_OFFSET(my_sv) += (IV)got;
                SvCUR(my_sv) = n - got;
                return (I32)SvCUR(buf_sv);
            }
            // No line end: take it all and read on.
            Zorv_sv_catpvn_flags(buf_sv, out_ptr, n, 0);
        }
        S_set_pending_empty(my_sv);

        I32 n;
        if (FILTER_ACTIVE(my_sv))
            n = S_run_filter_code(idx, my_sv);
        else
            n = Zorv_filter_read(idx + 1, my_sv, maxlen);

        if (n <= 0) {
            // End of input or an error: the filter goes.
            Zorv_filter_del(filter_call);
            if (n < 0)
                return n;
            return SvCUR(buf_sv) > 0 ? (I32)SvCUR(buf_sv) : n;
        }
    }
}

// The data value of one of this module's filters at list index idx, or null.
SV *S_own_filter(I32 idx) {
    AV *filters = ZV_parser ? ZV_parser->filters : nullptr;
    if (!filters || idx < 0 || idx > AvFILLp(filters))
        return nullptr;
    SV *datasv = AvARRAY(filters)[idx];
    if (!datasv || SvTYPE(datasv) != SVt_PVIO || !(IoFLAGS(datasv) & IOf_DIR_UNOWNED) ||
        IoDIRP(datasv) != reinterpret_cast<void *>(filter_call))
        return nullptr;
    return datasv;
}

} // namespace

extern "C" {

void XS_Filter__Util__Call_filter_read(CV *cv) {
    const Args a = xs_args(cv, 0, 1, "size=0");
    const I32 size = a.items ? (I32)Zorv_sv_2iv_flags(a.arg(0), SVopt_GET_MAGIC) : 0;
    SV *defsv = GvSVn(ZV_defgv);
    const I32 status = Zorv_filter_read(my_cxt.current_idx + 1, defsv, size);
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 1);
    sp[1] = Zorv_sv_2mortal(Zorv_newSViv(status));
    ZV_stack_sp = sp + 1;
}

void XS_Filter__Util__Call_real_import(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "object, zorvmodule, coderef");
    SV *object = a.arg(0);
    SV *zorvmodule = a.arg(1);
    SV *coderef = a.arg(2);
    SV *sv = Zorv_newSV(1);
    SvPOK_only(sv);
    Zorv_filter_add(filter_call, sv);

    STRLEN len;
    const char *module = Zorv_sv_2pv_flags(zorvmodule, &len, SVopt_GET_MAGIC);
    ZORV_MODULE(sv) = Zorv_savepvn(module, (I32)len);
    SV *obj = Zorv_newSVsv(object);
    Zorv_sv_magicext(sv, obj, ZORV_MAGIC_ext, nullptr, nullptr, 0);
    SvREFCNT_dec(obj);
    ZORV_OBJECT(sv) = (GV *)obj;
    FILTER_ACTIVE(sv) = 1;
    BUF_OFFSET(sv) = 0;
    CODE_REF(sv) = Zorv_sv_2iv_flags(coderef, SVopt_GET_MAGIC);
    SvCUR(sv) = 0;
    *SvPVX(sv) = '\0';
    ZV_stack_sp = ZV_stack_base + a.ax - 1;
}

// Only a filter of this module is switched to passing its input through.
void XS_Filter__Util__Call_filter_del(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    if (SV *datasv = S_own_filter(my_cxt.current_idx))
        FILTER_ACTIVE(datasv) = 0;
    ZV_stack_sp = ZV_stack_base + a.ax - 1;
}

void XS_Filter__Util__Call_unimport(CV *cv) {
    const Args a = xs_args(cv, 0, -1, "...");
    if (a.items) {
        STRLEN len;
        Zorv_sv_2pv_flags(a.arg(0), &len, SVopt_GET_MAGIC);
    }
    Zorv_filter_del(filter_call);
    ZV_stack_sp = ZV_stack_base + a.ax - 1;
}

void boot_Filter__Util__Call(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.08");
    const char *file = __FILE__;
    Zorv_newXS_flags("Filter::Util::Call::filter_read", XS_Filter__Util__Call_filter_read, file,
                     ";$", 0);
    Zorv_newXS_flags("Filter::Util::Call::real_import", XS_Filter__Util__Call_real_import, file,
                     "$$$", 0);
    Zorv_newXS_flags("Filter::Util::Call::filter_del", XS_Filter__Util__Call_filter_del, file, "",
                     0);
    Zorv_newXS_flags("Filter::Util::Call::unimport", XS_Filter__Util__Call_unimport, file, ";$@",
                     0);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
