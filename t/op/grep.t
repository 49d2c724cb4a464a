# grep and map: blocks and expressions, contexts, $_ aliasing, result order.
use Check;

my @a = (1 .. 5);
is(join(',', grep { $_ > 2 } @a), '3,4,5', 'grep with a block');
is(join(',', grep $_ % 2, @a), '1,3,5', 'grep with an expression');
is(join(',', map { $_ * 2 } @a), '2,4,6,8,10', 'map with a block');
is(join(',', map $_ . 'x', @a), '1x,2x,3x,4x,5x', 'map with an expression');
my $n = grep { $_ > 2 } @a;
is($n, 3, 'grep in scalar context counts');
$n = map { ($_, $_) } @a;
is($n, 10, 'map in scalar context counts the values');

{
    my $ran = 0;
    my @g = grep { $ran++ } ();
    my @m = map { $ran++ } ();
    my $gc = grep { $ran++ } ();
    my $mc = map { $ran++ } ();
    is(scalar(@g) . scalar(@m) . "$gc$mc$ran", '00000', 'an empty list: no values, 0, the block never runs');
}

{
    my @pairs = map { ($_, -$_) } 1 .. 10;
    is(scalar(@pairs), 20, 'two values per item over ten items');
    is("@pairs[0 .. 3] $pairs[-2] $pairs[-1]", '1 -1 2 -2 10 -10', '... in order');
    my @none = map { () } 1 .. 4;
    is(scalar(@none), 0, 'a block returning nothing');
    # Growing counts make the results overtake the unread items.
    is(join('', map { ($_) x $_ } 1 .. 4), '1223334444', 'more values than items');
    my @many = map { ($_) x 100 } 1 .. 300;
    my $bad = grep { $many[$_] != int($_ / 100) + 1 } 0 .. $#many;
    is(scalar(@many) . ":$bad", '30000:0', 'a shift that grows the stack keeps every value');
    my @mixed = (0, map({ ($_, '-') } 'a' .. 'c'), 9);
    is("@mixed", '0 a - b - c - 9', 'map inside a longer list');
}

{
    my @v = (1, 2, 3);
    map { $_ *= 10 } @v;
    is("@v", '10 20 30', 'changing $_ in map changes the array');
    grep { $_++ } @v;
    is("@v", '11 21 31', 'changing $_ in grep changes the array');
    $_ = 0 for grep { $_ > 20 } @v;
    is("@v", '11 0 0', 'grep returns the elements themselves');
    my %h = (a => 1, b => 2);
    $_ += 100 for grep { 1 } values %h;
    is(join(',', map { "$_=$h{$_}" } 'a', 'b'), 'a=101,b=102', 'aliasing hash values');
}

{
    $_ = 'outer';
    my @r = map { $_ } 1 .. 3;
    is($_, 'outer', '$_ is restored after map');
    my $ok = eval { grep { die "stop\n" if $_ == 2; 1 } 1 .. 3; 1 };
    is("$@|$_", "stop\n|outer", '... and after a die in the block');
    my @nest = map { my $x = $_; map { "$x$_" } grep { $_ < $x } 1 .. $x } 1 .. 3;
    is("@nest", '21 31 32', 'nested map and grep');
}

{
    our $_ = 'global';
    my @r;
    {
        my $_ = 'lexical';
        @r = map { $_ + 1 } 1 .. 3;
        my $c = grep { $_ eq 'lexical' } 'x', 'lexical';
        push @r, $c, $_;
        my @w = (1, 2);
        map { $_ .= 'w' } @w;
        push @r, @w;
    }
    is("@r $::_", '2 3 4 1 lexical 1w 2w global', 'a lexical $_');
}

{
    # Values made inside a block of several statements must outlive the next item.
    sub tag { "<$_[0]>" }
    my @t = map { my $pad = 1; tag($_) } 1 .. 50;
    is("$t[0]$t[49]", '<1><50>', 'temporaries of earlier items survive');
    my @c = map { my $s = "v$_"; $s } 1 .. 3;
    $c[0] = 'changed';
    is("@c", 'changed v2 v3', 'non-temporary values are copied');
}

{
    sub both { map { ($_, $_) } @_ }
    sub keep { grep { $_ ne 'b' } @_ }
    my @l = both(1, 2);
    my $s = both(1, 2);
    my @k = keep('a', 'b', 'c');
    my $kc = keep('a', 'b', 'c');
    is("@l|$s|@k|$kc", '1 1 2 2|4|a c|2', 'the context of a sub return');
    my $runs = 0;
    sub quiet { map { $runs++; ($_) x 3 } @_; grep { $runs++ } @_; return }
    quiet(1 .. 4);
    is($runs, 8, 'void context still runs every block');
}

done_testing();
