# What start-up makes: the lower-case standard handles, and globs that come and go
# (%ENV from the process environment: env-inherited.run).
use Check;

# The lower-case names share the body of the standard handles and have no
# other slot.
for my $name (qw(stdin stdout stderr)) {
    my $upper = uc $name;
    no strict 'refs';
    ok(*{"main::$name"}{IO} == *{"main::$upper"}{IO}, "*$name shares the body of *$upper");
    is(join(',', map { defined *{"main::$name"}{$_} ? $_ : () } qw(ARRAY HASH CODE FORMAT)), '',
       "*$name has no other slot");
}
is(fileno(stdout), 1, 'stdout is descriptor 1');
ok((print stderr ''), 'stderr can be printed to');

# Globs made, undefined, localised and deleted over and over keep their slots apart.
{
    no strict 'refs';
    for my $i (1 .. 300) {
        my $name = "main::g$i";
        ${$name} = $i;
        @{$name} = ($i) x 2;
    }
    undef *{"main::g$_"} for grep { $_ % 3 == 0 } 1 .. 300;
    delete $main::{"g$_"} for grep { $_ % 3 == 1 } 1 .. 300;
    for my $i (1 .. 300) {
        local *{"main::h$i"} = \"h$i";
        die "local glob $i" unless ${"main::h$i"} eq "h$i";
    }
    my @kept = grep { ${"main::g$_"} == $_ && "@{\"main::g$_\"}" eq "$_ $_" } 1 .. 300;
    is(scalar(@kept), 100, 'the untouched globs keep their values');
    is(join(',', grep { defined ${"main::g$_"} } 1 .. 6), '2,5', 'the others are empty');
    *main::alias = *main::g2;
    undef *main::g2;
    is(${"main::alias"}, 2, 'a glob shared by two names outlives the undef of one');
}

done_testing();
