# An eval string or do FILE whose compilation dies (in a BEGIN block) inside a
# nested run loop (a sort block, a tie method, a pattern's code block) yields
# undef with the error in $@, and the nested loop goes on from there.
use Check;

my @seen;
my @sorted = sort {
    my $r = eval q{ BEGIN { die "s\n" } 1 };
    push @seen, $r, $@;
    $a <=> $b
} 3, 1, 2;
is("@sorted", "1 2 3", 'the sort block runs on after the eval');
ok(!defined $seen[0], '... the eval gives undef');
ok($seen[1] =~ /^s\nBEGIN failed--compilation aborted at \(eval \d+\) line 1\.\n\z/,
   '... and the error in $@') or diag($seen[1]);

{
    package Tied;
    sub TIESCALAR { bless [] }
    sub FETCH { my $r = eval q{ BEGIN { die "t\n" } 1 }; return defined $r ? 0 : 5 }
}
tie my $t, 'Tied';
is($t + 1, 6, 'a tie method runs on after the eval');
like_error("t\n");

my $after;
ok("a" =~ /(?{ eval q{ BEGIN { die "r\n" } }; $after = $@ })a/, 'a code block runs on after the eval');
ok($after =~ /^r\nBEGIN failed--compilation aborted at \(eval \d+\) line 1\.\n\z/,
   '... and sees the error') or diag($after);

my @d = sort { my $r = do './eval-compile-die-nested.zv'; push @seen, $r, $@; $a <=> $b } 2, 1;
is("@d", "1 2", 'the sort block runs on after a do FILE that dies compiling');
ok(!defined $seen[-2] && $seen[-1] =~ /^f\nBEGIN failed--compilation aborted at /,
   '... which gives undef and the error in $@') or diag($seen[-1]);

my @n = sort { eval q{ 1 +* }; $a <=> $b } 2, 1;
is("@n", "1 2", 'a syntax error in such an eval still leaves the sort running');

sub like_error {
    my $head = shift;
    ok(index($@, $head) == 0, '... with the error in $@') or diag($@);
}
done_testing();
