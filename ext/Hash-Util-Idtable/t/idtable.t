# Field hashes: keys by object identity, entries that go with their object,
# the registry, and the user-variable magic the test callbacks count.
use Check;
use Hash::Util::Idtable qw(:all);

sub err {
    my ($code) = @_;
    return eval { $code->(); 1 } ? '' : substr($@, 0, index($@, ' at '));
}

package Thing;
my $destroyed = 0;
sub new { bless {}, shift }
sub DESTROY { $destroyed++ }
package main;

# Ids.
my $obj = Thing->new;
my $id = id($obj);
ok($id > 0, 'an object has a numeric id');
is(id($obj), $id, 'the id is stable');
is(id(\%$obj), $id, 'two references to the same thing have one id');
isnt(id(Thing->new), $id, 'another object has another id');
is(id('plain'), 'plain', 'id of a string is the string itself');
ok(!defined id(undef), 'id of undef is undef');

# Safe mode: entries follow the object.
my (%name, %age);
fieldhash(%name);
fieldhash %age;
is(Hash::Util::Idtable::_idtable(\%name, 0), 0, '_idtable with mode 0 says nothing');
is(Hash::Util::Idtable::_idtable(\%name, 1), 2, 'a field hash keeps its first mode');
{
    my $p = Thing->new;
    my $pid = id($p);
    $name{$p} = 'Pat';
    $age{$p} = 42;
    is_deeply([ keys %name ], [ $pid ], 'the key stored is the object\'s id');
    is($name{$p}, 'Pat', 'fetch by the object');
    is($name{$pid}, 'Pat', 'fetch by the id');
    ok(exists $age{$p}, 'exists by the object');
    my $back = id_2obj($pid);
    ok(ref $back && $back == $p, 'id_2obj gives the object back');
    is_deeply([ sort { $a <=> $b } map { 0 + $_ } Hash::Util::Idtable::_active_fields($p) ],
              [ sort { $a <=> $b } 0 + \%name, 0 + \%age ], '_active_fields lists both hashes');
    undef $back;
    $destroyed = 0;
    undef $p;
    is($destroyed, 1, 'the object is destroyed');
    is(scalar(keys %name), 0, 'its entry left the first field hash');
    is(scalar(keys %age), 0, 'and the second');
    ok(!defined id_2obj($pid), 'id_2obj of the old id is undef');
}

# Reading does not register.
{
    my $q = Thing->new;
    my $v = $name{$q};
    ok(!exists $name{$q}, 'reading creates no entry');
    ok(!defined id_2obj(id($q)), 'and does not register the object');
    $name{$q} = 'Quinn';
    ok(defined id_2obj(id($q)), 'storing registers it');
    delete $name{$q};
    is(scalar(keys %name), 0, 'delete by the object');
}

# Id mode: keys are translated, nothing is removed.
my %seen;
idhash %seen;
is(Hash::Util::Idtable::_idtable(\%seen, 2), 1, 'an id hash stays an id hash');
{
    my $r = Thing->new;
    my $rid = id($r);
    $seen{$r} = 1;
    is_deeply([ keys %seen ], [ $rid ], 'an id hash keys by id too');
    ok(!defined id_2obj($rid), 'but does not register');
    undef $r;
    is_deeply([ keys %seen ], [ $rid ], 'and keeps the entry when the object dies');
}

# register.
{
    my %extra;
    my $s = Thing->new;
    my $sid = id($s);
    $extra{$sid} = 'kept';
    my $r = register($s, \%extra, 'not a hash', []);
    ok(ref $r && $r == $s, 'register returns a reference to the object');
    ok(defined id_2obj($sid), 'the object is registered');
    is_deeply([ map { 0 + $_ } Hash::Util::Idtable::_active_fields($s) ], [ 0 + \%extra ],
              'a plain hash given to register becomes one of its fields');
    undef $r;
    undef $s;
    is(scalar(keys %extra), 0, 'and loses the entry with the object');
}
is(err(sub { register('x') }), 'Attempt to register a non-ref', 'register of a non-reference');

# A field hash whose key is an id given directly, for a registered object.
{
    my %late;
    fieldhash %late;
    my $t = Thing->new;
    $name{$t} = 'Tess';
    $late{ id($t) } = 'by id';
    undef $t;
    is(scalar(keys %late), 0, 'a store by id of a registered object is tracked too');
}

# Modes other than 1 and 2.
{
    my %odd;
    is(Hash::Util::Idtable::_idtable(\%odd, 3), 0, 'mode 3 is no field-hash mode');
    is(Hash::Util::Idtable::_idtable(\%odd, 2), 0, 'and the hash stays without one');
    is(Hash::Util::Idtable::_idtable([], 2), 0, 'an array reference is no hash');
    ok(!defined fieldhash(%odd), 'fieldhash reports the failure');
}
is_deeply([ map { ref } fieldhashes(\my %a, \my %b) ], [ 'HASH', 'HASH' ], 'fieldhashes');

# CLONE re-keys objects; without threads the ids stay the same.
{
    my $u = Thing->new;
    $name{$u} = 'Uma';
    Hash::Util::Idtable::CLONE('Other');
    Hash::Util::Idtable::CLONE('Hash::Util::Idtable');
    is($name{$u}, 'Uma', 'the entry survives CLONE');
    ok(id_2obj(id($u)) == $u, 'and the registry');
    undef $u;
    is(scalar(keys %name), 0, 'and the trigger still works');
}

# Destroying field hashes before their objects.
{
    my $v = Thing->new;
    {
        my %short;
        fieldhash %short;
        $short{$v} = 1;
    }
    $name{$v} = 'Vic';
    undef $v;
    is(scalar(keys %name), 0, 'an object outlives one of its field hashes');
}

# The test callbacks of user-variable magic.
{
    my ($x, $count) = (5, 99);
    Hash::Util::Idtable::_test_uvar_get(\$x, \$count);
    is($count, 0, 'the counter starts at 0');
    my $y = $x;
    $y = $x;
    is($count, 2, 'the get callback runs on every read');
    $x = 7;
    is($count, 2, 'not on a write');
    my ($w, $wc) = (1, 0);
    Hash::Util::Idtable::_test_uvar_set(\$w, \$wc);
    $y = $w;
    $w = 2;
    $w = 3;
    is($wc, 2, 'the set callback runs on every write');
    my ($z, $zc) = (1, 0);
    Hash::Util::Idtable::_test_uvar_same(\$z, \$zc);
    $y = $z;
    $z = 4;
    is($zc, 2, 'both callbacks');
    Hash::Util::Idtable::_test_uvar_get(1, \$zc);
    is($zc, 2, 'nothing happens without two references');
}
{
    # The counter may go out of scope before the value that counts in it.
    my $x = 1;
    { my $c; Hash::Util::Idtable::_test_uvar_get(\$x, \$c); }
    my $y = $x;
    ok(1, 'a read after the counter went out of scope');
}

my @usage = (
    [ '_idtable', [1], 'href, mode' ],
    [ 'id', [], 'ref' ],
    [ 'id_2obj', [], 'id' ],
    [ 'register', [], 'obj, ...' ],
    [ 'CLONE', [], 'classname' ],
    [ '_active_fields', [], 'obj' ],
    [ '_test_uvar_get', [1], 'svref, countref' ],
    [ '_test_uvar_set', [1], 'svref, countref' ],
    [ '_test_uvar_same', [1], 'svref, countref' ],
);
for my $u (@usage) {
    my ($name, $args, $text) = @$u;
    my $f = \&{"Hash::Util::Idtable::$name"};
    is(err(sub { $f->(@$args) }), "Usage: Hash::Util::Idtable::$name($text)", "usage of $name");
}

done_testing();
