# A tied source is read once by every entry point, and what CHECK leaves of
# it is stored back through the tie.
use Check;
use Encode qw(encode decode encode_utf8 decode_utf8 from_to find_encoding FB_QUIET);

package Counted;
my $fetches = 0;
sub TIESCALAR { my ($class, $v) = @_; bless \$v, $class }
sub FETCH { $fetches++; ${$_[0]} }
sub STORE { ${$_[0]} = $_[1] }
sub taken { my $n = $fetches; $fetches = 0; $n }

package main;
sub hexof { defined $_[0] ? unpack("H*", $_[0]) : 'undef' }

my $wide = "caf\x{e9}\x{263a}";
my $bytes = "caf\xc3\xa9";
# [name, source, call, the result (hex)]
my @cases = (
    ['encode UTF-8', $wide, sub { encode('UTF-8', $_[0]) }, '636166c3a9e298ba'],
    ['encode utf8', $wide, sub { encode('utf8', $_[0]) }, '636166c3a9e298ba'],
    ['encode latin1', "caf\xe9", sub { encode('iso-8859-1', $_[0]) }, '636166e9'],
    ['encode UTF-16BE', 'ab', sub { encode('UTF-16BE', $_[0]) }, '00610062'],
    ['encode_utf8', $wide, sub { encode_utf8($_[0]) }, '636166c3a9e298ba'],
    ['decode UTF-8', $bytes, sub { encode_utf8(decode('UTF-8', $_[0])) }, '636166c3a9'],
    ['decode latin1', "caf\xe9", sub { encode_utf8(decode('iso-8859-1', $_[0])) }, '636166c3a9'],
    ['decode UTF-16LE', "a\0b\0", sub { decode('UTF-16LE', $_[0]) }, '6162'],
    ['decode_utf8', $bytes, sub { encode_utf8(decode_utf8($_[0])) }, '636166c3a9'],
    ['decode_utf8 of characters', $wide, sub { encode_utf8(decode_utf8($_[0])) },
     '636166c3a9e298ba'],
    ['decode undef', undef, sub { decode('UTF-8', $_[0]) }, 'undef'],
    ['encode undef', undef, sub { encode('UTF-8', $_[0]) }, 'undef'],
    ['undef with an unknown name', undef, sub { encode('no-such-thing', $_[0]) }, 'undef'],
    ['object encode', "caf\xe9", sub { find_encoding('iso-8859-1')->encode($_[0]) }, '636166e9'],
    ['object decode', "caf\xe9", sub { encode_utf8(find_encoding('latin1')->decode($_[0])) },
     '636166c3a9'],
    ['utf8 object encode', $wide, sub { find_encoding('UTF-8')->encode($_[0]) },
     '636166c3a9e298ba'],
    ['utf8 object decode', $bytes, sub { encode_utf8(find_encoding('UTF-8')->decode($_[0])) },
     '636166c3a9'],
    ['from_to', "caf\xe9", sub { from_to($_[0], 'latin1', 'UTF-8') }, '35'],
);
for my $c (@cases) {
    my ($name, $value, $code, $want) = @$c;
    tie my $t, 'Counted', $value;
    my $got = $code->($t);
    is(Counted::taken(), 1, "$name: one FETCH");
    is(hexof($got), $want, "$name: the result");
}

# FB_QUIET stops at the first byte it cannot convert and leaves the rest.
for my $c (['UTF-8', sub { decode('UTF-8', $_[0], FB_QUIET) }],
           ['latin1 object', sub { find_encoding('latin1')->encode($_[0], FB_QUIET) }],
           ['utf8 object', sub { find_encoding('UTF-8')->decode($_[0], FB_QUIET) }]) {
    my ($name, $code) = @$c;
    my $src = $name eq 'latin1 object' ? "ab\x{263a}cd" : "ab\xffcd";
    tie my $t, 'Counted', $src;
    my $got = $code->($t);
    is(Counted::taken(), 1, "$name with FB_QUIET: one FETCH");
    is($got, 'ab', "$name with FB_QUIET: the converted part");
    is(hexof(encode_utf8(${ tied $t })), hexof(encode_utf8(substr($src, 2))),
       "$name with FB_QUIET: the rest stored back");
}

done_testing();
