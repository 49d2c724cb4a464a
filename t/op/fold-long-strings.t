# Constant folding keeps a string in the op tree only up to the bound a
# folded range has (a million); a longer one, which a small sprintf can ask
# for, is left to run time and never built while compiling.
use Check;
use Optree qw(svref_2object);

# The names of a sub's ops in execution order.
sub ops {
    my @names;
    for (my $o = svref_2object($_[0])->START; $$o; $o = $o->next) { push @names, $o->name }
    return join ' ', @names;
}

my $half = 'a' x 500000;
for my $case (
    ['sprintf("%*d", 1000000, 1)',      1000000, 1],
    ['sprintf("%*d", 1000001, 1)',      1000001, 0],
    ['sprintf("%1000001s", "a")',       1000001, 0],
    ['sprintf("%.1000000f", 1)',        1000002, 0],
    ['sprintf("%-*s|", 999999, "")',    1000000, 1],
    ['sprintf("%v1000000d", "ab")',     2000001, 0],
    ["'$half' . '$half'",               1000000, 1],
    ["'$half' . 'b$half'",              1000001, 0],
    ["uc '${half}b$half'",              1000001, 0],
) {
    my ($code, $len, $folded) = @$case;
    my $sub = eval "sub { $code }" or die $@;
    my $ops = ops($sub);
    is($ops =~ /^nextstate const leavesub$/ ? 1 : 0, $folded,
       substr($code, 0, 30) . ($folded ? ' is folded' : ' is left to run time'));
    is(length($sub->()), $len, '... and gives its whole text');
}

# Compiling a program with huge constant formats takes no memory for them.
open my $fh, '>', "fold-long-strings-$$.zv" or die;
print $fh <<'EOF_CHILD';
my $s = sprintf("%*d", 2**28, 1) . sprintf('%.268435456f', 1) . sprintf("%268435456s", "a") if @ARGV;
INIT { open my $fh, '<', '/proc/self/status' or die; for (<$fh>) { print "$1\n" if /^VmHWM:\s+(\d+)/ } }
EOF_CHILD
close $fh;
my $kb = `'$^X' fold-long-strings-$$.zv 2>&1`;
unlink "fold-long-strings-$$.zv";
ok($kb =~ /^\d+$/ && $kb < 200 * 1024, 'compiling huge constant formats') or diag("peak $kb kB");

done_testing();
