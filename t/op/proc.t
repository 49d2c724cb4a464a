# system, exec, fork and wait: how commands run and what $? says.
use Check;

# Without shell metacharacters the words run directly: a shell builtin then
# names no program. With them, or in the shapes only a shell understands, the
# command goes to /bin/sh.
my @commands = (
    ['exit 3',          -1,  'direct: no program "exit"'],
    ["exit 3\n",        -1,  'a final newline is dropped, still direct'],
    ['exit 3;',         768, 'a metacharacter sends it to the shell'],
    ['  exit 4 | true', 0,   'a pipe runs in the shell'],
    ['ZORV_X=1 exit 5', 1280, 'a leading assignment goes to the shell'],
    ['. /dev/null',     0,   'a leading dot goes to the shell'],
    ['exec true',       0,   'a leading exec goes to the shell'],
    ['true',            0,   'a program found on PATH'],
    ['false',           256, 'its exit status shifted by 8'],
);
for my $c (@commands) {
    my ($cmd, $want, $name) = @$c;
    is(system($cmd), $want, $name);
}

is(system('sh', '-c', 'exit 3'), 768, 'a list runs without a shell, exit 3 gives 768');
is($?, 768, '... and sets $?');
is(${^CHILD_ERROR_NATIVE} >> 8, 3, '... the native status');

$! = 0;
is(system('nosuch_zorv_program_x'), -1, 'a missing program gives -1');
is($?, -1, '... $? is -1');
is($! + 0, 2, '... $! holds the exec error of the child');
is(system('nosuch_zorv_program_x', 'arg'), -1, 'a missing program in a list gives -1');

is(system('sh', '-c', 'kill -TERM $$'), 15, 'a child killed by a signal gives the signal number');
is($? & 127, 15, '... in the low bits of $?');

my $r = system { 'sh' } 'zorvname', '-c', 'test "$0" = zorvname';
is($r, 0, 'an indirect program sees the list as its whole argument vector');

# While system waits, an interrupt is the child's business only; afterwards
# the program's own handler hears it again.
# A child signals its parent once the parent waits for it: system ignores the
# signal only after the fork, and a signal that comes before the wait is heard
# only after it.
# Its wait channel names the wait; a kernel that shows none reads 0 there,
# and then a sleeping parent is taken to be waiting.
my $once_waited = q{w() { c=$(cat /proc/$PPID/wchan 2>/dev/null); case "$c" in *wait*) return 0;; esac; [ "${c:-0}" = 0 ] && [ "$(sed "s/.*) //" /proc/$PPID/stat | cut -c1)" = S ]; }; until w; do sleep 0.01; done};
is(system('sh', '-c', "$once_waited; kill -INT \$PPID; exit 0"), 0, 'system ignores SIGINT while it waits');
{
    my $got = 0;
    local $SIG{INT} = sub { $got++ };
    my $parent = $$;
    my $pid = fork;
    if (!$pid) {
        exec('sh', '-c', "kill -INT $parent");
    }
    waitpid($pid, 0);
    is($got, 1, '... and puts the handler back');
}

# A handler that dies while system waits leaves through the same restores: the
# interrupt and quit actions come back and the status pipe is closed.
{
    my %got;
    local $SIG{INT} = sub { $got{INT}++ };
    local $SIG{QUIT} = sub { $got{QUIT}++ };
    local $SIG{USR1} = sub { die "interrupted\n" };
    open(my $probe, '<', '/dev/null') or die;
    my $free = fileno $probe;
    close $probe;
    my $pidfile = "$ENV{TMPDIR}/child";
    ok(!eval {
        system('sh', '-c', "echo \$\$ > \"\$0\"; $once_waited; kill -USR1 \$PPID; exec sleep 30", $pidfile);
        1;
    }, 'a die in a handler leaves system');
    is($@, "interrupted\n", '... with the handler\'s message');
    kill INT => $$;
    kill QUIT => $$;
    is(join(',', map { "$_=$got{$_}" } sort keys %got), 'INT=1,QUIT=1',
       '... and the program\'s own handlers hear SIGINT and SIGQUIT again');
    open($probe, '<', '/dev/null') or die;
    is(fileno $probe, $free, '... and no descriptor is left open');
    close $probe;
    open(my $in, '<', $pidfile) or die "$pidfile: $!";
    chomp(my $child = <$in>);
    close $in;
    kill TERM => $child;
    is(waitpid($child, 0), $child, 'the child it left is reaped by a later wait');
}

# fork, waitpid and the child's view of itself.
my $parent = $$;
my $pid = fork;
if (!$pid) {
    exec('sh', '-c', 'exit ' . (getppid() == $parent && $$ != $parent ? 7 : 1));
}
ok($pid > 0, 'fork gives the parent the child\'s pid');
is(waitpid($pid, 0), $pid, 'waitpid returns the pid');
is($?, 7 << 8, '... and $? is the child\'s status: the child saw its parent and its own $$');

# The child runs until we close our end of its pipe, however slow we are.
pipe(my $from_us, my $to_child) or die "pipe: $!";
$pid = fork;
if (!$pid) {
    close $to_child;
    open(STDIN, '<&', $from_us) or die "dup: $!";
    exec('sh', '-c', 'read line; exit 0');
}
close $from_us;
is(waitpid($pid, 1), 0, 'waitpid with WNOHANG on a running child returns 0');
is($?, -1, '... and sets $? to -1');
close $to_child;
is(wait(), $pid, 'wait reaps the child');
is($?, 0, '... with its status');
is(wait(), -1, 'wait with no children returns -1');
is($?, -1, '... and $? is -1');

# The process attributes.
ok(getppid() > 0, 'getppid');
ok(getpgrp() > 0, 'getpgrp');
is(getpgrp(0), getpgrp(), 'getpgrp(0) is our own group');
is(getpgrp($$), getpgrp(), 'getpgrp of a pid');
$pid = fork;
if (!$pid) {
    my $ok = setpgrp(0, 0);
    exec('sh', '-c', 'exit ' . ($ok && getpgrp() == $$ ? 0 : 1));
}
waitpid($pid, 0);
is($?, 0, 'setpgrp(0, 0) makes the child a group leader');
$pid = fork;
if (!$pid) {
    my $ok = setpgrp($$);
    exec('sh', '-c', 'exit ' . ($ok && getpgrp() == $$ ? 0 : 1));
}
waitpid($pid, 0);
is($?, 0, 'setpgrp with one pid makes that process a group leader');
my $prio = getpriority(0, 0);
ok($prio >= -20 && $prio <= 19, 'getpriority of ourselves');
is(setpriority(0, 0, $prio), 1, 'setpriority to the same value succeeds');
is(setpriority(99, 0, 0), 0, 'setpriority with a bad kind fails');

is(exec(''), 0, 'exec of an empty string returns false');
done_testing();
