# re::regmust, re::install and the helpers that `use re` exports.
use Check;
use re qw(is_regexp regmust regname regnames regnames_count regexp_pattern);

plan(17);

# The required substrings the optimiser found, as regmust reports them.
for my $c (
    [qr/abc/, 'abc', '', 'an anchored substring alone'],
    [qr/a+bcd/, 'a', 'abcd', 'an anchored and a floating one'],
    [qr/x*yz/, '', 'yz', 'a floating one alone'],
) {
    my ($rx, $anchored, $floating, $name) = @$c;
    my @got = regmust($rx);
    is(scalar(@got), 2, "$name: two values");
    is(join('|', @got), "$anchored|$floating", $name);
}
my @plain = regmust("abc");
ok(@plain == 1 && !defined $plain[0], 'a plain string: one undefined value');

ok(is_regexp(qr/a/) && !is_regexp("a"), 'is_regexp');

# The named captures of the last match.
"ab" =~ /(?<x>a)(?<y>b)?(?<x>c)?/;
is(regname('x'), 'a', 'regname');
is(join(',', sort(regnames())), 'x,y', 'regnames');
is(regnames_count(), 2, 'regnames_count');
is(join('|', regexp_pattern(qr/a.c/i)), 'a.c|i', 'regexp_pattern');

ok(!eval { re::install(1); 1 } && $@ =~ /^Usage: re::install\(\)/, 're::install takes no argument');
ok(re::install() == re::install() && re::install() > 0, 're::install gives the engine address');

ok(!eval "use re 'bogus'; 1" && $@ =~ /Unknown "re" subpragma 'bogus'/, 'an unknown word dies');

# 'eval' lets an interpolated pattern hold a code block.
my $code = '(?{ 1 })';
ok(!eval { "a" =~ /a$code/; 1 }, 'without re eval an interpolated code block dies');
{
    use re 'eval';
    ok(eval { "a" =~ /a$code/; 1 }, 'use re eval allows it');
}
