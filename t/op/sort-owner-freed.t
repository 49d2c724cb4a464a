# Code that runs during a sort (a comparison, a signal handler, an overloaded
# operator, a FETCH) may empty the array whose values are being sorted: the
# values live on until the sort has handed them on.
use Check;

our @a;
my $names = sub { join ' ', map { ref $_ ? $_->[0] : $_ } @_ };
sub fresh { @a = map { [$_] } reverse 1 .. $_[0] }
sub by_first { @a = (); $a->[0] <=> $b->[0] }
sub by_args ($$) { @a = (); $_[0][0] <=> $_[1][0] }
my $by_ref = sub { @a = (); $a->[0] <=> $b->[0] };

my @cases = (
    ['block', 3, sub { sort { @a = (); $a->[0] <=> $b->[0] } @a }],
    ['block, strings', 3, sub { @a = map { "x$_" } 3, 1, 2; sort { @a = (); $a cmp $b } @a }],
    ['block, records', 300, sub { sort { @a = (); $a->[0] <=> $b->[0] } @a }],
    ['block, radix size', 5000, sub { sort { @a = (); $a->[0] <=> $b->[0] } @a }],
    ['reverse', 3, sub { reverse sort { @a = (); $a->[0] <=> $b->[0] } @a }],
    ['descending', 3, sub { sort { @a = (); $b->[0] <=> $a->[0] } @a }],
    ['named sub', 3, sub { sort by_first @a }],
    ['$$ sub', 3, sub { sort by_args @a }],
    ['sub reference', 3, sub { sort $by_ref @a }],
    ['count-like block', 3, sub {
        my %h = (x1 => 1, x2 => 2, x3 => 3);
        @a = map { "x$_" } 3, 1, 2;
        sort { @a = (); $h{$a} <=> $h{$b} || $a cmp $b } @a }],
);
for my $c (@cases) {
    my ($name, $n, $code) = @$c;
    fresh($n);
    my @got = $code->();
    my $want = $name =~ /strings|count/ ? 'x1 x2 x3'
             : $name =~ /reverse|desc/ ? $names->(reverse 1 .. $n) : $names->(1 .. $n);
    is($names->(@got), $want, "$name: the array emptied by the comparison");
    is(scalar(@a), 0, "$name: the array stays empty");
}

{
    fresh(3);
    my $sent = 0;
    local $SIG{USR1} = sub { @a = () };
    my @got = sort { kill 'USR1', $$ unless $sent++; $a->[0] <=> $b->[0] } @a;
    is($names->(@got), '1 2 3', 'a signal handler empties the array');
}

{
    package Cmp;
    use overload '<=>' => sub { @main::a = (); $_[0][0] <=> $_[1][0] },
        'cmp' => sub { @main::a = (); $_[0][0] cmp $_[1][0] }, fallback => 1;
    package main;
    for my $n (3, 300) {
        @a = map { bless [$_], 'Cmp' } reverse 1 .. $n;
        my @got = sort { $a <=> $b } @a;
        is($names->(@got), $names->(1 .. $n), "overloaded <=> empties the array ($n)");
        @a = map { bless [$_], 'Cmp' } 3, 1, 2;
        @got = sort @a;
        is($names->(@got), '1 2 3', "overloaded cmp empties the array ($n)");
    }
}

{
    package Fetch;
    sub TIESCALAR { bless [$_[1]] }
    sub FETCH { @main::a = (); $_[0][0] }
    package main;
    @a = (5, 4);
    tie $a[0], 'Fetch', 9;
    push @a, 3 .. 300;
    my @got = sort { $a <=> $b } @a;
    is("@got[0, 1, 2, -1]", '3 4 4 300', 'a FETCH empties the array');
}

{
    # A built-in comparison's conversion warns; the handler empties the array.
    use warnings;
    local $SIG{__WARN__} = sub { @a = () };
    for my $case (['numeric', sub { sort { $a <=> $b } @a }, 'x3 x1 x2'],
                  ['integer', sub { use integer; sort { $a <=> $b } @a }, 'x3 x1 x2'],
                  ['undef, string', sub { sort @a }, ' x1 x3']) {
        my ($what, $code, $want) = @$case;
        @a = $what =~ /undef/ ? ("x3", undef, "x1") : map { "x$_" } 3, 1, 2;
        my @got = map { $_ // '' } $code->();
        is("@got", $want, "$what: a warning's handler empties the array");
    }
}

# Sorted in place, the array is read-only until the sort ends.
my $i = 0;
for my $change ('@ARR = ()', 'shift @ARR', 'splice @ARR, 0', '$#ARR = -1') {
    my $arr = 'in' . ++$i;
    (my $code = $change) =~ s/ARR/$arr/;
    my @got = eval "our \@$arr = map { [\$_] } 3, 2, 1;
        \@$arr = sort { $code; \$a->[0] <=> \$b->[0] } \@$arr; 1" ? () : $@;
    ok(@got && $got[0] =~ /^Modification of a read-only value attempted/, "in place: $change dies")
        or diag(@got);
    no strict 'refs';
    is($names->(@$arr), '3 2 1', "in place: $change leaves the array whole");
}

{
    # $#m as an lvalue gives the array magic: the sort works on copies.
    our @m = map { [$_] } 3, 1, 2;
    $#m = 2;
    @m = sort { @m = (); $a->[0] <=> $b->[0] } @m;
    is($names->(@m), '1 2 3', 'in place on an array with magic that the comparison empties');
}

done_testing();
