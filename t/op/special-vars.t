# Special variables as a program reads and writes them.
use Check;

sub starts { my ($got, $want, $name) = @_; ok(index($got, $want) == 0, $name) or diag("got: $got") }

$! = 0;
ok($! == 0 && "$!" eq '', 'errno 0: zero and the empty string');
$! = 2;
is($! + 0, 2, 'errno reads back as its number');
is("$!", 'No such file or directory', 'and as the system text');
is($! + 0, 2, 'reading it leaves it as it was');

$? = 0x12345;
is($?, 0x2345, '$? keeps the low 16 bits');
$? = -1;
is($?, -1, 'but -1 stays');
$? = 0;

$- = -5;
is($-, 0, '$- never goes negative');
$= = 30;
is($=, 30, '$= is the page length of the output handle');
is($~, 'STDOUT', '$~ defaults to the handle name');
is($^, 'STDOUT_TOP', '$^ defaults to the name with _TOP');
$~ = 'OTHER';
is($~, 'OTHER', '$~ takes a name');
$| = 1;
is($|, 1, 'autoflush on');
$| = 0;
is($|, 0, 'and off');

my $gid = $( + 0;
is(substr($(, 0, length $gid), $gid, '$( starts with the real group id');
ok($< == $< + 0 && $> == $> + 0, 'user ids are numbers');

is($^O, 'linux', '$^O names the system');
ok($^T > 0, '$^T is the start time');
is(${^TAINT}, 0, 'no taint mode');
is($^S, 0, '$^S outside eval');
is(eval { $^S + 0 }, 1, q{$^S inside eval});
my $compiling;
BEGIN { $compiling = defined $^S ? 'defined' : 'undef' }
is($compiling, 'undef', '$^S while compiling');

$^W = 1;
is($^W, 1, '$^W set');
$^W = 0;
is($^W, 0, '$^W cleared');
$^A = 'acc';
is($^A, 'acc', '$^A holds the format accumulator');
$0 = 'renamed';
is($0, 'renamed', '$0 takes a new name');

# No match has happened yet.
ok(!defined $1 && !defined $&, 'captures are undef before any match');
is(scalar(@-), 0, '@- is empty');
is(scalar(@+), 0, '@+ is empty');
ok(eval { local $1; 1 }, 'local $1 works outside a match');
is($^A, 'acc', '... and leaves $^A alone');
ok(!eval { local $1 = 'x'; 1 } && $@ =~ /^Modification of a read-only value attempted at /,
   '... but assigning the local one still dies');
eval { $1 = 'x' };
starts($@, 'Modification of a read-only value attempted', 'assigning $1 does not');
eval { $& = 'x' };
starts($@, 'Modification of a read-only value attempted', 'nor $&');

done_testing();
