# Tied scalars and the tie, tied and untie ops.
use Check;

package Counter;
our @log;
sub TIESCALAR { my ($class, $v) = @_; push @log, "new $v"; bless { v => $v }, $class }
sub FETCH { push @log, 'FETCH'; $_[0]{v} }
sub STORE { push @log, "STORE $_[1]"; $_[0]{v} = $_[1] }
sub DESTROY { push @log, 'DESTROY' }
sub take { my @l = @log; @log = (); join ',', @l }

package WithUntie;
our @log;
sub TIESCALAR { bless [], shift }
sub UNTIE { push @log, ref($_[0]) . " $_[1]" }

package Plain;
sub TIESCALAR { 42 }

package FromObject;
sub new { bless { name => 'proto' }, shift }
sub TIESCALAR { my $proto = shift; bless { from => $proto->{name}, args => "@_" }, 'FromObject' }
sub FETCH { 'fetched' }

package main;

my $x;
my $obj = tie $x, 'Counter', 5;
is(ref $obj, 'Counter', 'tie returns the constructor result');
is(Counter::take(), 'new 5', 'the constructor gets the class and the arguments');
is("$x/$x", '5/5', 'each read runs FETCH');
is(Counter::take(), 'FETCH,FETCH', 'twice for two reads');
$x = 7;
is(Counter::take(), 'STORE 7', 'an assignment runs STORE with the value');
is($x, 7, 'and FETCH sees it');
Counter::take();
is(tied($x), $obj, 'tied returns the tie object');
is(Counter::take(), '', 'tied calls no method');
undef $obj;
ok(untie($x), 'untie is true');
is(Counter::take(), 'DESTROY', 'the object goes with its last reference');
ok(!defined tied($x), 'nothing is tied afterwards');
$x = 9;
is($x . Counter::take(), '9', 'the variable is plain again');
ok(untie($x), 'untie of an untied variable is true');

my $y;
my $held = tie $y, 'WithUntie';
untie $y;
is("@WithUntie::log", 'WithUntie 1', 'UNTIE gets the object and the other references');
@WithUntie::log = ();
tie $y, 'WithUntie';
untie $y;
is("@WithUntie::log", 'WithUntie 0', 'none when the tie holds the only one');

my $warned = '';
{
    local $SIG{__WARN__} = sub { $warned .= $_[0] };
    use warnings;
    my $z;
    my $keep = tie $z, 'Counter', 1;
    untie $z;
    is(index($warned, 'untie attempted while 1 inner references still exist at '), 0,
       'untie warns of a copy the program still holds');
    $warned = '';
    tie $z, 'Counter', 1;
    untie $z;
    is($warned, '', 'not without one');
    $keep = tie $z, 'Counter', 1;
    { no warnings 'untie'; untie $z; }
    is($warned, '', 'the warning has its own category');
}
Counter::take();

my $p = 3;
is(tie($p, 'Plain'), 42, 'a constructor returning a non-object');
ok(!defined tied($p), 'ties nothing');
is($p, 3, 'and leaves the value alone');

my $q;
my $proto = FromObject->new;
tie $q, $proto, 'a', 'b';
is((tied $q)->{from}, 'proto', 'an object invocant gets the constructor called on it');
is((tied $q)->{args}, 'a b', 'with the remaining arguments');
is($q, 'fetched', 'the new object is the tie');

for my $case (
    [sub { tie my $s, 'NoSuchClass' }, 'TIESCALAR', 'NoSuchClass'],
    [sub { tie my @a, 'NoSuchClass' }, 'TIEARRAY', 'NoSuchClass'],
    [sub { tie my %h, 'NoSuchClass' }, 'TIEHASH', 'NoSuchClass'],
    [sub { tie *NOSUCH, 'Counter' }, 'TIEHANDLE', 'Counter'],
    [sub { tie my $s, undef }, 'TIESCALAR', ''],
) {
    my ($code, $method, $package) = @$case;
    eval { $code->() };
    is(index($@, "Can't locate object method \"$method\" via package \"$package\" at "), 0,
       "a missing $method in '$package'");
}

my @list = (1, tie(my $in_list, 'Counter', 2), untie($in_list), tied($in_list), 3);
is(scalar(@list), 5, 'tie, untie and tied each leave one value in a list');
is(ref $list[1], 'Counter', 'the object first');
Counter::take();

done_testing();
