// Fixture for op-tree tests: a unit being compiled with its own pad.
#ifndef ZORV_TESTS_OP_FIXTURE_H
#define ZORV_TESTS_OP_FIXTURE_H

#include "harness.h"

class OpTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        unit_ = (CV *)Zorv_newSV_type(SVt_PVCV);
        ZV_compcv = unit_;
        CvPADLIST(unit_) = Zorv_pad_new(0);
        ZV_cop_seqmax = 1;
    }
    void TearDown() override {
        ZV_curcop = &ZV_compiling;
        ZV_main_root = ZV_main_start = nullptr;
        ZV_hints = 0;
        ZV_dowarn = 0;
        Zorv_pad_undef(unit_); // installing a program forgets the unit
        SvREFCNT_dec((SV *)unit_);
        ZV_compcv = nullptr;
        ZV_comppad_name = nullptr;
        ZorvTest::TearDown();
    }

    CV *unit_ = nullptr;

    static OP *constop(SV *sv) { return Zorv_newSVOP(OP_CONST, 0, sv); }
    static OP *strconst(const char *s) { return constop(Zorv_newSVpv(s, 0)); }

    // A statement op built by hand (its constructor belongs to the block code).
    static OP *stateop() {
        COP *cop = (COP *)Zorv_safesyscalloc(1, sizeof(COP));
        cop->op_type = OP_NEXTSTATE;
        cop->op_ppaddr = ZV_ppaddr[OP_NEXTSTATE];
        cop->op_next = (OP *)cop;
        cop->cop_warnings = WARNINGS_STD;
        return (OP *)cop;
    }

    // An op of any class with the given type and kids, bypassing its check.
    static OP *rawop(I32 type, U8 flags, OP *first = nullptr, OP *second = nullptr) {
        LISTOP *o = (LISTOP *)Zorv_safesyscalloc(1, sizeof(LOOP));
        o->op_type = (U16)type;
        o->op_ppaddr = ZV_ppaddr[type];
        o->op_flags = flags;
        if (first) {
            o->op_flags |= OPf_KIDS;
            o->op_first = first;
            first->op_sibling = second;
            o->op_last = second ? second : first;
        }
        return (OP *)o;
    }
};

// Swaps a table entry for the length of a test.
template <typename T> struct TableSwap {
    T *slot;
    T old;
    TableSwap(T *s, T v) : slot(s), old(*s) { *s = v; }
    ~TableSwap() { *slot = old; }
};

#endif
