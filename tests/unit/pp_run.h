// Fixture for running single ops by hand: ops with their own pad targets,
// operands pushed on the argument stack, results read back from it.
#ifndef ZORV_TESTS_PP_RUN_H
#define ZORV_TESTS_PP_RUN_H

#include <string>
#include <vector>

#include "op_fixture.h"
#include "stderr_capture.h"

// Runs one op of the type on args, for a child process that is to die.
inline void run_lone_op(I32 type, U8 flags, U8 priv, const std::vector<SV *> &args) {
    OP *o = (OP *)Zorv_safesyscalloc(1, sizeof(LOOP));
    o->op_type = (U16)type;
    o->op_ppaddr = ZV_ppaddr[type];
    o->op_flags = flags;
    o->op_private = priv;
    o->op_targ = Zorv_pad_alloc(type, SVs_PADTMP);
    for (SV *sv : args)
        *++ZV_stack_sp = sv;
    ZV_op = o;
    o->op_ppaddr();
}

class PpTest : public OpTest {
  protected:
    void TearDown() override {
        ZV_stack_sp = ZV_stack_base;
        for (OP *o : ops_)
            Zorv_op_free(o);
        ops_.clear();
        ZV_compiling.cop_hints = 0;
        ZV_rs = nullptr;
        ZV_lastscream = nullptr; // the arenas go with the test
        ZV_op = nullptr;
        OpTest::TearDown();
    }

    // An op of the given type, context and private bits with a pad target.
    OP *op(I32 type, U8 flags, U8 priv = 0) {
        OP *o = rawop(type, flags);
        o->op_private = priv;
        o->op_targ = Zorv_pad_alloc(type, SVs_PADTMP);
        ops_.push_back(o);
        return o;
    }

    // Runs o with args on the stack, below them `marks` marks; returns what
    // it leaves above the stack base.
    static std::vector<SV *> run(OP *o, const std::vector<SV *> &args, int marks = 0) {
        ZV_stack_sp = ZV_stack_base;
        for (int i = 0; i < marks; i++)
            push_mark(ZV_stack_sp);
        SV **sp = extend_arg_stack(ZV_stack_sp, (I32)args.size());
        for (SV *a : args)
            *++sp = a;
        ZV_stack_sp = sp;
        ZV_op = o;
        OP *next = o->op_ppaddr();
        EXPECT_EQ(next, o->op_next);
        std::vector<SV *> out(ZV_stack_base + 1, ZV_stack_sp + 1);
        ZV_stack_sp = ZV_stack_base;
        return out;
    }

    // The one result of a scalar op.
    static SV *run1(OP *o, const std::vector<SV *> &args, int marks = 0) {
        std::vector<SV *> out = run(o, args, marks);
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? nullptr : out[0];
    }

  public:
    // Mortal operands.
    static SV *pv(const std::string &s, bool utf8 = false) {
        return Zorv_newSVpvn_flags(s.data(), s.size(), SVs_TEMP | (utf8 ? SVf_UTF8 : 0));
    }
    static SV *iv(IV i) { return Zorv_sv_2mortal(Zorv_newSViv(i)); }
    static SV *nv(NV n) { return Zorv_sv_2mortal(Zorv_newSVnv(n)); }
    static SV *undef() { return Zorv_sv_newmortal(); }
    static AV *av_of(const std::vector<std::string> &items) {
        AV *av = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
        for (const std::string &s : items)
            Zorv_av_push(av, Zorv_newSVpvn(s.data(), s.size()));
        return av;
    }
    static HV *hv_of(const std::vector<std::pair<std::string, std::string>> &items) {
        HV *hv = (HV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVHV));
        for (const auto &kv : items)
            Zorv_hv_common(hv, nullptr, kv.first.data(), kv.first.size(), 0, HV_ACTION_STORE,
                           Zorv_newSVpvn(kv.second.data(), kv.second.size()), 0);
        return hv;
    }

    // The string form of a value ("<undef>" for an undefined one).
    static std::string str(SV *sv) {
        if (sv && SvGMAGICAL(sv))
            Zorv_mg_get(sv);
        if (!sv || !SvOK(sv))
            return "<undef>";
        STRLEN len;
        const char *s = Zorv_sv_2pv_flags(sv, &len, 0);
        return std::string(s, len);
    }
    static std::vector<std::string> strs(const std::vector<SV *> &svs) {
        std::vector<std::string> out;
        for (SV *sv : svs)
            out.push_back(str(sv));
        return out;
    }
    static std::vector<std::string> elems(AV *av) {
        std::vector<std::string> out;
        for (I32 i = 0; i <= Zorv_av_len(av); i++) {
            SV **svp = Zorv_av_fetch(av, i, 0);
            out.push_back(svp ? str(*svp) : "<undef>");
        }
        return out;
    }

  protected:
    std::vector<OP *> ops_;
};

#endif
