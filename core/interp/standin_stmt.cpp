// The warning about I/O on a handle that is not open for it, which the print and
// line-input ops issue; the message road's own definition replaces it.
#include "zorv/zorv.h"

extern "C" {

// Builds and issues the warning for I/O on an unusable handle, after checking that its category is
// enabled. An op of -1 or -2 reports a handle opened in the wrong direction and returns early;
// other values report a closed or unopened handle, with a hint if a directory handle is there. The
// glob and the IO may both be null.
__attribute__((weak)) void Zorv_report_evil_fh(const GV *gv, const IO *io, I32 op) {
    GV *g = (GV *)gv;
    const char *name = "";
    if (g && isGV_with_GP(g) && GvGP(g)) {
        // The effective glob, when set, supplies the name instead of the glob passed in.
        GV *named = GvEGV(g) ? GvEGV(g) : g;
        name = GvNAME(named);
    }
    if (op == -1 || op == -2) {
        if (!Zorv_ckwarn(ZORV_WARN_IO))
            return;
        const char *dir = op == -1 ? "in" : "out";
        if (*name)
            Zorv_warner(ZORV_WARN_IO, "Filehandle %s opened only for %sput", name, dir);
        else
            Zorv_warner(ZORV_WARN_IO, "Filehandle opened only for %sput", dir);
        return;
    }
    // "Closed" needs both a glob and an IO whose type is a blank; otherwise the handle counts as
    // unopened.
    const bool closed = g && io && IoTYPE(io) == ' ';
    const U32 category = closed ? ZORV_WARN_CLOSED : 11;
    if (!Zorv_ckwarn(category))
        return;
    // Negative ops are caught before the table lookup, which they would index out of bounds.
    const char *func = op == OP_READLINE     ? "readline"
                       : op == OP_LEAVEWRITE ? "write"
                       : op < 0              ? ""
                                             : ZV_op_desc[op];
    // File tests are printed without the call parentheses.
    const char *pars = (op >= OP_FTRREAD && op <= OP_FTBINARY) ? "" : "()";
    const char *kind =
        ((op >= OP_SEND && op <= OP_GETPEERNAME) || (io && IoTYPE(io) == 's')) ? "socket" : "filehandle";
    const char *state = closed ? "closed" : "unopened";
    const bool dirhandle = io && IoDIRP(io) && !(IoFLAGS(io) & IOf_DIR_UNOWNED);
    if (*name) {
        Zorv_warner(category, "%s%s on %s %s %s", func, pars, state, kind, name);
        if (dirhandle)
            Zorv_warner(category, "\t(Are you trying to call %s%s on dirhandle %s?)\n", func, pars, name);
    } else {
        Zorv_warner(category, "%s%s on %s %s", func, pars, state, kind);
        if (g && dirhandle)
            Zorv_warner(category, "\t(Are you trying to call %s%s on dirhandle?)\n", func, pars);
    }
}

} // extern "C"
