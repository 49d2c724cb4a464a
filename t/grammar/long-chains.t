# A long chain of binary operators is no nesting: a million terms compile and
# run, though the op tree is as deep as the chain is long.
use Check;

my ($one, $zero, $a, $e) = (1, 0, 'a', '');
my $n = 1_000_000;
my $thousand = '$e . ' x 999 . '$a . ';

my @chains = (
    ['+',  '$one + ' x ($n - 1) . '$one', $n],
    ['.',  $thousand x ($n / 1000) . '""', 'a' x ($n / 1000)],
    ['||', '$zero || ' x $n . '7', 7],
    ['&&', '$one && ' x $n . '7', 7],
);
for my $chain (@chains) {
    my ($op, $source, $want) = @$chain;
    is(eval $source, $want, "$n terms of $op") or diag($@);
}

# One statement after another, each with a branch.
my $count = 0;
is(eval('$zero or $count++; ' x 200_000 . '$count'), 200_000, '200000 statements with a branch')
    or diag($@);

done_testing();
