// Compiled patterns made by hand, as the pattern compiler and a successful match
// leave them, with the pattern op of the last match pointing at them.
#ifndef ZORV_TESTS_REGEXP_FIXTURE_H
#define ZORV_TESTS_REGEXP_FIXTURE_H

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

class RegexpTest : public ZorvTest {
  protected:
    void TearDown() override {
        ZV_curpm = nullptr;
        for (REGEXP *rx : made_)
            release(rx);
        made_.clear();
        ZV_tainting = ZV_tainted = 0;
        ZV_localizing = 0;
        ZV_dowarn = 0;
        ZorvTest::TearDown();
    }

    // A pattern whose wrapped text is wrapped (flag prefix of prefix bytes) after a
    // match against subject that left the given {start, end} pairs (groups 0..n).
    REGEXP *pattern(const std::string &subject, std::vector<std::pair<SSize_t, SSize_t>> offs,
                    U32 extflags = 0, const std::string &wrapped = "(?:x)", U32 prefix = 3) {
        REGEXP *rx = (REGEXP *)Zorv_newSV_type(SVt_REGEXP);
        char *buf = Zorv_sv_grow((SV *)rx, wrapped.size() + 1);
        memcpy(buf, wrapped.data(), wrapped.size());
        buf[wrapped.size()] = 0;
        SvCUR(rx) = wrapped.size();
        SvFLAGS(rx) |= SVf_POK | SVp_POK;
        regexp *r = ReANY(rx);
        r->engine_table = &ZV_core_reg_engine;
        r->extflags = extflags;
        r->prefix_and_code_count = prefix << 28;
        r->group_count = (U32)offs.size() - 1;
        r->offs = (regexp_paren_pair *)Zorv_safesysmalloc(offs.size() * sizeof(regexp_paren_pair));
        U32 last = 0;
        for (size_t i = 0; i < offs.size(); i++) {
            r->offs[i].start = offs[i].first;
            r->offs[i].end = offs[i].second;
            if (offs[i].second != -1)
                last = (U32)i;
        }
        r->lastparen = r->lastcloseparen = last;
        r->subbeg = (char *)Zorv_safesysmalloc(subject.size() + 1);
        memcpy(r->subbeg, subject.c_str(), subject.size() + 1);
        r->sublen = (SSize_t)subject.size();
        made_.push_back(rx);
        return rx;
    }

    // Adds a group name as the parser records it: the count in the integer, the
    // group numbers as 32-bit words in the buffer.
    static void name(REGEXP *rx, const char *key, std::vector<I32> groups) {
        regexp *r = ReANY(rx);
        if (!r->names_hash)
            r->names_hash = (HV *)Zorv_newSV_type(SVt_PVHV);
        SV *dat = Zorv_newSVpvn((const char *)groups.data(), groups.size() * sizeof(I32));
        Zorv_sv_upgrade(dat, SVt_PVIV);
        SvIVX(dat) = (IV)groups.size();
        SvFLAGS(dat) |= SVf_IOK | SVp_IOK;
        Zorv_hv_common_key_len(r->names_hash, key, (I32)strlen(key), HV_ACTION_STORE, dat, 0);
    }

    // Makes rx the pattern of the last successful match.
    void matched(REGEXP *rx) {
        pm_.op_type = OP_MATCH;
        pm_.op_pmregexp = rx;
        ZV_curpm = &pm_;
    }

    static std::string str(SV *sv) {
        if (!sv || !SvOK(sv))
            return "<undef>";
        STRLEN len;
        const char *p = Zorv_sv_2pv_flags(sv, &len, 0);
        return std::string(p, len);
    }

    // The elements of an array reference, "<undef>" for undefined ones.
    static std::vector<std::string> elems(SV *ref) {
        std::vector<std::string> out;
        AV *av = (AV *)SvRV(ref);
        for (I32 i = 0; i <= AvFILLp(av); i++)
            out.push_back(str(AvARRAY(av)[i]));
        return out;
    }

  private:
    // The engine's free operation is not there yet: the test gives back what the
    // pattern owns, and the value goes without reaching it.
    static void release(REGEXP *rx) {
        regexp *r = ReANY(rx);
        Zorv_safesysfree(r->offs);
        Zorv_safesysfree(r->subbeg);
        r->offs = nullptr;
        r->subbeg = nullptr;
        SvREFCNT_dec((SV *)r->names_hash);
        r->names_hash = nullptr;
        r->engine_table = nullptr;
        SvREFCNT_dec((SV *)rx);
    }

    PMOP pm_{};
    std::vector<REGEXP *> made_;
};

#endif
