# In-memory handles: open on a reference to a value loads the layer "scalar"
# on first use; the value's string is the handle's content.
use Check;

ok(!$INC{'ZorvIO/scalar.zm'}, 'the layer module is not loaded before the first in-memory open');
my $text = "one\ntwo\nthree";
ok(open(my $in, '<', \$text), 'open for reading') or diag("$!");
is($INC{'ZorvIO/scalar.zm'} ? 1 : 0, 1, 'the open loaded the layer module');
is(join(',', ZorvIO::get_layers($in)), 'scalar', 'the handle has the scalar layer alone');
my @lines;
while (my $line = <$in>) {
    push @lines, "$.:$line";
}
is(join('|', @lines), "1:one\n|2:two\n|3:three", 'line input and $.');
ok(eof($in), 'eof at the end');
is(tell($in), 13, 'tell at the end');
ok(seek($in, 4, 0), 'seek back');
is(scalar(<$in>), "two\n", 'reads from the new position');
is(tell($in), 8, 'tell after a line');
ok(seek($in, -5, 2), 'seek from the end');
is(scalar(<$in>), 'three', '... reads the last line');
ok(seek($in, -6, 1) && !eof($in), 'seek from the current position');
is(scalar(<$in>), "\n", '... lands there');
{
    local $/;
    seek($in, 0, 0);
    is(<$in>, $text, 'slurp');
}
ok(close($in), 'close');
is($text, "one\ntwo\nthree", 'reading leaves the string alone');

# Writing, truncating and appending.
my $buf = 'abc';
ok(open(my $out, '>', \$buf), 'open for writing');
is(length($buf), 0, 'truncated before the first write');
print $out 'hello', ' ', 42;
print $out "\n";
is($buf, "hello 42\n", 'prints store into the string');
is(tell($out), 9, 'tell after writing');
seek($out, 0, 0);
print $out 'J';
is($buf, "Jello 42\n", 'a write after a seek overwrites in place');
close $out;
$buf = 'abc';
open($out, '>>', \$buf) or diag("$!");
is(tell($out), 3, 'append starts at the end');
print $out 'd';
is($buf, 'abcd', 'append');
is(tell($out), 4, '... position after it');
seek($out, 0, 0);
print $out 'e';
is($buf, 'abcde', 'in append mode a write goes to the end whatever seek did');
close $out;
my $undef;
open($out, '>', \$undef);
ok(!defined $undef, 'an undefined target stays undefined until a write');
print $out 'x';
is($undef, 'x', '... and is a string after it');
close $out;

# Read-write.
my $rw = 'abcdef';
ok(open(my $both, '+<', \$rw), 'open +<');
is(scalar(<$both>), 'abcdef', 'reads');
seek($both, 2, 0);
print $both 'XY';
is($rw, 'abXYef', 'writes in place');
is(tell($both), 4, 'position after the write');
ok(seek($both, 10, 0), 'seek past the end');
is(tell($both), 10, 'tell reports it');
ok(!defined(scalar(<$both>)), 'reading there gives end of file');
is(tell($both), 10, '... and keeps the position');
is(length($rw), 6, 'a seek past the end does not change the length');
print $both 'x';
is($rw, "abXYef\0\0\0\0x", 'a write past the end fills the gap with zeros');
close $both;
my $plus = 'old';
open($both, '+>', \$plus);
is($plus, '', '+> truncates');
print $both "new\n";
seek($both, 0, 0);
is(scalar(<$both>), "new\n", 'and reads back');
close $both;

# The Part's failures.
{
    my @warnings;
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    use warnings;
    my $s = 'abc';
    open(my $fh, '<', \$s);
    $! = 0;
    ok(!seek($fh, -1, 0), 'a negative position fails');
    is($! + 0, 22, '... with EINVAL');
    is(tell($fh), 0, '... and keeps the position');
    ok(seek($fh, 1, 5) && tell($fh) == 0, 'an unknown whence succeeds and keeps the position');
    for my $mode ('>', '>>', '+<') {
        $! = 0;
        ok(!open(my $c, $mode, \'constant'), "a constant cannot be opened with $mode");
        is($! + 0, 22, '... EINVAL');
    }
    ok(open(my $c, '<', \'constant'), 'a constant opens for reading');
    is(scalar(<$c>), 'constant', '... and reads');
    is(scalar(@warnings), 4, 'warnings: three read-only and one offset');
    is(substr($warnings[0], 0, 21), 'Offset outside string', 'the offset warning');
    is(substr($warnings[1], 0, 43), 'Modification of a read-only value attempted',
       'the read-only warning');
    @warnings = ();
    no warnings;
    ok(!seek($fh, -1, 0) && !open(my $d, '>', \'constant'), 'without warnings ...');
    is(scalar(@warnings), 0, '... nothing is warned');
}
{
    no warnings;
    my $s = 'abc';
    open(my $w, '>', \$s);
    ok(!defined(scalar(<$w>)), 'reading a handle opened for writing gives nothing');
    open(my $r, '<', \$s);
    ok(!(print $r 'x'), 'printing to a handle opened for reading fails');
    is($s, '', '... and stores nothing');
}

# Targets that are not plain strings.
my $num = 12345;
open(my $fh, '<', \$num);
is(scalar(<$fh>), '12345', 'a number reads as its string form');
close $fh;
$num = 7;
open($fh, '>>', \$num);
print $fh '8';
close $fh;
is($num + 1, 79, 'appending to a number gives a string that numifies anew');
my $wide = "\x{263a}!";
open($fh, '<', \$wide);
is(length(scalar(<$fh>)), 4, 'a UTF-8 value reads as its bytes');
open($fh, '>>', \$wide);
print $fh 'y';
close $fh;
ok(utf8::is_utf8($wide), 'writing keeps the UTF-8 flag');
my %h = (key => 1);
my ($key) = keys %h;
open($fh, '>>', \$key);
print $fh 'X';
close $fh;
is("$key " . join(',', keys %h), 'keyX key', 'writing to a copy of a hash key leaves the key');
my $target = 'shared';
my $ref = \$target;
open(my $a1, '<', $ref);
undef $ref;
is(scalar(<$a1>), 'shared', 'the handle holds its own reference to the target');

# Named in a layer string, the layer takes the name of a package variable.
our $pkgvar = "in a package variable\n";
ok(open($fh, '<:scalar', 'main::pkgvar'), 'the layer named with a variable name');
is(scalar(<$fh>), "in a package variable\n", '... reads that variable');
open($fh, '>:scalar', 'main::made');
print $fh 'new';
close $fh;
is($main::made, 'new', '... and writes one it creates');
$! = 0;
ok(!open($fh, '<', \*STDOUT), 'a reference to a glob is refused');
is($! + 0, 22, '... with EINVAL');

# Named in a layer string on a reference to an array, a hash or code, the layer
# has no string to work on and the open fails.
{
    my @a = (1, 2, 3);
    my %h = (k => 'v');
    sub some_code { 1 }
    for my $case (['<:scalar', \@a], ['>:scalar', \@a], ['+<:scalar', \%h], ['>>:scalar', \&some_code]) {
        my ($mode, $ref) = @$case;
        $! = 0;
        ok(!open(my $fh, $mode, $ref), "$mode on a reference to " . ref($ref) . " fails");
        is($! + 0, 22, '... with EINVAL');
    }
    is("@a", '1 2 3', 'the array keeps its elements');
    is(join(',', %h), 'k,v', 'and the hash its pair');
}
done_testing();
