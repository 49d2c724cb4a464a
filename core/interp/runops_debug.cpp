// The debugging run loop: between ops it can report a watched word, show the
// stack, trace the op about to run and count executions by op type.
#include <string.h>

#include "interp/lifecycle_internal.h"

extern "C" {
// Runs ops one at a time like the standard loop, but looks at ZV_debug before each op and makes
// the reports its bits ask for. Zorv_watch arms the word comparison, and the trace names a pad
// operand by walking the context stack for the code in hand. The profile counts go to a table
// allocated at the first counted op, which Zorv_debprofdump prints. While ZV_debug is zero no
// per-op report is made, even with a watch armed.
int (*ZV_runops_dbg)(void) = Zorv_runops_debug;
void **ZV_watchaddr = nullptr;
void *ZV_watchok = nullptr;
U32 *ZV_profiledata = nullptr;
}

namespace {

constexpr U32 S_WARN_DEBUGGING = 22;
constexpr U32 S_DEBUG_STACK = 0x2;
constexpr U32 S_DEBUG_TRACE = 0x8;
constexpr U32 S_DEBUG_PROFILE = 0x40;
constexpr U32 S_DEBUG_DB = 0x80000;
constexpr U32 S_DEBUG_STACK_ALL = 0x400000;

// The debugger's own ops are left out unless asked for.
bool S_in_debugger() {
    return ZV_curcop && ZV_curcop->cop_stash == ZV_debstash && !(ZV_debug & S_DEBUG_DB);
}

// Finds the code whose pad names apply, walking from context ix down to the nearest sub, format or
// string eval. With a plain block at 2 and a sub at 1, the sub's cv comes back. An ix of -1 gives
// null.
CV *S_deb_curcv(I32 ix) {
    for (; ix >= 0; ix--) {
        const context_frame *cx = &cxstack[ix];
        const U8 type = CxTYPE(cx);
        if (type == CXt_SUB)
            return cx->cx_u.sub.cv;
        if (type == CXt_FORMAT)
            return cx->cx_u.format.cv;
        // A try block is passed over: the code that encloses it is found further down.
        if (type == CXt_EVAL && !CxTRYBLOCK(cx))
            return ZV_compcv;
        if (ix == 0)
            return ZV_curstackinfo->si_type == ZORVSI_MAIN ? ZV_main_cv : nullptr;
    }
    return nullptr;
}

void S_debprof(const OP *o) {
    if (S_in_debugger())
        return;
    if (!ZV_profiledata)
        ZV_profiledata = (U32 *)Zorv_safesyscalloc(OP_max, sizeof(U32));
    // The counters are 32 bits wide and wrap to zero.
    ++ZV_profiledata[o->op_type];
}

} // namespace

extern "C" {

I32 Zorv_debop(const OP *o) {
    if (S_in_debugger())
        return 0;
    Zorv_deb("%s", o->op_type == OP_CUSTOM ? Zorv_custom_op_name(o) : ZV_op_name[o->op_type]);
    ZorvIO *err = Zorv_ZorvIO_stderr();
    switch (o->op_type) {
    case OP_CONST:
    case OP_HINTSEVAL:
        ZorvIO_printf(err, "(%s)", Zorv_sv_peek(cSVOPx(o)->op_sv));
        break;
    case OP_GVSV:
    case OP_GV:
        if (GV *gv = (GV *)cSVOPx(o)->op_sv) {
            SV *name = Zorv_newSVpvn("", 0);
            Zorv_gv_fullname4(name, gv, nullptr, true);
            ZorvIO_printf(err, "(%s)", SvPVX_const(name));
            Zorv_sv_free(name);
        } else {
            ZorvIO_printf(err, "(NULL)");
        }
        break;
    case OP_PADSV:
    case OP_PADAV:
    case OP_PADHV: {
        CV *cv = S_deb_curcv(cxstack_ix);
        SV *name = nullptr;
        if (cv && CvPADLIST(cv)) {
            // Entry 0 of the pad list holds the names, indexed by op_targ. Any missing link leaves
            // name null, and the op is then shown by its number, such as [5].
            SV **names = Zorv_av_fetch(CvPADLIST(cv), 0, 0);
            if (names && *names && SvTYPE(*names) == SVt_PVAV) {
                SV **slot = Zorv_av_fetch((AV *)*names, (I32)o->op_targ, 0);
                if (slot && *slot && SvPOK(*slot))
                    name = *slot;
            }
        }
        if (name)
            ZorvIO_printf(err, "(%s)", SvPVX_const(name));
        else
            ZorvIO_printf(err, "[%lu]", (unsigned long)o->op_targ);
        break;
    }
    default:
        break;
    }
    ZorvIO_printf(err, "\n");
    return 0;
}

void Zorv_watch(char **addr) {
    // The word is read at once, so addr must already point to readable memory.
    ZV_watchaddr = (void **)addr;
    ZV_watchok = *ZV_watchaddr;
    ZorvIO_printf(Zorv_ZorvIO_stderr(), "WATCHING, %lx is currently %lx\n",
                  (unsigned long)(UV)ZV_watchaddr, (unsigned long)(UV)ZV_watchok);
}

void Zorv_debprofdump(void) {
    if (!ZV_profiledata)
        return;
    ZorvIO *err = Zorv_ZorvIO_stderr();
    for (unsigned i = 0; i < OP_max; i++)
        if (ZV_profiledata[i])
            ZorvIO_printf(err, "%5lu %s\n", (unsigned long)ZV_profiledata[i], ZV_op_name[i]);
}

int Zorv_runops_debug(void) {
    if (ZORV_UNLIKELY(S_cstack_low()))
        S_cstack_exhausted();
    // The loop calls through ZV_op before it tests it, so a null start has to be turned away here.
    if (!ZV_op) {
        Zorv_ck_warner_d(S_WARN_DEBUGGING, "NULL OP IN RUN");
        return 0;
    }
    do {
        if (ZORV_UNLIKELY(ZV_sig_pending))
            Zorv_despatch_signals();
        if (ZV_debug) {
            // ZV_watchok is not updated, so a changed word is reported before every op until it
            // regains its old value or Zorv_watch is called again.
            if (ZV_watchaddr && *ZV_watchaddr != ZV_watchok)
                ZorvIO_printf(Zorv_ZorvIO_stderr(), "WARNING: %lx changed from %lx to %lx\n",
                              (unsigned long)(UV)ZV_watchaddr, (unsigned long)(UV)ZV_watchok,
                              (unsigned long)(UV)*ZV_watchaddr);
            if (ZV_debug & S_DEBUG_STACK) {
                if (ZV_debug & S_DEBUG_STACK_ALL) {
                    ZorvIO_printf(Zorv_ZorvIO_stderr(), "\n");
                    Zorv_deb_stack_all();
                } else {
                    Zorv_debstack();
                }
            }
            if (ZV_debug & S_DEBUG_TRACE)
                Zorv_debop(ZV_op);
            if (ZV_debug & S_DEBUG_PROFILE)
                S_debprof(ZV_op);
        }
    } while ((ZV_op = ZV_op->op_ppaddr()));
    ZV_tainted = 0;
    return 0;
}

} // extern "C"
