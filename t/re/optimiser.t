# Matches through what the optimiser makes of a pattern: the loops it rewrites,
# the anchoring, the minimum length and the start class it finds.
use Check;

# A one-character group in a loop, and a fixed-length body.
{
    ok('xaaab' =~ /(a)*b/ && "$&|$1" eq 'aaab|a', 'a loop over one captured character');
    ok('xababc' =~ /(ab)+c/ && "$&|$1|$-[1]" eq 'ababc|ab|3', 'a fixed-length body keeps its last');
    ok('ababab' =~ /(?:ab)+?ab/ && $& eq 'abab', 'and gives back by its length');
    ok('aabb' =~ /(?:(a)*b)+/ && !defined $1, 'no iteration leaves the group unset');
    ok("\x{e9}x\x{e9}xy" =~ /(\x{e9}x)+y/ && $-[1] == 2, 'wide characters step back whole');
}

# General loops numbered for the cache of failed positions.
{
    ok(!("abcaaa\n" =~ /(.+){2,}((b))/s), 'a cached failure is no iteration');
    ok('ab1abac' =~ /.*(?:(?:x|)*.){2,}\d/ && $& eq 'ab1', 'inside a loop that must run twice');
    my $long = 'ab' x 2000;
    ok(!($long =~ /^(?:a|ab|b)*c/), 'an unbounded loop fails in time');
}

# Anchors and the minimum length.
{
    ok("ab\n" =~ /.*\z/ && $-[0] == 3, 'a leading .* tries the end after a newline');
    ok("a\nb" =~ /^b/m && $-[0] == 2, 'a line start');
    ok('cbaaab' =~ /((?=.*)a)/ && $-[0] == 2, 'a .* inside a look-ahead anchors nothing');
    ok(!('ab' =~ /abc/), 'a subject shorter than the pattern');
    ok('xxabc' =~ /(?<=xa)bc/ && $-[0] == 3, 'a look-behind steps back its length');
}

# The start class lets through whatever may start a match.
{
    ok("\x{100}\x{100}1" =~ /(?:\x{e9})*\S/ && $-[0] == 0, 'a character above 255');
    ok("-\x{e9}\x{100}" =~ /a?\w/ && $& eq "\x{e9}", 'a Latin-1 letter of a UTF-8 subject');
    ok("x\x{c9}" =~ /x?(?i:\x{e9})/ && $& eq "x\x{c9}", 'and its other case');
    ok("\n" =~ /a?\C/, '\C takes a newline');
    ok('b' =~ /(?=a?)[bc]/, 'a look-ahead that may be empty demands nothing');
}
done_testing();
