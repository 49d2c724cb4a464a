// The program source (a file, a descriptor, standard input or the -e text), the
// "#!" line that -x looks for, and the queues of BEGIN, UNITCHECK, CHECK, INIT and
// END blocks.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>

#include "interp/switches_internal.h"

extern "C" {

// Turns a script name into an open stream, skips leading text when asked and runs queued code
// blocks. Zorv_open_script records the name in ZV_origfilename, ties ZV_curcop to that file's glob
// and returns the handle, which Zorv_find_beginning then reads up to the "#!" line while
// ZV_doextract is set. The switches on that line go to Zorv_moreswitches. Zorv_call_list is
// separate: it empties a queue block by block, each under its own jump level, and turns a die or
// an exit into an unwind to the caller's scope.
char *ZV_origfilename = nullptr;
AV *ZV_beginav = nullptr;
AV *ZV_unitcheckav = nullptr;
AV *ZV_checkav = nullptr;
AV *ZV_initav = nullptr;
AV *ZV_endav = nullptr;
// While this is set, Zorv_call_list moves BEGIN, CHECK and UNITCHECK blocks into the matching
// _save arrays instead of releasing them. INIT and END blocks have no such array.
bool ZV_savebegin = false;
AV *ZV_beginav_save = nullptr;
AV *ZV_checkav_save = nullptr;
AV *ZV_unitcheckav_save = nullptr;

} // extern "C"

namespace {

// The glob is tested level by level because a program may have undefined or replaced it; the
// process's own stderr is the fallback.
ZorvIO *S_error_log() {
    GV *gv = ZV_stderrgv;
    if (gv && SvTYPE(gv) == SVt_PVGV && isGV_with_GP(gv) && GvGP(gv) && GvIOp(gv) &&
        IoOFP(GvIOp(gv)))
        return IoOFP(GvIOp(gv));
    return Zorv_ZorvIO_stderr();
}

// The queue is recognised by its address, and whatever matches none of the three is called END.
// BEGIN never gets here, since the caller words that message itself.
const char *S_queue_name(const AV *queue) {
    if (queue == ZV_checkav)
        return "CHECK";
    if (queue == ZV_initav)
        return "INIT";
    if (queue == ZV_unitcheckav)
        return "UNITCHECK";
    return "END";
}

// The file name of the compile-time statement.
const char *S_cop_file() {
    GV *gv = CopFILEGV(ZV_curcop);
    if (gv && isGV_with_GP(gv) && GvGP(gv) && GvSV_(gv) && SvPOK(GvSV_(gv)))
        return SvPVX(GvSV_(gv));
    return ZV_origfilename;
}

} // namespace

extern "C" {

// Never returns null, because a failed open dies. The flag behind suidscript is set to true here
// but never to false, so the caller must initialise it.
ZorvIO *Zorv_open_script(const char *scriptname, bool dosearch, bool *suidscript) {
    int fdscript = -1;
    Zorv_safesysfree(ZV_origfilename);
    if (ZV_e_script) {
        // The handle reads nothing: the text comes through the -e filter.
        ZV_origfilename = Zorv_savepvn("-e", 2);
    } else {
        ZV_origfilename = Zorv_find_script(scriptname, dosearch, nullptr, 1);
        scriptname = ZV_origfilename;
        // "/dev/fd/3" yields descriptor 3 and keeps its name, while "/dev/fd/3/foo" yields
        // descriptor 3 with the name "foo".
        if (strncmp(scriptname, "/dev/fd/", 8) == 0 && sw_isdigit(scriptname[8])) {
            const char *s = scriptname + 8;
            fdscript = atoi(s);
            while (sw_isdigit(*s))
                s++;
            if (*s) {
                // A set-id program handed over by descriptor, followed by its name.
                *suidscript = true;
                if (*s != '/')
                    Zorv_croak("Wrong syntax (suid) fd script name \"%s\"\n", s);
                if (!*++s)
                    Zorv_croak("Missing (suid) fd script name\n");
                // The tail is copied before the free because s points into ZV_origfilename.
                char *name = Zorv_savepvn(s, (I32)strlen(s));
                Zorv_safesysfree(ZV_origfilename);
                ZV_origfilename = name;
                scriptname = name;
            }
        }
    }

    // The statement owns a counted reference to its file glob, so the old one is given up and the
    // new one counted.
    SvREFCNT_dec((SV *)CopFILEGV(ZV_curcop));
    CopFILEGV(ZV_curcop) = (GV *)SvREFCNT_inc((SV *)Zorv_gv_fetchfile(ZV_origfilename));

    ZorvIO *rsfp;
    if (fdscript >= 0) {
        rsfp = ZorvIO_fdopen(fdscript, "r");
    } else if (strcmp(scriptname, "-") == 0) {
        Zorv_forbid_setid(0, *suidscript);
        rsfp = Zorv_ZorvIO_stdin();
    } else {
        rsfp = ZorvIO_open(scriptname, "r");
    }
    if (!rsfp) {
        // strerror may itself change errno, so the value is kept and put back before dying.
        const int e = errno;
        const char *why = strerror(e);
        errno = e; // the exit status of the failure
        if (ZV_e_script)
            Zorv_croak("Can't open /dev/null: %s\n", why);
        Zorv_croak("Can't open zorv script \"%s\": %s\n", S_cop_file(), why);
    }
    // The process's own standard descriptors stay inheritable.
    const int fd = Zorv_ZorvIO_fileno(rsfp);
    if (fd > 2)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    return rsfp;
}

// The loop ends when ZV_doextract is cleared, and input that runs out first is fatal. A line that
// starts with "#!" but does not mention the interpreter is skipped like other text.
void Zorv_find_beginning(SV *linestr_sv, ZorvIO *rsfp) {
    while (ZV_doextract) {
        char *line = Zorv_sv_gets(linestr_sv, rsfp, 0);
        if (!line)
            Zorv_croak("No Zorv script found in input\n");
        if (line[0] != '#' || line[1] != '!')
            continue;
        const char *s = strstr(line, "zorv");
        if (!s)
            s = strstr(line, "ZORV");
        if (!s)
            continue;
        // The skipped "#!" line still counts as a line of the program.
        ZorvIO_ungetc(rsfp, '\n');
        ZV_doextract = false;
        // In "#!/usr/bin/zorv5.12 -w" word_end stops after "5.12" and s ends up on "w". Stepping
        // word_end back over the version leaves it just behind "zorv", so the switches are taken.
        // In "#!/opt/zorv/bin/foo -w" the word ends in "foo" and they are ignored.
        while (*s && !(sw_isspace(*s) || *s == '#'))
            s++;
        const char *word_end = s;
        while (*s == ' ' || *s == '\t')
            s++;
        if (*s++ != '-')
            break;
        // The switches are the interpreter's only when its name ends the word,
        // version digits aside.
        while (sw_isdigit(word_end[-1]) || word_end[-1] == '-' || word_end[-1] == '.' ||
               word_end[-1] == '_')
            word_end--;
        if (word_end - line >= 4 && strncmp(word_end - 4, "zorv", 4) == 0)
            while ((s = Zorv_moreswitches(s))) {
            }
    }
}

void Zorv_call_list(I32 oldscope, AV *paramList) {
    const U32 oldline = ZV_curcop ? CopLINE(ZV_curcop) : 0;
    dJMPENV;
    while (Zorv_av_len(paramList) >= 0) {
        // The block leaves the queue before it runs, so neither a die nor a nested call can run it
        // a second time.
        CV *cv = (CV *)Zorv_av_shift(paramList);
        if (ZV_savebegin && paramList == ZV_beginav)
            Zorv_av_create_and_push(&ZV_beginav_save, (SV *)cv);
        else if (ZV_savebegin && paramList == ZV_checkav)
            Zorv_av_create_and_push(&ZV_checkav_save, (SV *)cv);
        else if (ZV_savebegin && paramList == ZV_unitcheckav)
            Zorv_av_create_and_push(&ZV_unitcheckav_save, (SV *)cv);
        else
            Zorv_save_freesv((SV *)cv);

        int ret;
        // ret is 0 on the first pass; a later jump to this level lands here again with another
        // value, which the switch sorts out.
        JMPENV_PUSH(ret);
        switch (ret) {
        case 0: {
            push_mark(ZV_stack_sp);
            // G_EVAL keeps a die inside the call and leaves its message in the error variable,
            // which is examined next.
            Zorv_call_sv((SV *)cv, G_EVAL | G_DISCARD);
            SV *atsv = GvSVn(ZV_errgv);
            STRLEN len = 0;
            if (SvOK(atsv) || SvGMAGICAL(atsv))
                Zorv_sv_2pv_flags(atsv, &len, SVopt_GET_MAGIC);
            if (len) {
                // The failure is reported at the line being compiled when the queue was started,
                // not at a line inside the block.
                ZV_curcop = &ZV_compiling;
                CopLINE(ZV_curcop) = oldline;
                if (paramList == ZV_beginav)
                    Zorv_sv_catpvn_flags(atsv, "BEGIN failed--compilation aborted", 33, 0);
                else
                    Zorv_sv_catpvf(atsv, "%s failed--call queue aborted", S_queue_name(paramList));
                while (ZV_scopestack_ix > oldscope)
                    Zorv_pop_scope();
                // This level must be popped before the croak, or the croak would jump back into
                // this function.
                JMPENV_POP;
                Zorv_croak("%-p", (void *)atsv);
            }
            break;
        }
        case 1:
            ZV_statusvalue = 1;
            ZV_statusvalue_posix = 1;
            [[fallthrough]];
        case 2:
            // The block called exit: the rest of the queue is not run.
            while (ZV_scopestack_ix > oldscope)
                Zorv_pop_scope();
            free_tmps_if_any();
            ZV_curstash = ZV_defstash;
            ZV_curcop = &ZV_compiling;
            CopLINE(ZV_curcop) = oldline;
            JMPENV_POP;
            Zorv_my_exit_jump();
        case 3:
            // A pending restart belongs to an outer level, so the jump is passed on. Without one,
            // the panic is logged and the queue goes on with its next block.
            if (ZV_restartop) {
                ZV_curcop = &ZV_compiling;
                CopLINE(ZV_curcop) = oldline;
                JMPENV_POP;
                JMPENV_JUMP(3);
            }
            ZorvIO_printf(S_error_log(), "panic: restartop\n");
            free_tmps_if_any();
            break;
        default:
            break;
        }
        JMPENV_POP;
    }
}

} // extern "C"
