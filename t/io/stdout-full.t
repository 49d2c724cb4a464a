# Output that cannot be written at the end fails a program that would have
# succeeded, with the reason on standard error; a status that is already not 0
# stays, and a STDOUT the program closed itself is its own business.
use Check;

unless (-c '/dev/full') {
    plan(0);
    exit 0;
}
my $dir = $ENV{TMPDIR};
my $full = 'Unable to flush stdout: No space left on device';
for my $c (
    ['print "x"', 1, "$full\n"],
    ['print "x" x 100_000', 1, "$full\n"],
    ['END { print "e" }', 1, "$full\n"],
    ['$| = 1; print "x"', 1, "Unable to flush stdout\n"],
    ['print "x"; exit 3', 3, ''],
    ['print "x"; die "boom\n"', 255, "boom\n"],
    ['print "x"; close STDOUT', 0, ''],
    ['1', 0, ''],
) {
    my ($code, $status, $err) = @$c;
    open(my $fh, '>', "$dir/prog") or die "prog: $!";
    print $fh $code;
    close($fh) or die "prog: $!";
    system(qq{"$^X" "$dir/prog" >/dev/full 2>"$dir/err"});
    is($? >> 8, $status, "$code: exit status");
    open($fh, '<', "$dir/err") or die "err: $!";
    my $got = do { local $/; <$fh> };
    close($fh);
    is($got, $err, "$code: standard error");
}
done_testing();
