# A compile error after the block of a (&@) call, in an eval run twice: the
# block belongs to its sub alone, freed once when the sub is replaced.
use Check;

for my $round (1, 2) {
    ok(!defined eval "sub blockish(&\@) { 1 } my \@r = blockish { \$_ > 2 } \x97 1, 2; 1",
       "round $round fails to compile");
    ok($@ =~ /^Unrecognized character \\x97/, '... at the stray byte') or diag($@);
}
sub takes(&@) { $_[0]->() + @_ }
my $n = takes { 40 } 1, 2;
is($n, 43, 'a block argument still works');
done_testing();
