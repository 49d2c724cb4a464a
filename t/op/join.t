# join, sprintf, chop, chomp, keys and values as a program sees them.
my $n = 0;
sub ok ($;$) { my ($c, $name) = @_; $n++; print(($c ? "ok" : "not ok"), " $n - $name\n"); $c }
sub is ($$;$) {
    my ($got, $want, $name) = @_;
    my $c = defined $got ? defined $want && $got eq $want : !defined $want;
    ok($c, $name) or print "# got '", (defined $got ? $got : 'undef'), "'\n";
}
print "1..14\n";

is(join('-', 'a', 'b', 'c'), 'a-b-c', 'join');
is(join('-'), '', 'join of nothing');
is(join('-', 'x'), 'x', 'join of one item has no separator');
my @l = (1, 2, 3);
is(join(', ', @l, 'end'), '1, 2, 3, end', 'join of an array and more');
is(sprintf('%5.2f|%-4s|%03d|%x|%%', 3.14159, 'ab', 7, 255), ' 3.14|ab  |007|ff|%', 'sprintf');
is(sprintf('%s-%s', 'a'), 'a-', 'sprintf with a missing argument');
is(length(sprintf("%s\x{100}", 'a')), 2, 'a UTF-8 format gives characters');

my $s = 'ab';
my $c = chop $s;
is("$s $c", 'a b', 'chop returns what it removed');
my $num = 123;
chop $num;
is($num, '12', 'chop of a number');
my $line = "a\n\n";
is(chomp($line) . length($line), '12', 'chomp removes one newline');
{
    local $/ = '';
    my $para = "a\n\n";
    is(chomp($para) . $para, '2a', 'paragraph mode removes them all');
    local $/ = 'xy';
    my $t = 'axy';
    is(chomp($t) . $t, '2a', 'a longer separator');
}

my %h = (a => 1, b => 2, c => 3);
my $sum = 0;
$sum += $_ for values %h;
is(scalar(keys %h) . " $sum", '3 6', 'keys and values');
$_++ for values %h;
is("$h{a},$h{b},$h{c}", '2,3,4', 'values are the hash\'s own');
