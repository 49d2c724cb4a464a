# Ranges and repetitions too long to build, compiled and run over and over:
# neither a fold given up nor a die at run time leaves anything behind (the
# sanitizer build checks for leaks at exit).
use Check;

my $n = 2**40;
for my $code ('(1 .. 2**40)', '(0, (1 .. 2**40), 2)', '(1 .. 2**64)', '(1 .. $n)',
              '(1) x 1e12', "('a', 'b') x 2**40", '(1 .. 1000, (1) x (2**31 - 300))') {
    for (1 .. 3) {
        ok(!defined eval "my \@a = $code; 1", "eval of $code dies");
    }
    ok($@ =~ /^(Out of memory during list extend|Range iterator outside integer range) at/,
       '... at run time') or diag($@);
}
for (1 .. 3) {
    ok(!defined eval { my @a = (1 .. 2**40); 1 }, 'an eval block of a huge range dies');
    ok(eval q{ my @a = (1 .. 10, 'a' .. 'e'); @a == 15 }, 'small ranges fold');
    ok(!defined eval q{ use warnings FATAL => 'numeric'; my @a = (1 .. 'abc'); 1 },
       'a range whose fold dies of a fatal warning');
    ok($@ =~ /^Argument "abc" isn't numeric in range \(or flop\) at/, '... dies at run time') or diag($@);
    # Counted while compiling, given up, never run.
    ok(eval q{ return 1; my @a = ('aaa' .. 'bzzzz') }, 'a long string range compiles');
}
done_testing();
