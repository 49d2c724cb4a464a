# Revad::Ariv: reference counts, the glob of a sub, the run-loop switch, and the
# dumps and pad statistics it writes to standard error.
use Check;
use Revad::Ariv qw(:DEFAULT SvREFCNT SvREFCNT_inc SvREFCNT_dec CvGV runops_debug
                   fill_mstats mstats_fillhash mstats2hash);

# Reference counts.
my $x = "abc";
is(SvREFCNT($x), 1, 'a fresh lexical passed directly has one reference');
SvREFCNT_inc($x);
is(SvREFCNT($x), 2, 'SvREFCNT_inc adds one');
SvREFCNT_dec($x);
is(SvREFCNT($x), 1, 'SvREFCNT_dec takes it away again');
ok(\SvREFCNT_inc($x) == \$x && \SvREFCNT_dec($x) == \$x, 'both return the value itself');
is(SvREFCNT($x), 1, 'which the caller may keep for a while');
{
    my @refs = (\$x, \$x, \$x);
    is(SvREFCNT($x), 4, 'each reference to it counts');
}
is(SvREFCNT($x), 1, 'and is given back when the references go');
my $held = [];
my $copy = $held;
is(SvREFCNT($held), 1, 'a reference value counts its own holders, not its referent\'s');

# The glob of a code value.
sub named { 1 }
is(*{CvGV(\&named)}, '*main::named', 'CvGV of a named sub is its glob');
is(*{CvGV(\&Revad::Ariv::Dump)}, '*Revad::Ariv::Dump', 'and of a native sub');
ok(!defined CvGV('named'), 'a plain string gives undef');
ok(!defined CvGV([]), 'so does a reference to something else');

# The run loop: with no argument it only reports.
ok(!runops_debug(), 'the standard loop runs at first');
ok(!runops_debug(), 'asking changed nothing');
ok(!runops_debug(1), 'switching to the debugging loop reports the standard one');
ok(runops_debug(-1), 'a negative flag reports the debugging loop and changes nothing');
# Code entered through a new run loop runs there the same.
my @sorted = sort { $b <=> $a } 3, 10, 2;
is("@sorted", '10 3 2', 'a sort block under the debugging loop');
{
    package Counter;
    sub TIESCALAR { my $n = 0; bless \$n }
    sub FETCH { ${ $_[0] } += 1 }
}
tie my $t, 'Counter';
is($t + $t, 3, 'tied fetches under the debugging loop');
is(eval 'my $s = 0; $s += $_ for 1 .. 4; $s', 10, 'an eval string under the debugging loop');
ok(runops_debug(0), 'switching back reports the debugging loop');
ok(!runops_debug(), 'and the standard one is in place again');

# What goes to standard error: a child with its standard error captured.
sub stderr_of {
    my ($code) = @_;
    my $file = "$ENV{TMPDIR}/ariv.zv";
    open(my $fh, '>', $file) or die "$file: $!";
    print $fh "use Revad::Ariv qw(:DEFAULT SvREFCNT);\n$code\n";
    close $fh;
    my $inc = join ' ', map { "-I$_" } grep { !ref } @INC;
    return scalar `$^X $inc $file 2>&1`;
}

my $out = stderr_of('Dump("abcdefghijklmnopqrstuvwxyz")');
like_text($out, qr/^SV = PV\(0x[0-9a-f]+\) at 0x[0-9a-f]+\n  REFCNT = 1\n/, 'Dump writes the value');
like_text($out, qr/PV = 0x[0-9a-f]+ "abcdefghijklmnopqrstuvwxyz"\\0\n/, 'with its whole string');
$out = stderr_of('$Revad::Ariv::pv_limit = 10; Dump("abcdefghijklmnopqrstuvwxyz")');
like_text($out, qr/"abcdefghij"\.\.\./, 'pv_limit shortens the string shown');

# Nesting: each level a reference and an array, the limit cuts the walk.
my $deep = 'Dump([[[[[["bottom"]]]]]])';
$out = stderr_of($deep);
my $levels = () = $out =~ /SV = PVAV/g;
ok($levels >= 2 && $out !~ /bottom/, 'the default limit stops before the bottom');
$out = stderr_of('Dump([[[[[["bottom"]]]]]], 20)');
like_text($out, qr/"bottom"/, 'a larger limit reaches it');
my $deeper = () = $out =~ /SV = PVAV/g;
is($deeper, 6, 'through every array');

$out = stderr_of('DumpArray(1, 5, "x")');
my @elts = $out =~ /^Elt No\. (\d+)  0x[0-9a-f]+$/mg;
is("@elts", '0 1', 'DumpArray numbers each value from 0');
like_text($out, qr/IV = 5\n.*PV = 0x[0-9a-f]+ "x"/s, 'and dumps them in order');

$out = stderr_of('DumpProg()');
like_text($out, qr/^dumpindent is 4 at /m, 'DumpProg warns the indentation');
like_text($out, qr/TYPE = leave/, 'and dumps the main program');

# Pad statistics: a running sub is busy; the result is always an empty array.
$out = stderr_of('sub running { my $r = DeadCode(); print STDERR "size ", scalar(@$r), " ", ref($r), "\n" }
sub idle { my $s = "x" x 100; my @a = (1); $s }
idle(); running();');
like_text($out, qr/^GVGV::GV = 0x[0-9a-f]+\t"main" :: "running"\n  busy\n/m, 'a sub that runs is busy');
like_text($out, qr/"main" :: "idle"\n    level 1: refs: 1, strings: \d+ in \d+,\targsarray: \d+, argsstrings: 0\n/,
          'an idle sub has a line per level');
like_text($out, qr/^total: refs: \d+, strings: \d+ in \d+\targsarray: \d+, argsstrings: \d+$/m,
          'the totals close the statistics');
like_text($out, qr/^size 0 ARRAY$/m, 'DeadCode returns a reference to an empty array');
$out = stderr_of('sub rec { my $n = shift; rec($n - 1) if $n } rec(1); DeadCode()');
like_text($out, qr/"rec"\n    level 1: .*\n    level 2: .*\n  total: refs: /, 'a sub that recursed has a level per depth and a total');

# Without the interpreter's own allocator.
is(stderr_of('mstat(); mstat("here")'),
   "Revad::Ariv::mstat: : zorv not compiled with MYMALLOC\nhere: zorv not compiled with MYMALLOC\n",
   'mstat only says why it has nothing');
for my $f ([ 'fill_mstats', sub { fill_mstats(my $v) } ],
           [ 'mstats_fillhash', sub { mstats_fillhash(my %h) } ],
           [ 'mstats2hash', sub { mstats2hash(my $v, my %h) } ]) {
    ok(!eval { $f->[1]->(); 1 } && $@ =~ /^Cannot report mstats without Zorv malloc at /, "$f->[0] dies");
}
is(prototype(\&mstats2hash), '$\\%;$', 'mstats2hash has its prototype');
is(prototype(\&Revad::Ariv::Dump), undef, 'Dump has none');

# Usage.
ok(!eval { Revad::Ariv::Dump(); 1 }, 'Dump needs a value');
like_text($@, qr/^Usage: Revad::Ariv::Dump\(sv, lim=4\) at /, 'and says so');
ok(!eval { runops_debug(1, 2); 1 } && $@ =~ /^Usage: Revad::Ariv::runops_debug\(flag= -1\)/, 'runops_debug takes one flag');
ok(!eval { DumpArray(); 1 } && $@ =~ /^Usage: Revad::Ariv::DumpArray\(lim, \.\.\.\)/, 'DumpArray needs a limit');

sub like_text {
    my ($got, $re, $name) = @_;
    ok($got =~ $re, $name) or diag("got: $got");
}

done_testing();
