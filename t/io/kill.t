# kill: signal numbers and names, process groups, and its failures.
use Check;

is(kill(0, $$), 1, "kill 0, \$\$ probes this process");
is(kill("ZERO", $$), 1, "by the name of signal 0");
is(kill("SIGZERO", $$, $$), 2, "with SIG in front, and counted per process");
is(kill(0), 0, "no process: nothing counted");
is(kill(), 0, "no arguments at all");
is(kill(0, 2**32 + $$), 0, "a number no process can have");
is($!, "No such process", "fails with ESRCH");

ok(!eval { kill("NOSUCH", $$); 1 }, "an unknown signal name dies");
is($@, "Unrecognized signal name \"NOSUCH\" at kill.t line " . (__LINE__ - 1) . ".\n",
   "naming the signal");
ok(!eval { kill("SIGNOSUCH", $$); 1 }, "with SIG in front too");
like_text($@, "Unrecognized signal name \"NOSUCH\"", "naming it without SIG");
ok(!eval { kill("HUP", "abc"); 1 }, "a process that is no number dies");
like_text($@, "Can't kill a non-numeric process ID", "with its message");

sub like_text {
    my ($got, $want, $name) = @_;
    ok(index($got, $want) == 0, $name) or diag("got: $got");
}

# A child that waits for its input: signal it by number, by name.
for my $sig ([ 15, 15 ], [ "TERM", 15 ], [ "SIGINT", 2 ], [ "KILL", 9 ]) {
    my $pid = open(my $to, "|-");
    die "fork: $!" unless defined $pid;
    if (!$pid) {
        my $line = <STDIN>;
        exit 0;
    }
    is(kill(0, $pid), 1, "the child is there ($sig->[0])");
    is(kill($sig->[0], $pid), 1, "kill $sig->[0]");
    close $to;
    is($? & 127, $sig->[1], "the child died of signal $sig->[1]");
}

# A negative signal goes to a process group: the child is in ours, and
# leads none of its own.
my $pid = open(my $to, "|-");
die "fork: $!" unless defined $pid;
if (!$pid) {
    my $line = <STDIN>;
    exit 3;
}
is(kill(-15, $pid), 0, "a negative signal to a process that leads no group");
is($!, "No such process", "fails with ESRCH");
is(kill(0, $pid), 1, "and the child lives on");
is(kill(-9, 2**40), 0, "nor to a group no process can have");
print $to "go\n";
close $to;
is($? >> 8, 3, "the child exited by itself");

done_testing();
