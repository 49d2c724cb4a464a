# Signal sets, the signal mask and sigaction beside %SIG.
use Check;
use POSIX qw(sigaction sigprocmask sigpending SIGINT SIGTERM SIGUSR1 SIGUSR2 SIGHUP
             SIG_BLOCK SIG_UNBLOCK SIG_SETMASK SA_RESTART);

sub mask {
    my $old = POSIX::SigSet->new;
    sigprocmask(SIG_BLOCK, undef, $old);
    return join ",", grep { $old->ismember($_) } 1 .. 64;
}

# Sets.
my $set = POSIX::SigSet->new(2, 15);
is(ref $set, "POSIX::SigSet", "new makes a set");
is($set->ismember(15), 1, "holding the signals given");
is($set->ismember(3), 0, "and no others");
is($set->ismember(0), -1, "ismember of an invalid signal is -1");
is($set->ismember(65), -1, "as is one past the last");
is($set->addset(3), "0 but true", "addset");
is($set->ismember(3), 1, "adds");
ok(!defined $set->addset(9999), "addset of an invalid signal is undef");
is($set->delset(15), "0 but true", "delset");
is($set->ismember(15), 0, "removes");
$set->fillset;
is($set->ismember(64), 1, "fillset takes in every signal");
$set->emptyset;
is($set->ismember(2), 0, "emptyset leaves none");
{
    package My::Set;
    our @ISA = ("POSIX::SigSet");
}
is(ref(My::Set->new(1)), "POSIX::SigSet", "a subclass's new still makes a POSIX::SigSet");
my $sub = bless POSIX::SigSet->new(1), "My::Set";
is($sub->ismember(1), 1, "methods take a subclass object");

# The mask.
my $before = mask();
my $usr = POSIX::SigSet->new(SIGUSR2);
is(sigprocmask(SIG_BLOCK, $usr), "0 but true", "sigprocmask blocks");
is(mask(), join(",", grep { length } $before, SIGUSR2), "the mask holds it");
kill USR2 => $$;
my $pending = POSIX::SigSet->new;
sigpending($pending);
is($pending->ismember(SIGUSR2), 1, "sigpending sees a blocked signal");
local $SIG{USR2} = "IGNORE";
sigprocmask(SIG_UNBLOCK, $usr);
is(mask(), $before, "sigprocmask unblocks");

# sigaction.
my $got = 0;
my $old = {};
is(sigaction(SIGUSR1, undef, $old), "0 but true", "a query returns 0 but true");
is($old->{HANDLER}, "DEFAULT", "HANDLER is DEFAULT when %SIG holds nothing");
is(ref $old->{MASK}, "POSIX::SigSet", "MASK is a new set");
is($old->{SAFE}, 0, "SAFE");

my $act = bless { HANDLER => sub { $got++ }, FLAGS => SA_RESTART }, "POSIX::SigAction";
is(sigaction(SIGUSR1, $act), "0 but true", "an immediate handler");
is(mask(), $before, "the mask is restored");
kill USR1 => $$;
is($got, 1, "runs");
my $keep = $old->{MASK};
sigaction("USR1", undef, $old);
is($old->{SAFE}, 0, "and queries as unsafe");
ok($old->{FLAGS} & SA_RESTART, "with its flags");
is(ref $old->{HANDLER}, "CODE", "HANDLER is the %SIG entry");
ok($old->{MASK} == $keep, "an existing MASK set is filled in place");

$act->{SAFE} = 1;
$act->{MASK} = POSIX::SigSet->new(SIGHUP);
is(sigaction("SIGUSR1", $act), "0 but true", "a deferred handler, by a SIG name");
kill USR1 => $$;
is($got, 2, "runs");
sigaction(SIGUSR1, undef, $old);
is($old->{SAFE}, 1, "queries as safe");
is($old->{MASK}->ismember(SIGHUP), 1, "with its mask");
is(mask(), $before, "the mask is restored again");

is(sigaction(SIGUSR1, bless({ HANDLER => "IGNORE" }, "POSIX::SigAction")), "0 but true",
   "IGNORE");
is($SIG{USR1}, "IGNORE", "goes to %SIG");
kill USR1 => $$;
is($got, 2, "and ignores the signal");
sigaction(SIGUSR1, bless({ HANDLER => "DEFAULT" }, "POSIX::SigAction"));

ok(!defined sigaction(SIGUSR1, 0), "neither action nor query: undef");

# Errors and warnings.
my @warn;
local $SIG{__WARN__} = sub { push @warn, $_[0] };
ok(!defined sigaction("NOSUCH", undef, {}), "an unknown name is undef");
is(scalar @warn, 0, "without warnings it is quiet");
{
    use warnings;
    sigaction("SIGNOSUCH", undef, {});
}
# Under warnings the name's conversion to a number warns first.
like_text($warn[0], qr/^Argument "SIGNOSUCH" isn't numeric in subroutine entry at /,
          "the name is not numeric");
like_text($warn[1], qr/^No such signal: SIGSIGNOSUCH at /, "and warns under warnings");
is(scalar @warn, 2, "two warnings");
@warn = ();
ok(!defined sigaction(65, undef, {}), "a number past the last signal is undef");
like_text($warn[0], qr/^No such signal: 65 at /, "and warns even without warnings");

my @errors = (
    [sub { sigaction(-1, undef, {}) }, qr/^Negative signals are not allowed at /],
    [sub { sigaction(SIGUSR1, {}) }, qr/^action is not of type POSIX::SigAction at /],
    [sub { sigaction(SIGUSR1, undef, []) },
     qr/^POSIX::sigaction: oldaction is not a hash reference at /],
    [sub { sigaction(SIGUSR1, bless({}, "POSIX::SigAction")) },
     qr/^Can't supply an action without a HANDLER at /],
    [sub { sigprocmask(SIG_BLOCK, $sub) }, qr/^sigset is not of type POSIX::SigSet at /],
    [sub { sigprocmask(SIG_BLOCK, undef, {}) }, qr/^oldsigset is not of type POSIX::SigSet at /],
    [sub { POSIX::SigSet::addset({}, 1) },
     qr/^POSIX::SigSet::addset: sigset is not of type POSIX::SigSet at /],
    [sub { POSIX::SigSet::ismember("POSIX::SigSet", 1) },
     qr/^POSIX::SigSet::ismember: sigset is not of type POSIX::SigSet at /],
    [sub { POSIX::sigsuspend(1) },
     qr/^POSIX::sigsuspend: signal_mask is not of type POSIX::SigSet at /],
    [sub { POSIX::SigSet::DESTROY(1) }, qr/^POSIX::SigSet::DESTROY: sigset is not a reference at /],
    [sub { sigaction(1) }, qr/^Usage: POSIX::sigaction\(sig, optaction, oldaction = 0\) at /],
    [sub { $set->ismember }, qr/^Usage: POSIX::SigSet::ismember\(sigset, sig\) at /],
);
for my $e (@errors) {
    eval { $e->[0]->() };
    like_text($@, $e->[1], "dies: $e->[1]");
}
is(mask(), $before, "a die inside sigaction restores the mask");

sub like_text {
    my ($got, $re, $name) = @_;
    ok(defined $got && $got =~ $re, $name) or diag("got: " . (defined $got ? $got : "undef"));
}

done_testing();
