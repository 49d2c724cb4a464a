# Closing a pipe whose child stopped reading: the write fails with EPIPE (the
# signal ignored), close is false, and $? is still the child's exit status.
use Check;

$SIG{PIPE} = 'IGNORE';
my $big = 'x' x 300_000; # more than a pipe holds: the write waits for the child's end
for my $c ([['sh', '-c', 'exit 3'], 3 << 8], [['true'], 0], [['sh', '-c', 'kill -TERM $$'], 15]) {
    my ($cmd, $status) = @$c;
    open(my $p, '|-', @$cmd) or die "open: $!";
    ok(!print($p $big), "@$cmd: the write fails");
    ok(!close($p), "@$cmd: close is false");
    is($?, $status, "@$cmd: \$? is the child's status");
    ok($!{EPIPE}, "@$cmd: \$! tells why") or diag("$!");
}
done_testing();
