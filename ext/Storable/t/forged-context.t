# A program or an image can bless any string into Storable::Cxt; destroying
# one that Storable did not make must not take its bytes for buffer addresses.
use Check;
use Storable qw(freeze thaw);

my $survived = 1;
for my $n (1 .. 2048) {
    my $fake = bless \("\x41" x $n), 'Storable::Cxt';
    undef $fake;
}
ok($survived, 'destroying forged contexts of every size up to 2048 bytes is harmless');

# Storable's own contexts still come and go.
my $copy = thaw(freeze({ a => [1, 2, 3] }));
is(join(',', @{ $copy->{a} }), '1,2,3', 'freeze and thaw still work afterwards');

done_testing();
