# Reading the numbered capture variables: plain reads take a short way when
# nothing else is attached to the variable, and must give what the general
# magic walk gives, flags, warnings and read-only-ness included.
use Check;

my $prog = 'capture-read.zv';
my $out = `'$^X' $prog 2>&1`;
is($? >> 8, 0, 'the program runs');
is($out, <<'END', 'every read gives the expected value');
<2026> <12> <01> <ab> <42>
43 42x 2 num
u u u
warned: Use of uninitialized value $9 in string (line 13)
after a failed match: <2026> <12>
inside: <i> <nn> u
outside: <2026> <12>
in a sub: <a> <b>
its own match: <c> then <a>
through a reference: <p>
again: <r>
utf8: 5 utf8 122
bytes: 4 bytes
store: Modification of a read-only value attempted at capture-read.zv line 36.
list /g: <k> <v> <a> <b> last <a> <b>
loop: <x> <1>
loop: <y> <2>
2 <0>
tied beside: <fetched> <t>
subst: ssub <s>
named: <a> <a> <X> <b> <b> <aXb>
END

# Under taint checks every read takes the general way; a capture of a tainted
# subject is clean unless the pattern ran under locale.
my $taint = <<'PROG';
sub tainted { !eval { eval "#" . substr($_[0], 0, 0); 1 } }
my $x = $ENV{PATH} . " 12 ab";
$x =~ /(\d+) (\w+)$/;
print tainted($x) ? "T" : "c", tainted($1) ? "T" : "c", " $1 $2\n";
PROG
my $t = `'$^X' -T -e '$taint' 2>&1`;
is($t, "Tc 12 ab\n", 'taint mode reads the captures the general way');

done_testing();
