// Statements, blocks and packages: statement ops, the compile-time scope of a
// block, the op that gives a statement sequence its run-time scope, and the
// current package.
#include "parser/op_internal.h"

namespace {

constexpr U32 NO_STATEMENT_LINE = 0xFFFFFFFFu;

bool S_is_warnings_sentinel(const warnings_bitfield *w) {
    return w == WARNINGS_STD || w == WARNINGS_ALL || w == WARNINGS_NONE;
}

// A private copy of a warnings block; a sentinel stays itself.
warnings_bitfield *S_dup_warnings(warnings_bitfield *w) {
    if (S_is_warnings_sentinel(w))
        return w;
    const size_t size = sizeof(STRLEN) + w->wb_len;
    warnings_bitfield *copy = (warnings_bitfield *)Zorv_safesysmalloc(size);
    memcpy(copy, w, size);
    return copy;
}

// Under the debugger, the file's line array learns where this statement starts.
void S_mark_breakable(COP *cop) {
    GV *fgv = cop->cop_filegv;
    if (!fgv || !isGV_with_GP(fgv) || !GvGP(fgv) || !GvAV(fgv))
        return;
    SV **svp = Zorv_av_fetch(GvAV(fgv), (I32)cop->cop_line, 0);
    if (!svp || *svp == &ZV_sv_undef)
        return;
    SV *sv = *svp;
    if (SvTYPE(sv) < SVt_PVIV)
        Zorv_sv_upgrade(sv, SVt_PVIV);
    SvIVX(sv) = (IV)(intptr_t)cop;
    SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
}

} // namespace

extern "C" {

OP *Zorv_newSTATEOP(I32 flags, char *label, OP *o) {
    const U32 seq = Zorv_intro_my();
    COP *cop = (COP *)Zorv_safesyscalloc(1, sizeof(COP));
    const bool debugging = ZV_zorvdb && ZV_curstash != ZV_debstash;
    const I32 type = (debugging && (ZV_zorvdb & 0x2) && CopLINE(ZV_curcop)) ? OP_DBSTATE : OP_NEXTSTATE;
    cop->op_type = (U16)type;
    cop->op_ppaddr = ZV_ppaddr[type];
    cop->op_flags = (U8)flags;
    cop->cop_hints = ZV_hints;
    CopHINTS(&ZV_compiling) = ZV_hints;
    cop->op_next = (OP *)cop;
    cop->cop_seq = seq;
    cop->cop_warnings = S_dup_warnings(ZV_curcop->cop_warnings);
    cop->cop_hints_hash = ZV_curcop->cop_hints_hash;
    if (cop->cop_hints_hash)
        cop->cop_hints_hash->refcounted_he_refcnt++;
    if (label) {
        cop->cop_hints_hash = Zorv_store_cop_label(cop->cop_hints_hash, label);
        ZV_hints |= HINT_BLOCK_SCOPE;
        // The chain keeps its own copy; the text lives to the end of the block.
        Zorv_save_freepv(label);
    }
    // Native code may build statements with no compilation in progress.
    if (!ZV_parser || ZV_parser->statement_line == NO_STATEMENT_LINE) {
        cop->cop_line = CopLINE(ZV_curcop);
    } else {
        cop->cop_line = ZV_parser->statement_line;
        ZV_parser->statement_line = NO_STATEMENT_LINE;
    }
    cop->cop_filegv = (GV *)SvREFCNT_inc((SV *)CopFILEGV(ZV_curcop));
    cop->cop_stash = ZV_curstash;
    if (debugging && (ZV_zorvdb & 0x402))
        S_mark_breakable(cop);
    if (flags & OPf_SPECIAL)
        Zorv_op_null((OP *)cop);
    return Zorv_prepend_elem(OP_LINESEQ, (OP *)cop, o);
}

int Zorv_block_start(int full) {
    const int retval = ZV_savestack_ix;
    Zorv_pad_block_start(full);
    Zorv_save_hints();
    ZV_hints &= ~HINT_BLOCK_SCOPE;
    // "use warnings" inside the block changes a copy, never the enclosing block's.
    Zorv_save_pushptr(ZV_compiling.cop_warnings, SAVEt_COMPILE_WARNINGS);
    ZV_compiling.cop_warnings = S_dup_warnings(ZV_compiling.cop_warnings);
    return retval;
}

OP *Zorv_block_end(I32 floor, OP *seq) {
    const bool needblockscope = ZV_hints & HINT_BLOCK_SCOPE;
    OP *retval = S_scalarseq(seq);
    Zorv_leave_scope(floor);
    CopHINTS(&ZV_compiling) = ZV_hints;
    // A block that needs a scope makes its enclosing block need one too.
    if (needblockscope)
        ZV_hints |= HINT_BLOCK_SCOPE;
    Zorv_pad_leavemy();
    return retval;
}

OP *Zorv_scope(OP *o) {
    if (!o)
        return o;
    if ((o->op_flags & OPf_PARENS) || (ZV_zorvdb & 0x4) || ZV_tainting) {
        o = Zorv_prepend_elem(OP_LINESEQ, Zorv_newOP(OP_ENTER, 0), o);
        o->op_type = OP_LEAVE;
        o->op_ppaddr = ZV_ppaddr[OP_LEAVE];
    } else if (o->op_type == OP_LINESEQ) {
        o->op_type = OP_SCOPE;
        o->op_ppaddr = ZV_ppaddr[OP_SCOPE];
        OP *kid = cLISTOPx(o)->op_first;
        if (kid->op_type == OP_NEXTSTATE || kid->op_type == OP_DBSTATE) {
            Zorv_op_null(kid);
            kid = kid->op_sibling;
            if (kid && (kid->op_type == OP_NEXTSTATE || kid->op_type == OP_DBSTATE))
                Zorv_op_null(kid);
        }
    } else {
        o = Zorv_newLISTOP(OP_SCOPE, 0, o, nullptr);
    }
    return o;
}

void Zorv_package(OP *o) {
    SV *name = cSVOPx(o)->op_sv;
    Zorv_save_hptr(&ZV_curstash);
    Zorv_save_item(ZV_curstname);
    ZV_curstash = Zorv_gv_stashsv(name, GV_ADD);
    Zorv_sv_setsv_flags(ZV_curstname, name, SVopt_STANDARD_ASSIGN);
    ZV_hints |= HINT_BLOCK_SCOPE;
    ZV_parser->statement_line = NO_STATEMENT_LINE;
    ZV_parser->expect = EXPECT_STATEMENT;
    Zorv_op_free(o);
}

void Zorv_package_version(OP *v) {
    const U32 savehints = ZV_hints;
    ZV_hints &= ~HINT_STRICT_VARS;
    GV *gv = Zorv_gv_fetchpvn_flags("VERSION", 7, GV_ADDMULTI, SVt_PV);
    Zorv_sv_setsv_flags(GvSVn(gv), cSVOPx(v)->op_sv, SVopt_STANDARD_ASSIGN);
    ZV_hints = savehints;
    Zorv_op_free(v);
}

} // extern "C"
