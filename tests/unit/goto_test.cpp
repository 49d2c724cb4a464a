// goto &sub and goto LABEL through eval STRING, so that LeakSanitizer sees the
// references they move between frames, arrays and subs.
#include "harness.h"
#include "control/eval_internal.h"

#include <string>

namespace {

class GotoTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        ZV_errgv = Zorv_gv_fetchpv("@", GVopt_ADD, SVt_PV);
        ZV_evalseq = 0;
        ZV_subname = Zorv_newSVpvn("main", 4); // as the parse makes it
    }
    void TearDown() override {
        SvREFCNT_dec(ZV_subname);
        ZV_subname = nullptr;
        ZV_errgv = nullptr;
        ZorvTest::TearDown();
    }
    std::string run(const char *text) {
        SV *r = Zorv_eval_pv(text, 0);
        STRLEN len;
        const char *s = SvOK(r) ? Zorv_sv_2pv_flags(r, &len, 0) : "(undef)";
        std::string out(s);
        SV *err = GvSV_(ZV_errgv);
        if (err && SvOK(err) && SvCUR(err))
            out += " ERR: " + std::string(SvPVX(err), SvCUR(err));
        return out;
    }
};

TEST_F(GotoTest, SubKeepsArgumentsAndReleasesWhatItMoves) {
    // An anonymous target and jumper: leaks of the code values would show.
    EXPECT_EQ(run("my $t = sub { join ',', @_ };"
                  "my $g = sub { push @_, 'x'; goto &$t };"
                  "my $r = sub { @_ = (7, 8); goto &$t };"
                  "my ($a, $b) = (1, 2);"
                  "join ';', $g->($a, $b), $r->(1), $r->(2), $g->()"),
              "1,2,x;7,8;7,8;x");
    EXPECT_EQ(run("my $n; $n = sub { my ($k, $acc) = @_; return $acc if $k <= 1;"
                  " @_ = ($k - 1, $acc * $k); goto &$n }; my $v = $n->(6, 1); undef $n; $v"),
              "720");
}

TEST_F(GotoTest, LabelLeavesLoopsAndTheirLexicals) {
    EXPECT_EQ(run("my @seen; for my $i (1 .. 3) { my $keep = [$i]; for my $j (1 .. 3) {"
                  " goto OUT if $j == 2; push @seen, \"$i$j\" } } OUT: join ',', @seen"),
              "11");
    EXPECT_EQ(run("my $t = sub { 1 }; eval { goto &$t }; $@"),
              "Can't goto subroutine from an eval-block at (eval 2) line 1.\n");
}

} // namespace
