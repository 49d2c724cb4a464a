# Hash::Util: hidden keys of restricted hashes, lock_keys, and hv_store.
use Check;
use Hash::Util qw(lock_keys unlock_keys lock_value hidden_keys legal_keys all_keys hv_store
                  lock_hash hash_locked);

my %h = (a => 1, b => 2, c => 3);
lock_keys(%h);
delete $h{b};
is(join(",", sort keys %h), 'a,c', 'a deleted allowed key is gone from keys');
my (@keys, @hidden);
is(all_keys(%h, @keys, @hidden), \%h, 'all_keys returns the hash reference');
is(join(",", sort @keys), 'a,c', 'all_keys: the visible keys');
is("@hidden", 'b', 'all_keys: the hidden key');
is(join(",", hidden_keys(%h)), 'b', 'hidden_keys');
is(join(",", sort(legal_keys(%h))), 'a,b,c', 'legal_keys');
ok(!eval { $h{zz} = 1; 1 }, 'a key outside the set is refused');
ok(index($@, "Attempt to access disallowed key 'zz' in a restricted hash") == 0, 'with its message')
    or diag($@);
$h{b} = 5;
is($h{b}, 5, 'a hidden key may come back');
unlock_keys(%h);
$h{zz} = 1;
is($h{zz}, 1, 'unlocked again');

my %plain = (x => 1, y => 2);
is(scalar(() = hidden_keys(%plain)), 0, 'an ordinary hash hides nothing');
is(join(",", sort(legal_keys(%plain))), join(",", sort keys %plain), 'legal_keys are its keys');

my %set = (k => 1);
lock_keys(%set, qw(k l m));
is(join(",", sort(legal_keys(%set))), 'k,l,m', 'lock_keys with an allowed set');
ok(!eval { lock_keys(%plain, 'x'); 1 }, 'the present keys must be in the set');
ok(index($@, "Hash has key 'y' which is not in the new key set") == 0, 'its message') or diag($@);

my %locked = (v => 1);
lock_hash(%locked);
ok(hash_locked(%locked), 'hash_locked');
ok(!eval { $locked{v} = 2; 1 }, 'a locked value is read-only');

# hv_store keeps the value itself.
my %store;
my $var = 10;
ok(hv_store(%store, 'k', $var), 'hv_store succeeds');
$var = 20;
is($store{k}, 20, 'the hash shares the variable');
my %strict = (only => 1);
lock_keys(%strict);
ok(!eval { hv_store(%strict, 'other', 1); 1 }, 'hv_store into a restricted hash with a new key');

# The errors.
sub err { my $c = shift; eval { $c->(); 1 } ? '' : substr($@, 0, index($@, ' at ')) }
my @arr;
is(err(sub { &Hash::Util::all_keys([], [], []) }),
   'First argument to all_keys() must be an HASH reference', 'all_keys: first argument');
is(err(sub { &Hash::Util::all_keys({}, {}, []) }),
   'Second argument to all_keys() must be an ARRAY reference', 'all_keys: second argument');
is(err(sub { &Hash::Util::all_keys({}, [], 1) }),
   'Third argument to all_keys() must be an ARRAY reference', 'all_keys: third argument');
is(err(sub { Hash::Util::hidden_ref_keys([]) }),
   'First argument to hidden_keys() must be an HASH reference', 'hidden_ref_keys');
is(err(sub { Hash::Util::legal_ref_keys(1) }),
   'First argument to legal_keys() must be an HASH reference', 'legal_ref_keys');
is(err(sub { &Hash::Util::hv_store([], 1, 2) }),
   'First argument to hv_store() must be a hash reference', 'hv_store');
is(err(sub { Hash::Util::hidden_ref_keys() }), 'Usage: Hash::Util::hidden_ref_keys(hash)', 'usage');
is(err(sub { &Hash::Util::hv_store({}, 1) }), 'Usage: Hash::Util::hv_store(hvref, key, val)',
   'usage of hv_store');
done_testing();
