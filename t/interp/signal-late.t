# A signal counted while one handler was in place and delivered after its %SIG
# element changed gets what the element holds then: a handler is called,
# DEFAULT, the empty string or undef take the system's default action, and
# IGNORE drops the signal.
use strict;
use warnings;
use Check;

my ($prog, $out) = ("$ENV{TMPDIR}/prog", "$ENV{TMPDIR}/out");

# Runs the program in a child: its output (both streams) and how it ended.
sub run {
    my ($code) = @_;
    open my $fh, '>', $prog or die "$prog: $!";
    print $fh "\$| = 1;\n$code\n";
    close $fh;
    system('sh', '-c', 'exec "$0" "$1" >"$2" 2>&1', $^X, $prog, $out);
    my $status = $? & 127 ? 'signal ' . ($? & 127) : 'exit ' . ($? >> 8);
    open $fh, '<', $out or die "$out: $!";
    my $text = join '', <$fh>;
    close $fh;
    return "$text$status";
}

my ($usr1, $usr2) = (10, 12);

# The handler that `local` put in place sends the signal again; the element is
# restored while it is still waiting.
my $again = '{ local $SIG{USR1} = sub { kill USR1 => $$ }; kill USR1 => $$; } print "after\n";';
for my $case (
    ['restored to nothing', '', "signal $usr1"],
    ['restored to DEFAULT', '$SIG{USR1} = "DEFAULT";', "signal $usr1"],
    ['restored to IGNORE', '$SIG{USR1} = "IGNORE";', "after\nexit 0"],
    ['restored to a handler', '$SIG{USR1} = sub { print "outer\n" };', "outer\nafter\nexit 0"],
) {
    my ($name, $before, $want) = @$case;
    is(run("$before $again"), $want, $name);
}

# USR1 and USR2 wait together; the USR1 handler, called first, changes the
# USR2 element before USR2 is delivered.
my $both = <<'END';
use warnings;
use POSIX ();
$SIG{USR2} = sub { print "old\n" };
$SIG{USR1} = sub { CHANGE };
my $set = POSIX::SigSet->new(POSIX::SIGUSR1(), POSIX::SIGUSR2());
POSIX::sigprocmask(POSIX::SIG_BLOCK(), $set);
kill USR2 => $$;
kill USR1 => $$;
POSIX::sigprocmask(POSIX::SIG_UNBLOCK(), $set);
print "after\n";
END
for my $case (
    ['$SIG{USR2} = "DEFAULT"', "signal $usr2"],
    ['$SIG{USR2} = ""', "signal $usr2"],
    ['$SIG{USR2} = undef', "signal $usr2"],
    ['$SIG{USR2} = "IGNORE"', "after\nexit 0"],
    ['$SIG{USR2} = sub { print "new\n" }', "new\nafter\nexit 0"],
    ['$SIG{USR2} = "new"; sub new { print "by name\n" }', "by name\nafter\nexit 0"],
    ['$SIG{USR2} = "nosuch"', "SIGUSR2 handler \"nosuch\" not defined.\nafter\nexit 0"],
    ['delete $SIG{USR2}', "Signal SIGUSR2 received, but no signal handler set.\nexit $usr2"],
) {
    my ($change, $want) = @$case;
    (my $code = $both) =~ s/CHANGE/$change/;
    is(run($code), $want, "pending USR2, then $change");
}

# The hooks are no signals: restoring them is plain.
is(run('{ local $SIG{__WARN__} = sub { print "hooked $_[0]" }; warn "one\n" }'
       . ' warn "two\n"; { local $SIG{__DIE__} = sub { print "dying $_[0]" };'
       . ' eval { die "three\n" } } eval { die "four\n" }; print $@;'),
   "hooked one\ntwo\ndying three\nfour\nexit 0", 'the warn and die hooks');

done_testing();
