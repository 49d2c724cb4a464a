# A backreference to a quantified group whose loop gave up every round: the
# group is unset, so the reference fails (it never reads before the subject).
use Check;

my @cases = (
    ['a', 0, ''], ['b', 0, ''], ['ab', 0, ''], ['aa', 1, 'aa'], ['abb', 1, 'abb'], ['xbb', 1, 'bb'],
);
for my $c (@cases) {
    my ($s, $match, $whole) = @$c;
    my $got = $s =~ /(a|b)*\1/ ? 1 : 0;
    is($got, $match, "'$s' =~ /(a|b)*\\1/");
    is($&, $whole, '... and what it matched') if $match;
}
my @g = "elseia\xff\xdf" =~ /(a|b)*\1/g;
is(scalar(@g), 0, 'a global match over a subject with no pair');
is(scalar(() = "xaa" =~ /(?i)(a|b)*\1/g), 1, 'the same under /i');
done_testing();
