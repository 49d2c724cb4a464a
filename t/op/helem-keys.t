# Hash elements by byte-string keys: the lookup agrees with how keys are
# stored, UTF-8 ones and restricted hashes included.
use Check;
use Hash::Util qw(lock_keys unlock_keys);

my %h;
$h{$_}++ for qw(a b a c a);
is(join(',', map { "$_=$h{$_}" } sort keys %h), 'a=3,b=1,c=1', 'counting by key');
my $k = 'b';
$h{$k} += 10;
is($h{b}, 11, 'a key from a variable');
is($h{'zz'}, undef, 'a missing key');
ok(!exists $h{zz}, 'is not made by reading it');

my $u = "\xe9";
utf8::upgrade($u);
$h{$u} = 'wide';
is($h{"\xe9"}, 'wide', 'a UTF-8 key that fits in bytes is the byte key');
$h{"\x{100}"} = 'big';
is($h{"\xc4\x80"}, undef, 'the bytes of a wide key are another key');
is($h{"\x{100}"}, 'big', 'the wide key itself');

my %r = (x => 1, y => 2);
lock_keys(%r);
delete $r{y};
is($r{x}, 1, 'a restricted hash reads its keys');
ok(!defined eval { my $v = $r{nope}; 1 }, 'a disallowed key dies');
ok($@ =~ /disallowed key 'nope'/, 'with the message');
ok(defined eval { $r{y} = 3; 1 }, 'a deleted allowed key can be stored again');
is($r{y}, 3, 'and read');
unlock_keys(%r);

done_testing();
