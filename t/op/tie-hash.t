# Tied hashes: element access, deletion, iteration and the hash in scalar context.
use Check;

package Logged;
our @log;
sub TIEHASH { my $class = shift; bless { h => {@_} }, $class }
sub FETCH { push @log, "FETCH $_[1]"; $_[0]{h}{$_[1]} }
sub STORE { push @log, "STORE $_[1] $_[2]"; $_[0]{h}{$_[1]} = $_[2] }
sub DELETE { push @log, "DELETE $_[1]"; delete $_[0]{h}{$_[1]} }
sub EXISTS { push @log, "EXISTS $_[1]"; exists $_[0]{h}{$_[1]} }
sub CLEAR { push @log, 'CLEAR'; %{$_[0]{h}} = () }
# Keys in alphabetical order, so that the calls are predictable.
sub ordered { my %h = %{$_[0]{h}}; my @k; for my $c ('a' .. 'z') { push @k, $c if exists $h{$c} } @k }
sub FIRSTKEY { push @log, 'FIRSTKEY'; ($_[0]->ordered)[0] }
sub NEXTKEY {
    my ($s, $last) = @_;
    push @log, "NEXTKEY $last";
    my @k = $s->ordered;
    for my $i (0 .. $#k) { return $k[$i + 1] if $k[$i] eq $last }
    return;
}
sub UNTIE { push @log, "UNTIE $_[1]" }
sub DESTROY { push @log, 'DESTROY' }
sub take { my @l = @log; @log = (); join ',', @l }

package WithScalar;
our @ISA = ('Logged');
sub SCALAR { push @Logged::log, 'SCALAR'; 'from SCALAR' }

package main;

my %h;
tie %h, 'Logged', a => 1, b => 2;
Logged::take();
my $v = $h{a};
is($v, 1, 'an element read');
is(Logged::take(), 'FETCH a', 'passes the key to FETCH');
$h{c} = 3;
is(Logged::take(), 'STORE c 3', 'an element store passes key and value');
ok(exists $h{b}, 'exists is true for a key EXISTS knows');
ok(!exists $h{z}, 'and false for another');
is(Logged::take(), 'EXISTS b,EXISTS z', 'each asks EXISTS');
is(delete $h{b}, 2, 'delete returns what DELETE gave');
is(Logged::take(), 'DELETE b', 'and passes the key');

is(join(' ', keys %h), 'a c', 'keys walk FIRSTKEY and NEXTKEY');
is(Logged::take(), 'FIRSTKEY,NEXTKEY a,NEXTKEY c', 'with the previous key');
my @pairs;
while (my ($k, $val) = each %h) { push @pairs, "$k=$val" }
is("@pairs", 'a=1 c=3', 'each gives keys and fetched values');
is(Logged::take(), 'FIRSTKEY,FETCH a,NEXTKEY a,FETCH c,NEXTKEY c', 'in that order');

ok(scalar(%h), 'a hash with keys is true in scalar context');
is(Logged::take(), 'FIRSTKEY', 'found with one FIRSTKEY without SCALAR');
my ($first) = each %h;
Logged::take();
ok(scalar(%h), 'true in the middle of an iteration');
is(Logged::take(), '', 'without any call');
keys %h;
Logged::take();

{
    local $h{a} = 'L';
    is((tied %h)->{h}{a}, 'L', 'local on a tied element stores the new value');
}
is((tied %h)->{h}{a}, 1, 'and the old one comes back at scope exit');
Logged::take();

%h = ();
is(Logged::take(), 'CLEAR', 'emptying runs CLEAR');
ok(!scalar(%h), 'an empty tied hash is false');
Logged::take();

my $held = tied %h;
untie %h;
is(Logged::take(), 'UNTIE 1', 'untie calls UNTIE with the other references');
undef $held;
is(Logged::take(), 'DESTROY', 'the object goes with its last reference');
$h{x} = 1;
is(join(',', keys %h), 'x', 'the hash is plain again');

my %s;
tie %s, 'WithScalar';
is(scalar(%s), 'from SCALAR', 'SCALAR answers for the hash in scalar context');
is(Logged::take(), 'SCALAR', 'without a FIRSTKEY probe');

my %g;
package Counting;
our $fetches = 0;
sub TIEHASH { bless {}, shift }
sub FETCH { $fetches++; 'v' }
sub STORE {}
package main;
tie %g, 'Counting';
my $elem = \$g{k};
my $read = "$$elem$$elem";
is($Counting::fetches, 1, 'an element fetched once through its slot is not fetched again');
$$elem = 'w';
$read = "$$elem";
is($Counting::fetches, 2, 'until it is assigned');

my %self;
eval { tie %self, 'SelfHash' };
is(index($@, 'Self-ties of arrays and hashes are not supported at '), 0, 'no self-tie of a hash');
ok(!defined tied(%self), 'the hash stays untied');

done_testing();

package SelfHash;
sub TIEHASH { bless \%self, shift }
