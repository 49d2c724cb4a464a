# chomp of plain strings under the separators a program may set, and of values
# the common case must leave to the general way.
use Check;

# What a value became: the bitwise op is numeric once it has a number.
sub kind { unpack 'H*', $_[0] ^ '1' }

# [value, separator, result, count]
my @cases = (
    ["abc\n", "\n", 'abc', 1],
    ["abc", "\n", 'abc', 0],
    ["\n", "\n", '', 1],
    ["", "\n", '', 0],
    ["ab\n\n", "\n", "ab\n", 1],
    ["ab;", ';', 'ab', 1],
    ["ab\r\n", "\r\n", 'ab', 2],
    ["ab\n", "\r\n", "ab\n", 0],
    ["ab\n\n\n", '', 'ab', 3],
    ["ab\n", undef, "ab\n", 0],
    ["abcdef", \3, 'abcdef', 0],
    ["ab\x{100}\n", "\n", "ab\x{100}", 1],
    ["ab\x{100}", "\x{100}", 'ab', 1],
    ["ab\xe9", "\x{e9}", 'ab', 1],
);
for my $c (@cases) {
    my ($v, $sep, $want, $count) = @$c;
    local $/ = $sep;
    my $n = chomp $v;
    my $name = sprintf 'chomp of %s under %s', unpack('H*', $c->[0]),
        defined $sep ? ref $sep ? 'a record length' : unpack('H*', $sep) : 'undef';
    is($v, $want, $name);
    is($n, $count, "$name: its count");
}

# A string that holds a number loses it; $_ in a read loop; the count of a list.
{
    my $x = "12\n";
    my $sum = $x + 1;
    chomp $x;
    is(kind($x), '0032', 'the chomped string is a string again');
    is($sum, 13, 'its number before');
    open my $fh, '<', \"a\nbb\nccc" or die;
    my @got;
    while (<$fh>) { chomp; push @got, $_ }
    is("@got", 'a bb ccc', 'chomp of $_ in a read loop');
    my @l = ("x\n", "y", "z\n");
    is(chomp(@l), 2, 'the count of a list');
    is("@l", 'x y z', 'and its values');
}

# Read-only, tied and magical values.
{
    for my $ro ("k\n") {
        ok(!eval { chomp $ro; 1 }, 'a read-only value dies');
        ok($@ =~ /^Modification of a read-only value attempted at /, 'with the usual message');
    }
    package Rec;
    our @log;
    sub TIESCALAR { my ($c, $v) = @_; bless { v => $v }, $c }
    sub FETCH { push @log, 'FETCH'; $_[0]{v} }
    sub STORE { push @log, "STORE $_[1]"; $_[0]{v} = $_[1] }
    package main;
    tie my $t, 'Rec', "tied\n";
    is(chomp($t), 1, 'a tied value');
    is((grep { $_ eq 'STORE tied' } @Rec::log) + 0, 1, 'is stored once, chomped');
    untie $t;

    # Each tied value is read once and, when it changes, stored once.
    package Logged;
    our @log;
    sub TIESCALAR { my ($c, $v) = @_; bless { v => $v }, $c }
    sub TIEARRAY { my ($c, @v) = @_; bless { a => [@v] }, $c }
    sub TIEHASH { my ($c, %v) = @_; bless { h => {%v} }, $c }
    sub FETCH {
        my ($s, $k) = @_;
        push @log, defined $k ? "F$k" : 'F';
        return exists $s->{v} ? $s->{v} : ref $s->{a} ? $s->{a}[$k] : $s->{h}{$k};
    }
    sub STORE {
        my ($s, @kv) = @_;
        my $v = pop @kv;
        push @log, "S@kv($v)";
        if (exists $s->{v}) { $s->{v} = $v } elsif ($s->{a}) { $s->{a}[$kv[0]] = $v } else { $s->{h}{$kv[0]} = $v }
    }
    sub FETCHSIZE { scalar @{ $_[0]{a} } }
    sub FIRSTKEY { my @k = sort keys %{ $_[0]{h} }; $k[0] }
    sub NEXTKEY { my @k = grep { $_ gt $_[1] } sort keys %{ $_[0]{h} }; $k[0] }
    package main;
    tie my $ts, 'Logged', "ab\n";
    tie my @ta, 'Logged', "x\n", 'y', 5;
    tie my %th, 'Logged', k => "v\n";
    # [what it does, result, calls]
    my @tied = (
        [sub { chomp $ts }, 1, 'F S(ab)'],
        [sub { chomp $ts }, 0, 'F'],
        [sub { chop $ts }, 'b', 'F S(a)'],
        [sub { chomp $ta[0] }, 1, 'F0 S0(x)'],
        [sub { chop $ta[1] }, 'y', 'F1 S1()'],
        [sub { chop $ta[2] }, '5', 'F2 S2()'],
        [sub { chomp $th{k} }, 1, 'Fk Sk(v)'],
        [sub { $ta[0] = "z\n"; @Logged::log = (); chomp @ta }, 1, 'F0 S0(z) F1 F2'],
    );
    for my $c (@tied) {
        my ($do, $want, $calls) = @$c;
        @Logged::log = ();
        my $got = $do->();
        is("$got: @Logged::log", "$want: $calls", "tied: $calls");
    }
    is("$ts|@ta|$th{k}", "a|z  |v", 'the tied values after');
    my $s = "pos\n";
    pos($s) = 2;
    chomp $s;
    is($s, 'pos', 'a value with pos magic');
    my $ref = "x\n";
    my $copy = \$ref;
    chomp $ref;
    is($$copy, 'x', 'a value referred to');
}

done_testing();
