# '@a = split ...' for the shapes split scans itself stores the fields straight
# into the array's slots: what a program can see of the old elements and of
# the new ones. Every case runs again in a child with ZORV_SPECIALISE=0 and
# must print the same.
use Check;

sub show { return join '|', map { defined $_ ? $_ : 'U' } @_ }

our @Fld;
my @results;
sub note { push @results, join('', @_) }

{
    @Fld = split ' ', 'a bb ccc';
    my $r0 = \$Fld[0];
    my $r2 = \$Fld[2];
    @Fld = split ' ', 'dd e';
    note 'held elsewhere: ', show(@Fld), ' ', $$r0, ' ', $$r2, ' ', scalar(@Fld);
    $$r0 = 'changed';
    note 'and apart: ', show(@Fld);
    @Fld = split ' ', join ' ', 1 .. 40;
    note 'more than before: ', scalar(@Fld), ' ', $Fld[39];
    @Fld = split ' ', '  ';
    note 'none: ', scalar(@Fld), ' ', show(@Fld[0, 1]);
    @Fld = (7, 2.5, 'x' x 30);
    @Fld = split ' ', 'p q r s';
    note 'numbers and a long string reused: ', show(@Fld);
    @Fld = split ' ', "\x{100}a b";
    my $u = utf8::is_utf8($Fld[0]) ? 'u' : 'b';
    @Fld = split ' ', "c d";
    note 'UTF-8 then bytes: ', $u, utf8::is_utf8($Fld[0]) ? 'u' : 'b', ' ', show(@Fld);
    @Fld = ('k', [1], 'm');
    @Fld = split ' ', 'n o';
    note 'a reference replaced: ', show(@Fld);
    @Fld = (bless({}, 'Gone'), 'plain');
    my $before = $Gone::count // 0;
    @Fld = split ' ', 'o p';
    note 'an object released: ', show(@Fld), ' ', $Gone::count - $before;
    sub Gone::DESTROY { $Gone::count++; note 'DESTROY sees: ', scalar(@Fld) }
    @Fld = qw(s1 s2);
    @Fld = split ' ', $Fld[1] . ' t';
    note 'an element in the subject: ', show(@Fld);
    my @seen;
    @Fld = qw(f1 f2 f3);
    for my $w (@Fld) {
        push @seen, $w;
        @Fld = split ' ', 'g1 g2 g3' if $w eq 'f1';
    }
    note 'aliased in a foreach: ', show(@seen), ' ', show(@Fld);
    @Fld = qw(h1 h2 h3 h4 h5);
    my $r4 = \$Fld[4];
    @Fld = split /,/, 'i1,,i3,,';
    note 'trailing empties: ', scalar(@Fld), ' ', show(@Fld), ' ', $$r4;
    @Fld = split /,/, 'j1,,', -1;
    note 'kept with a limit: ', scalar(@Fld), ' ', show(@Fld);
    my $n = (@Fld = split ' ', 'l1 l2 l3');
    note 'the count: ', $n, ' ', show(@Fld);
    my @l = (@Fld = split //, 'xyz');
    note 'the list: ', show(@l);
    $l[0] = 'copy';
    note 'a copy: ', show(@Fld);
    my @lex = split ' ', 'm1 m2 m3';
    my $lr = \$lex[1];
    @lex = split ' ', 'n1 n2';
    note 'a lexical array: ', show(@lex), ' ', $$lr;
    {
        local @Fld = split ' ', 'lo1 lo2';
        note 'local: ', show(@Fld);
    }
    note 'after local: ', show(@Fld);
    package Log;
    our @log;
    sub TIEARRAY { return bless [], shift }
    sub CLEAR { push @log, 'CLEAR'; @{ $_[0] } = () }
    sub EXTEND { push @log, 'EXTEND' }
    sub STORE { push @log, "STORE $_[1]"; $_[0][$_[1]] = $_[2] }
    sub PUSH { my $s = shift; push @log, 'PUSH ' . scalar(@_); push @$s, @_ }
    sub FETCH { return $_[0][$_[1]] }
    sub FETCHSIZE { return scalar @{ $_[0] } }
    sub STORESIZE { }
    package main;
    tie @Fld, 'Log';
    @Fld = split ' ', 'q1 q2';
    note 'a tied array: ', join(',', @Log::log), ' ', show(@Fld);
    untie @Fld;
    my $count = 0;
    for my $line ("a b c\n", "d e\n", "f\n", "g h i j\n") {
        @Fld = split ' ', $line;
        $count += @Fld;
        note 'record: ', $#Fld + 1, ' ', show(@Fld);
    }
    note 'fields: ', $count;
    our @M = qw(w1 w2 w3);
    my $len = \$#M;
    @M = split ' ', 'v1 v2';
    note 'an array with its length taken: ', $$len, ' ', show(@M);
    my @keep;
    for my $line ("a1 b1", "c1 d1 e1") {
        my @f = split ' ', $line;
        push @keep, \@f;
    }
    note 'a new lexical each time: ', show(@{ $keep[0] }), ' ', show(@{ $keep[1] });
    @Fld = split ' ', " \t r1\n\fr2 \r";
    note 'blanks at both ends: ', scalar(@Fld), ' ', show(@Fld);
    sub last_split { @Fld = split ' ', $_[0] }
    my @got = last_split('t1 t2');
    my $got = last_split('t3 t4 t5');
    note 'as the value of a sub: ', show(@got), ' ', $got, ' ', show(@Fld);
}

if (@ARGV && $ARGV[0] eq 'print') {
    binmode STDOUT, ":utf8";
    print "$_\n" for @results;
    exit 0;
}

my @want = (
    'held elsewhere: dd|e a ccc 2',
    'and apart: dd|e',
    'more than before: 40 40',
    'none: 0 U|U',
    'numbers and a long string reused: p|q|r|s',
    'UTF-8 then bytes: ub c|d',
    'a reference replaced: n|o',
    'DESTROY sees: 2',
    'an object released: o|p 1',
    'an element in the subject: s2|t',
    'aliased in a foreach: f1|g2|g3 g1|g2|g3',
    'trailing empties: 3 i1||i3 h5',
    'kept with a limit: 3 j1||',
    'the count: 3 l1|l2|l3',
    'the list: x|y|z',
    'a copy: x|y|z',
    'a lexical array: n1|n2 m2',
    'local: lo1|lo2',
    'after local: x|y|z',
    'a tied array: EXTEND,CLEAR,PUSH 2 q1|q2',
    'record: 3 a|b|c',
    'record: 2 d|e',
    'record: 1 f',
    'record: 4 g|h|i|j',
    'fields: 10',
    'an array with its length taken: 1 v1|v2',
    'a new lexical each time: a1|b1 c1|d1|e1',
    'blanks at both ends: 2 r1|r2',
    'as the value of a sub: t1|t2 3 t3|t4|t5',
);
for my $i (0 .. $#want) {
    is($results[$i], $want[$i], "case $i");
}
is(scalar(@results), scalar(@want), 'every case ran');

(my $lib = $INC{'Check.zm'}) =~ s{/[^/]*$}{};
$ENV{ZORV_SPECIALISE} = 0;
my $off = `$^X -I$lib $0 print`;
my $on = join('', map { "$_\n" } @results);
utf8::encode($on);
is($off, $on, 'the same without the specialisation');

done_testing();
