# Error numbers by name and the %! hash.
use Check;
use Zeved qw(ENOENT EACCES);

sub starts { my ($got, $want, $name) = @_; ok(index($got, $want) == 0, $name) or diag("got: $got") }

is(ENOENT, 2, 'imported constants carry this system\'s numbers');
is(Zeved::EAGAIN(), Zeved::EWOULDBLOCK(), 'aliases share a number');
$! = ENOENT;
ok($!{ENOENT}, '$!{ENOENT} while $! holds it');
is($!{ENOENT}, ENOENT, 'and its value is the number');
ok(!$!{EACCES}, 'another error is false');
is($! + 0, ENOENT, 'reading %! leaves $! alone');
ok(exists $!{EPERM}, 'exists for a known name');
ok(!exists $!{ENOSUCHTHING}, 'not for an unknown one');
my $count = 0;
$count++ for keys %!;
ok($count > 50, 'keys lists the names');
eval { $!{ENOENT} = 1 };
starts($@, 'ERRNO hash is read only!', 'the hash is read-only');
ok(!eval 'use Zeved qw(ENOPE); 1', 'an unknown name is refused');
starts($@, '"ENOPE" is not exported by the Zeved module', 'with its message');

done_testing();
