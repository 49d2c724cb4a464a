# Forking opens: "-|" reads what the child prints, "|-" writes to the child's
# standard input; close reaps the child into $?.
use Check;

my $parent = $$;
my $pid = open(my $from, "-|");
die "fork failed: $!" unless defined $pid;
if ($pid == 0) {
    print "pid ", ($$ != $parent ? "new" : "same"), "\n";
    print "open gave ", (defined $pid ? "defined 0" : "undef"), "\n";
    exit 3;
}
ok($pid > 0 && $pid != $parent, "the parent gets the child's process id");
is(scalar(<$from>), "pid new\n", "the child's \$\$ is its own");
is(scalar(<$from>), "open gave defined 0\n", "open returns a defined 0 in the child");
ok(eof($from), "eof once the child is done");
ok(!close($from), "close of a child that exited 3 is false");
is($?, 768, "\$? is the exit status times 256");

$pid = open(my $ok, "-|");
die "fork failed: $!" unless defined $pid;
if (!$pid) {
    print "fine\n";
    exit 0;
}
is(scalar(<$ok>), "fine\n", "second child");
ok(close($ok), "close of a child that exited 0 is true");
is($?, 0, "and \$? is 0");

# The child of a write pipe reads its standard input; its exit code says
# how many bytes came.
$pid = open(my $to, "|-");
die "fork failed: $!" unless defined $pid;
if (!$pid) {
    local $/;
    my $got = <STDIN>;
    exit($got eq "abc\ndefg\n" ? 7 : 1);
}
print $to "abc\n";
print $to "defg\n";
ok(!close($to), "close of the write pipe waits for the child");
is($? >> 8, 7, "the child read everything written");

# A handle reopened on a pipe closes the old child first.
$pid = open(my $re, "-|");
if (!$pid) { exit 5 }
my $pid2 = open($re, "-|");
if (!$pid2) { print "second\n"; exit 0 }
is(scalar(<$re>), "second\n", "reopen reads from the new child");
ok(close($re), "and closes it");

done_testing();
