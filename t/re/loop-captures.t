# What a group inside a repeated group holds after the match: its last
# repetition, or nothing when the quantifier on it repeated no time in the last
# pass of the loop around it, whichever kind of loop the optimiser made of it.
use Check;

# One construct in the forms that become different loops: the inner group as a
# one-character loop, a general loop, with and without wrappers, the outer
# loop greedy, minimal or counted.
my @forms = (
    '^(a(b)?)+$',    '^(a(b){0,1})+$', '^(a(?:(b))?)+$', '^(a(b)?){1,3}$',
    '^(?:(a(b)?))+$', '^(a(b)?)+?$',   '^(a(b)??)+$',   '^(a(b+)?)+$',
    '^(a(b|bb)?)+$', '^(a(b+)??)*$',
);

# subject => $1, $2, @-, @+ ('u' for undef) and $+
my %want = (
    'aba'  => 'a|u|0 2|3 3 u|u',
    'abab' => 'ab|b|0 2 3|4 4 4|b',
    'aab'  => 'ab|b|0 1 2|3 3 3|b',
    'ab'   => 'ab|b|0 0 1|2 2 2|b',
    'a'    => 'a|u|0 0|1 1 u|u',
);

sub got {
    my ($p, $s) = @_;
    return 'no' unless $s =~ /$p/;
    my @parts = ($1, $2, "@-", join(' ', map { defined $_ ? $_ : 'u' } @+), $+);
    return join '|', map { defined $_ ? $_ : 'u' } @parts;
}

for my $s (sort keys %want) {
    for my $p (@forms) {
        is(got($p, $s), $want{$s}, "/$p/ on '$s'");
    }
}

# A group that is only a part of the repeated piece keeps what it took last.
is(got('^(a(?:x|(b))?)+$', 'aba'), 'a|b|0 2 1|3 3 2|b', 'a group in an alternative');
is(got('^(?:(a)|b)+$', 'ab'), 'a|u|0 0|2 1|a', 'a group in a loop of alternatives');

done_testing();
