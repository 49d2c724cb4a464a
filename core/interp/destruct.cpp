// Destruction of the interpreter: END blocks, objects, the exit list, then as much
// of the heap as the destruction level asks for.
#include <errno.h>
#include <initializer_list>
#include <string.h>

#include "aggregate/hv_inline.h"
#include "interp/lifecycle_internal.h"

namespace {

void S_drop(SV *&sv) {
    SV *old = sv;
    sv = nullptr;
    SvREFCNT_dec(old);
}

template <typename T> void S_drop(T *&p) {
    SV *old = (SV *)p;
    p = nullptr;
    SvREFCNT_dec(old);
}

template <typename T> void S_free(T *&p) {
    void *old = (void *)p;
    p = nullptr;
    Zorv_safesysfree(old);
}

bool S_special_warnings(const warnings_bitfield *w) {
    return w == WARNINGS_STD || w == WARNINGS_ALL || w == WARNINGS_NONE;
}

// Every key still in the shared table was never released by its last user.
void S_free_strtab() {
    HV *tab = ZV_strtab;
    HE **array = HvARRAY(tab);
    for (STRLEN i = 0; array && i <= HvMAX(tab); i++) {
        for (HE *he = array[i]; he;) {
            HE *next = HeNEXT(he);
            Zorv_ck_warner_d(ZORV_WARN_INTERNAL,
                             "Unbalanced string table refcount: (%ld) for \"%s\"",
                             (long)he->he_valu.hent_refcount, HEK_KEY(HeKEY_hek(he)));
            Zorv_free_shared_entry_(he);
            he = next;
        }
    }
    Zorv_free_key_blocks_();
    Zorv_safesysfree(array);
    HvARRAY(tab) = nullptr;
    HvTOTALKEYS(tab) = 0;
    HvFILL(tab) = 0;
    ZV_strtab = nullptr;
    SvREFCNT_dec((SV *)tab);
}

// A value that lives outside the arenas goes back as its parts.
void S_clear_static(SV *sv) {
    SvREFCNT(sv) = 0;
    SvFLAGS(sv) &= ~SVf_READONLY;
    Zorv_sv_clear(sv);
    SvANY(sv) = nullptr;
    SvFLAGS(sv) = 0;
}

// The message value is made by hand during global destruction, so it is freed by hand.
void S_free_mess_sv() {
    SV *sv = ZV_mess_sv;
    if (!sv)
        return;
    ZV_mess_sv = nullptr;
    if (SvTYPE(sv) >= SVt_PVMG) {
        for (MAGIC *mg = SvMAGIC(sv); mg;) {
            MAGIC *next = mg->mg_moremagic;
            if (mg->mg_len >= 0 && mg->mg_type != 'g')
                Zorv_safesysfree(mg->mg_ptr);
            Zorv_safesysfree(mg);
            mg = next;
        }
    }
    if (SvPVX(sv)) {
        char *buf = SvPVX(sv);
        if (SvOOK(sv)) {
            STRLEN delta = (U8)buf[-1];
            if (!delta)
                memcpy(&delta, buf - 1 - sizeof(STRLEN), sizeof(STRLEN));
            buf -= delta;
        }
        Zorv_safesysfree(buf);
    }
    Zorv_safesysfree(SvANY(sv));
    Zorv_safesysfree(sv);
}

// The main program's op tree, released while its pad can still take its entries.
void S_free_main_program() {
    ZV_curcop = &ZV_compiling;
    if (ZV_main_root) {
        if (ZV_main_cv && CvPADLIST(ZV_main_cv)) {
            PAD *pad = (PAD *)AvARRAY(CvPADLIST(ZV_main_cv))[1];
            ZV_comppad = pad;
            ZV_curpad = pad ? AvARRAY(pad) : nullptr;
        }
        Zorv_op_free(ZV_main_root);
        ZV_main_root = nullptr;
    }
    ZV_main_start = nullptr;
    if (ZV_compcv == ZV_main_cv)
        ZV_compcv = nullptr;
    S_drop(ZV_main_cv);
}

// Flushes STDOUT; the reason when that failed, else 0.
int S_flush_stdout() {
    ZorvIO *out = Zorv_ZorvIO_stdout();
    if (!ZorvIOValid(out))
        return 0;
    errno = 0;
    return Zorv_ZorvIO_flush(out) == 0 ? 0 : errno;
}

// Output the program made that could not be written fails a run that would
// otherwise have succeeded; a program that closed STDOUT itself saw the result.
// The reason is that of this flush, or of an earlier one.
void S_check_stdout(int earlier) {
    ZorvIO *out = Zorv_ZorvIO_stdout();
    if (!ZorvIOValid(out) || ZV_statusvalue != 0)
        return;
    errno = 0;
    int err = earlier;
    if (Zorv_ZorvIO_flush(out) != 0)
        err = errno;
    else if (!Zorv_ZorvIO_error(out))
        return;
    ZorvIO *msg = Zorv_ZorvIO_stderr();
    if (err)
        ZorvIO_printf(msg, "Unable to flush stdout: %s\n", strerror(err));
    else
        ZorvIO_printf(msg, "Unable to flush stdout\n");
    Zorv_ZorvIO_flush(msg);
    ZV_statusvalue = 1;
}

// Destruction level 0 leaves memory to the exit: the plain hashes of the main
// program's pad are kept, where freeing a big one entry by entry (its keys out
// of the shared table too) could take as long as filling it.
void S_keep_plain_hashes() {
    if (!ZV_main_cv || !CvPADLIST(ZV_main_cv))
        return;
    AV *pad = (AV *)AvARRAY(CvPADLIST(ZV_main_cv))[1];
    if (!pad)
        return;
    for (SSize_t i = 0; i <= AvFILLp(pad); i++) {
        SV *sv = AvARRAY(pad)[i];
        if (sv && SvTYPE(sv) == SVt_PVHV && HvTOTALKEYS((HV *)sv) >= 256 &&
            Zorv_hv_plain_((HV *)sv))
            SvREFCNT_inc_simple_NN(sv);
    }
}

void S_run_exit_list() {
    while (ZV_exitlistlen > 0) {
        --ZV_exitlistlen;
        ZV_exitlist[ZV_exitlistlen].fn(ZV_exitlist[ZV_exitlistlen].ptr);
    }
    S_free(ZV_exitlist);
    ZV_exitlistlen = 0;
}

void S_drop_compiling_cop() {
    COP *cop = &ZV_compiling;
    if (!S_special_warnings(cop->cop_warnings))
        Zorv_safesysfree(cop->cop_warnings);
    cop->cop_warnings = WARNINGS_STD;
    Zorv_refcounted_he_free(cop->cop_hints_hash);
    cop->cop_hints_hash = nullptr;
    S_drop(cop->cop_filegv);
}

// Level 1: every global value and the symbol tables, then all values in a sweep.
void S_free_globals(I8 level) {
    Zorv_setdefout(nullptr);
    S_drop(ZV_stashcache);
    if (ZV_parser && ZV_parser->source) {
        Zorv_ZorvIO_close(ZV_parser->source);
        ZV_parser->source = nullptr;
    }

    if (ZV_minus_F)
        Zorv_safesysfree((void *)ZV_splitstr);
    ZV_splitstr = " ";
    ZV_minus_n = ZV_minus_p = ZV_minus_l = ZV_minus_a = ZV_minus_F = false;
    ZV_doswitches = ZV_doextract = ZV_sawampersand = ZV_unsafe = false;
    ZV_dowarn = 0;
    S_free(ZV_inplace);
    S_drop(ZV_argvout_stack);
    ZV_lastfd = -1;
    ZV_filemode = 0;
    ZV_oldname = nullptr;
    S_drop(ZV_patchlevel);
    S_drop(ZV_e_script);
    ZV_zorvdb = 0;

    S_drop(ZV_ofsgv);
    S_drop(ZV_ors_sv);
    S_drop(ZV_rs);
    S_free(ZV_osname);
    S_drop(ZV_statname);
    S_drop(ZV_lastscream);
    S_free(ZV_screamfirst);
    S_free(ZV_screamnext);
    S_free(ZV_efloatbuf);
    ZV_efloatsize = 0;

    for (AV **queue : {&ZV_beginav, &ZV_endav, &ZV_checkav, &ZV_unitcheckav, &ZV_initav,
                       &ZV_beginav_save, &ZV_checkav_save, &ZV_unitcheckav_save})
        S_drop(*queue);

    // These go with the stashes that hold them.
    for (GV **gvp :
         {&ZV_envgv, &ZV_incgv, &ZV_hintgv, &ZV_errgv, &ZV_argvgv, &ZV_stdingv, &ZV_stderrgv,
          &ZV_last_in_gv, &ZV_replgv, &ZV_DBgv, &ZV_DBline, &ZV_DBsub, &ZV_defgv, &ZV_argvoutgv})
        *gvp = nullptr;
    ZV_dbargs = nullptr;
    ZV_DBsingle = ZV_DBtrace = ZV_DBsignal = nullptr;
    ZV_debstash = ZV_globalstash = nullptr;
    ZV_formfeed = nullptr;

    S_drop(ZV_modglobal);
    S_drop(ZV_preambleav);
    S_drop(ZV_subname);
    S_drop(ZV_toptarget);
    S_drop(ZV_bodytarget);
    ZV_formtarget = nullptr;
    S_free(ZV_collation_name);
    S_free(ZV_numeric_name);
    S_drop(ZV_numeric_radix_sv);
    for (SV **swash :
         {&ZV_utf8_alnum, &ZV_utf8_idstart, &ZV_utf8_idcont, &ZV_utf8_alpha, &ZV_utf8_ascii,
          &ZV_utf8_space, &ZV_utf8_zorv_space, &ZV_utf8_zorv_word, &ZV_utf8_digit,
          &ZV_utf8_posix_digit, &ZV_utf8_upper, &ZV_utf8_lower, &ZV_utf8_cntrl, &ZV_utf8_graph,
          &ZV_utf8_print, &ZV_utf8_punct, &ZV_utf8_xdigit, &ZV_utf8_mark, &ZV_utf8_X_begin,
          &ZV_utf8_X_extend, &ZV_utf8_X_prepend, &ZV_utf8_X_non_hangul, &ZV_utf8_X_L,
          &ZV_utf8_X_LV, &ZV_utf8_X_LVT, &ZV_utf8_X_T, &ZV_utf8_X_V, &ZV_utf8_X_LV_LVT_V,
          &ZV_utf8_toupper, &ZV_utf8_totitle, &ZV_utf8_tolower, &ZV_utf8_tofold})
        S_drop(*swash);

    S_drop_compiling_cop();

    CopSTASH(&ZV_compiling) = nullptr;
    ZV_curstash = nullptr;
    S_drop(ZV_defstash);
    S_drop(ZV_curstname);
    S_drop(ZV_errors);
    S_drop(ZV_isarev);
    free_tmps_if_any();

    if (level >= 2) {
        if (ZV_scopestack_ix)
            Zorv_ck_warner_d(ZORV_WARN_INTERNAL, "Unbalanced scopes: %ld more ENTERs than LEAVEs\n",
                             (long)ZV_scopestack_ix);
        if (ZV_savestack_ix)
            Zorv_ck_warner_d(ZORV_WARN_INTERNAL, "Unbalanced saves: %ld more saves than restores\n",
                             (long)ZV_savestack_ix);
        if (ZV_tmps_floor != -1)
            Zorv_ck_warner_d(ZORV_WARN_INTERNAL, "Unbalanced tmps: %ld more allocs than frees\n",
                             (long)ZV_tmps_floor + 1);
        if (cxstack_ix != -1)
            Zorv_ck_warner_d(ZORV_WARN_INTERNAL, "Unbalanced context: %ld more PUSHes than POPs\n",
                             (long)cxstack_ix + 1);
    }

    // The two values left are the descriptor-to-pid array and the shared key table.
    while (Zorv_sv_clean_all() > 2) {
    }
    if (ZV_fdpid)
        SvFLAGS(ZV_fdpid) &= ~SVpav_REAL;
    S_drop(ZV_fdpid);
    S_free(ZV_sv_free_queue);
    ZV_sv_free_queue_ix = ZV_sv_free_queue_max = 0;
    S_free_strtab();

    S_clear_static(&ZV_sv_yes);
    S_clear_static(&ZV_sv_no);
    for (SV &pad : ZV_debug_pad)
        S_clear_static(&pad);

    if (ZV_sv_count)
        Zorv_ck_warner_d(ZORV_WARN_INTERNAL, "Scalars leaked: %ld\n", (long)ZV_sv_count);
    ZV_sv_count = 0;
    // The sweep counts off again the objects that it frees (those in cycles): a
    // next life must not start below zero, or it could end at zero with objects
    // alive and skip their destructors.
    ZV_sv_objcount = 0;

    ZorvIO_cleanup();
    // Layers use it as a marker until their clean-up is done.
    SvREFCNT(&ZV_sv_undef) = 0;
    SvFLAGS(&ZV_sv_undef) &= ~SVf_READONLY;

    S_free(ZV_origfilename);
    S_free(ZV_reg_state.start_tmp);
    ZV_reg_state.start_tmp_size = 0;
    S_free(ZV_reg_state.poscache);
    ZV_reg_state.poscache_size = 0;
    S_free(ZV_reg_state.eval_curpm);
    Zorv_free_tied_hv_pool();
    S_free(ZV_op_mask);

    // A signal arriving now finds no table and is ignored.
    S_free(ZV_psig_name);
    ZV_psig_ptr = nullptr;
    volatile U32 *pend = ZV_psig_pend;
    ZV_psig_pend = nullptr;
    Zorv_safesysfree((void *)pend);

    Zorv_nuke_stacks();
    ZV_tainting = 0;
    ZV_taint_warn = 0;
    ZV_hints = 0;
    ZV_debug = 0;

    Zorv_sv_free_arenas();
    S_free_mess_sv();
}

} // namespace

extern "C" {

int zorv_destruct(ZorvInterpreter *my_zorv) {
    (void)my_zorv;
    const I8 level = ZV_zorv_destruct_level;

    if (ZV_exit_flags & ZORV_EXIT_DESTRUCT_END) {
        int ret;
        dJMPENV;
        JMPENV_PUSH(ret);
        // An exit in one END block ends the rest.
        if (ret == 0 && ZV_endav && !ZV_minus_c)
            Zorv_call_list(ZV_scopestack_ix, ZV_endav);
        JMPENV_POP;
    }
    {
        // A DESTROY that exits here ends the frees, not the flush after them.
        int ret;
        dJMPENV;
        JMPENV_PUSH(ret);
        if (ret == 0) {
            if (ZV_scopestack_ix > 0)
                Zorv_pop_scope();
            free_tmps_if_any();
            Zorv_sv_free_queued_();
        }
        JMPENV_POP;
    }

    const int stdout_errno = S_flush_stdout();
    (void)Zorv_my_fflush_all();

    if (ZV_threadhook()) {
        ZV_veto_cleanup = 1;
        return ZV_statusvalue;
    }

    if (level == 0)
        S_keep_plain_hashes();
    S_free_main_program();
    ZV_dirty = true;

    ZorvIO_destruct();

    if (ZV_sv_objcount) {
        Zorv_sv_clean_objs();
        ZV_sv_objcount = 0;
        if (ZV_defoutgv && !SvREFCNT(ZV_defoutgv))
            ZV_defoutgv = nullptr;
    }

    S_drop(ZV_warnhook);
    S_drop(ZV_diehook);

    S_run_exit_list();

    S_drop(ZV_registered_mros);

    S_check_stdout(stdout_errno);

    if (level == 0) {
        ZorvIO_cleanup();
        S_drop(CopFILEGV(&ZV_compiling));
        return ZV_statusvalue;
    }

    S_free_globals(level);
    return ZV_statusvalue;
}

} // extern "C"
