# A die while a pattern's code block compiles (a BEGIN block's, a fatal
# warning, a UNITCHECK block's) fails the pattern like a syntax error in the
# block: caught by the surrounding eval, or ending the program with status 255.
use Check;

sub run_prog {
    my $prog = shift;
    my $out = `'$^X' -e '$prog' 2>&1`;
    return ($out, $? >> 8);
}

my $begin = qq{x\nBEGIN failed--compilation aborted at (re_eval 2) line 1.\n};
my $in_eval = qq{Compilation failed in regexp at (eval 1) line 1.\n};
my @cases = (
    ['BEGIN die while the program compiles',
     q{my $r = eval { "a" =~ /(?{ BEGIN { die "x\n" } })a/; 1 }; print "after\n"},
     qq{x\nBEGIN failed--compilation aborted at (re_eval 1) line 1.\n}
         . qq{Compilation failed in regexp at -e line 1.\n}, 255],
    ['fatal warning in a BEGIN block while the program compiles',
     q{use warnings FATAL => "all"; "a" =~ /(?{ BEGIN { my $x = 1 + "z" } })a/; print "after\n"},
     qq{Argument "z" isn't numeric in addition (+) at (re_eval 1) line 1.\n}
         . qq{BEGIN failed--compilation aborted at (re_eval 1) line 1.\n}
         . qq{Compilation failed in regexp at -e line 1.\n}, 255],
    ['BEGIN die in an eval string',
     q{my $r = eval q{ "a" =~ /(?{ BEGIN { die "x\n" } })a/; 1 }; print "after: [$@]\n"},
     "after: [$begin$in_eval]\n", 0],
    ['fatal warning in a BEGIN block in an eval string',
     q{use warnings FATAL => "all"; my $r = eval q{ "a" =~ /(?{ BEGIN { my $x = 1 + "z" } })a/; 1 }; print "after: [$@]\n"},
     qq{after: [Argument "z" isn't numeric in addition (+) at (re_eval 2) line 1.\n}
         . qq{BEGIN failed--compilation aborted at (re_eval 2) line 1.\n$in_eval]\n}, 0],
    ['fatal compile warning in an eval string',
     q{use warnings FATAL => "all"; my $r = eval q{ "a" =~ /(?{ my $v; my $v; })a/; 1 }; print "after: [$@]\n"},
     qq{after: ["my" variable \$v masks earlier declaration in same scope at (re_eval 2) line 1.\n}
         . qq{$in_eval]\n}, 0],
    ['UNITCHECK die in an eval string',
     q{my $r = eval q{ "a" =~ /(?{ UNITCHECK { die "u\n" } })a/; 1 }; print "after: [$@]\n"},
     qq{after: [u\nUNITCHECK failed--call queue aborted.\n$in_eval]\n}, 0],
    ['postponed block', q{my $r = eval q{ "a" =~ /(??{ BEGIN { die "x\n" } "a" })/; 1 }; print "after: [$@]\n"},
     "after: [$begin$in_eval]\n", 0],
    ['qr', q{my $r = eval q{ qr/(?{ BEGIN { die "x\n" } })a/; 1 }; print "after: [$@]\n"},
     "after: [$begin$in_eval]\n", 0],
    ['substitution', q{$_ = "a"; my $r = eval q{ s/(?{ BEGIN { die "x\n" } })a/b/; 1 }; print "after: [$@] $_\n"},
     "after: [$begin$in_eval] a\n", 0],
    ['split', q{my $r = eval q{ split /(?{ BEGIN { die "x\n" } })a/, "bab"; 1 }; print "after: [$@]\n"},
     "after: [$begin$in_eval]\n", 0],
    # The literal block at the end is (re_eval 1).
    ['pattern compiled at run time, repeatedly',
     q{my $c = q{(?{ BEGIN { die "y\n" } })}; use re "eval"; for (1, 2) { eval { "a" =~ /a$c/ }; print "[$@]" } "a" =~ /(?{ print "ran\n" })a/},
     join('', map { "[y\nBEGIN failed--compilation aborted at (re_eval $_) line 1.\n"
                    . "Compilation failed in regexp at -e line 1.\n]" } 2, 3) . "ran\n", 0],
    ['syntax error, as before',
     q{my $r = eval q{ "a" =~ /(?{ 1 +* })a/; 1 }; print "after: [$@]\n"},
     qq{after: [syntax error at (re_eval 2) line 2, at EOF\n$in_eval]\n}, 0],
    ['a BEGIN block that catches its own die',
     q{"a" =~ /(?{ BEGIN { eval q{ die "n\n" }; print "in: [$@]" } })a/; print "after\n"},
     "in: [n\n]after\n", 0],
);

for my $case (@cases) {
    my ($name, $prog, $want, $status) = @$case;
    my ($out, $got_status) = run_prog($prog);
    is($out, $want, "$name: output");
    is($got_status, $status, "$name: exit status");
}

# The same failures in this process, so that the leak run sees what they free.
my $x = "a";
for my $code (q{$x =~ /(?{ BEGIN { die "x\n" } })a/}, q{qr/(?{ BEGIN { die "x\n" } })a/},
              q{$x =~ s/(?{ BEGIN { die "x\n" } })a/b/}, q{split /(?{ BEGIN { die "x\n" } })a/, $x},
              q{$x =~ /(??{ BEGIN { die "x\n" } "a" })/}, q{$x =~ /(?{ UNITCHECK { die "x\n" } })a/}) {
    for (1 .. 2) {
        ok(!defined eval "$code; 1", "eval of $code fails");
        ok($@ =~ /^x\n.*\nCompilation failed in regexp at \(eval \d+\) line 1\.\n\z/s,
           "... with the block's error") or diag($@);
    }
}
# A character the lexer refuses dies from inside the block's compilation too.
for (1 .. 2) {
    ok(!defined eval "\$x =~ /(?{ " . chr(0xc7) . " })a/; 1", 'a refused character in a block fails');
    ok($@ =~ /^Unrecognized character \\xC7;.*\nCompilation failed in regexp at \(eval \d+\) line 1\.\n\z/s,
       "... with the lexer's error") or diag($@);
}
{
    use re 'eval';
    my $c = q{(?{ BEGIN { die "y\n" } })};
    for (1 .. 2) {
        ok(!defined eval { $x =~ /a$c/; 1 }, 'a pattern compiled at run time fails');
        ok($@ =~ /^y\nBEGIN failed.*\nCompilation failed in regexp at /s, "... in \$@") or diag($@);
    }
}
is($x, "a", 'the substitution changed nothing');
done_testing();
