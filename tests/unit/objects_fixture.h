// Classes, subs and objects for the method-order, method-lookup and overloading
// tests, built the way the compiler and the pragmas will build them.
#ifndef ZORV_TESTS_OBJECTS_FIXTURE_H
#define ZORV_TESTS_OBJECTS_FIXTURE_H

#include <initializer_list>
#include <string>
#include <vector>

#include "harness.h"

// What a sub holds: nothing (a declaration), a native function, a compiled body,
// a body that only leaves, or a constant.
enum class Body { stub, native, compiled, empty, constant };

class ObjectsTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        ZV_sub_generation = 1;
        ZV_amagic_generation = 1;
        ZV_isarev = (HV *)Zorv_newSV_type(SVt_PVHV);
        ZV_registered_mros = (HV *)Zorv_newSV_type(SVt_PVHV);
        HvMAX(ZV_registered_mros) = 0;
        Zorv_mro_register(HvMROMETA(ZV_defstash)->mro_which); // dfs, as start-up does
        leave_.op_type = OP_LEAVESUB;
        body_.op_type = OP_NULL;
        start_.op_next = &body_;
        empty_start_.op_next = &leave_;
    }
    void TearDown() override {
        // A compiled body cannot be freed before the op tree code exists.
        for (CV *cv : compiled_) {
            CvROOT(cv) = nullptr;
            CvSTART(cv) = nullptr;
            SvREFCNT_dec((SV *)cv);
        }
        compiled_.clear();
        Zorv_free_tmps();
        SvREFCNT_dec((SV *)ZV_isarev);
        SvREFCNT_dec((SV *)ZV_registered_mros);
        ZV_isarev = nullptr;
        ZV_registered_mros = nullptr;
        ZV_curcop = &ZV_compiling;
        CopHINTS(&ZV_compiling) = 0;
        CopSTASH(&ZV_compiling) = ZV_defstash;
        ZorvTest::TearDown();
    }

    static HV *stash(const std::string &name) {
        return Zorv_gv_stashpvn(name.data(), (U32)name.size(), GVopt_ADD);
    }

    // @ISA set as a list assignment would, reported once as its set magic will.
    static void set_isa(const std::string &cls, std::initializer_list<const char *> parents) {
        const std::string name = cls + "::ISA";
        AV *av = GvAV(Zorv_gv_fetchpvn_flags(name.data(), name.size(), GVopt_ADD, SVt_PVAV));
        const U32 magic = SvFLAGS(av) & SVs_MAGICAL;
        SvFLAGS(av) &= ~magic;
        Zorv_av_clear(av);
        for (const char *p : parents)
            Zorv_av_push(av, Zorv_newSVpvn(p, strlen(p)));
        SvFLAGS(av) |= magic;
        Zorv_mro_isa_changed_in(stash(cls));
    }

    static GV *glob(const std::string &full) {
        return Zorv_gv_fetchpvn_flags(full.data(), full.size(), GVopt_ADD, SVt_PVCV);
    }

    // Defines the sub FULL ("Pkg::name") as sub definition does.
    static CV *def_sub(const std::string &full, Body body = Body::native) {
        GV *gv = glob(full);
        CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
        switch (body) {
        case Body::stub:
            break;
        case Body::native:
            CvFLAGS(cv) |= CVf_ISXSUB;
            CvXSUB(cv) = native_body;
            break;
        case Body::compiled:
        case Body::empty:
            CvROOT(cv) = &root_;
            CvSTART(cv) = body == Body::empty ? &empty_start_ : &start_;
            compiled_.push_back((CV *)SvREFCNT_inc((SV *)cv));
            break;
        case Body::constant:
            CvFLAGS(cv) |= CVf_CONST | CVf_ISXSUB;
            CvXSUB(cv) = native_body;
            break;
        }
        CvGV(cv) = gv;
        CvSTASH(cv) = GvSTASH(gv);
        CV *old = GvCV(gv);
        GvCV(gv) = cv;
        GvCVGEN(gv) = 0;
        SvREFCNT_dec((SV *)old);
        Zorv_mro_method_changed_in(GvSTASH(gv));
        return cv;
    }

    // A mortal reference to a new object of the class, blessed as bless does.
    static SV *object(const std::string &cls, svtype type = SVt_PVMG) {
        HV *st = stash(cls);
        SV *referent = Zorv_newSV_type(type);
        SvFLAGS(referent) |= SVs_OBJECT;
        SvSTASH(referent) = (HV *)SvREFCNT_inc((SV *)st);
        ++ZV_sv_objcount;
        if (Zorv_Gv_AMupdate(st, false))
            SvFLAGS(referent) |= SVf_OVERLOAD;
        return Zorv_sv_2mortal(Zorv_newRV_noinc(referent));
    }

    static std::vector<std::string> names_of(AV *av) {
        std::vector<std::string> out;
        for (I32 i = 0; i <= AvFILLp(av); i++)
            out.emplace_back(SvPVX(AvARRAY(av)[i]), SvCUR(AvARRAY(av)[i]));
        return out;
    }

    static void native_body(CV *) {}

    static IV iv(SV *sv) { return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC); }

  private:
    static inline OP root_{};
    static inline OP start_{};
    static inline OP body_{};
    static inline OP empty_start_{};
    static inline OP leave_{};
    static inline std::vector<CV *> compiled_;
};

inline std::string message_of(const std::string &err) {
    std::string m = err.substr(0, err.find(" at "));
    if (m.size() >= 2 && m.compare(m.size() - 2, 2, ".\n") == 0)
        m.resize(m.size() - 2);
    return m;
}

// The text a call dies with, run in a child with the fixture's state.
inline std::string croak_text(void (*f)(void *), void *arg = nullptr) {
    ChildResult r = run_in_child(f, arg);
    EXPECT_EQ(r.status, 255) << r.err;
    return message_of(r.err);
}

#endif
