# Assigning $[ sets the array base of the statements compiled after it, in its
# lexical scope; local restores it at the scope's end.
use Check;
no warnings 'deprecated';

my @a = (5, 6, 7);
{
    $[ = 1;
    is($a[1], 5, 'an element counts from the new base');
    my $last = $#a;
    is($last, 3, '$#a is the last index under the base');
    is(substr("abc", 1, 1), 'a', 'substr counts from the base');
    is(index("abc", "b"), 2, 'index counts from the base');
    my $base = $[;
    is($base, 1, '$[ reads the base');
}
is($a[1], 6, 'the base ends with its block');
{
    local $[ = 1;
    is($a[1], 5, 'local $[ sets the base');
}
my $base = $[;
is($base, 0, 'and the block end restores it');
($[) = 2;
is($a[2], 5, 'a list assignment sets it too');
$[ = 0;
my @w;
{
    local $SIG{__WARN__} = sub { push @w, @_ };
    eval q{use warnings; $[ = 0; 1} or die $@;
}
like_ok($w[0], qr/^Use of assignment to \$\[ is deprecated/, 'the assignment warns as deprecated');
ok(!eval q{$[ += 1; 1}, 'another use is refused');
like_ok($@, qr/^That use of \$\[ is unsupported/, 'with its message');

sub like_ok { my ($v, $re, $name) = @_; ok(defined $v && $v =~ $re, $name) }
done_testing();
