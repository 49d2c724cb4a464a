# Byte-exact images: each value's image as hexadecimal text.
use Check;
use Storable qw(freeze nfreeze);

package HkImg;
sub STORABLE_freeze { return ("abc") }
sub STORABLE_thaw {}

package main;

my $native = "0407083132333435363738" . "04080808";
my $a = [];
my $u;
my %restricted = (a => 1);
Internals::SvREADONLY(%restricted, 1);
my %placeholder = (a => 1, b => 2);
Internals::SvREADONLY(%placeholder, 1);
delete $placeholder{b};
my %utf8key = ("\x{100}" => 1);
my %latin1key = ("\x{e9}\x{100}" => 1);
chop(my $k = "\x{e9}\x{100}");
my %wasutf8 = ($k => 1);

my @cases = (
    ['nfreeze([])', nfreeze([]), '05070200000000'],
    ['nfreeze(\[])', nfreeze(\[]), '0507040200000000'],
    ['freeze([])', freeze([]), $native . '0200000000'],
    ['native count', freeze([1]), $native . '020100000008' . '81'],
    ['127', nfreeze(\127), '050708ff'],
    ['-128', nfreeze(\-128), '05070800'],
    ['128 in network order', nfreeze(\128), '05070a03313238'],
    ['-129 in network order', nfreeze(\-129), '05070a042d313239'],
    ['128 native', freeze(\128), $native . '068000000000000000'],
    ['largest unsigned', nfreeze(\18446744073709551615),
     '05070a14' . unpack("H*", "18446744073709551615")],
    ['0.5 in network order', nfreeze(\0.5), '05070a03302e35'],
    ['0.5 native', freeze(\0.5), $native . '07000000000000e03f'],
    ['3 in network order', nfreeze(\3), '05070883'],
    ['string that is also a number', nfreeze(\do { my $s = "12abc"; { no warnings; my $n = $s + 0 } $s }),
     '05070a05' . unpack("H*", "12abc")],
    ['undefined scalar', nfreeze(\$u), '050705'],
    ['immortal yes', nfreeze(\!!1), '05070f'],
    ['immortal no', nfreeze(\!!0), '050710'],
    ['255 bytes', nfreeze(\("a" x 255)), '05070aff' . ('61' x 255)],
    ['256 bytes', nfreeze(\("a" x 256)), '05070100000100' . ('61' x 256)],
    ['UTF-8 string', nfreeze(\"\x{100}"), '05071702c480'],
    ['long UTF-8 string', nfreeze(\("\x{100}" x 128)), '05071800000100' . ('c480' x 128)],
    ['shared array', nfreeze([$a, $a]), '050702000000020402000000000400' . '00000002'],
    ['hash', nfreeze({a => 1}), '0507030000000108810000000161'],
    ['sparse array', nfreeze(do { my @x; $x[2] = 1; \@x }), '050702000000030e0e0881'],
    ['blessed', nfreeze(bless [], "Foo"), '05071103' . unpack("H*", "Foo") . '0200000000'],
    ['class numbers', nfreeze([bless([], "Foo"), bless([], "Foo")]),
     '05070200000002' . '041103' . unpack("H*", "Foo") . '0200000000' . '0412000200000000'],
    ['class name of 127 bytes', nfreeze(bless [], "C" x 127),
     '0507117f' . ('43' x 127) . '0200000000'],
    ['class name of 128 bytes', nfreeze(bless [], "C" x 128),
     '05071180' . '00000080' . ('43' x 128) . '0200000000'],
    ['hook record', nfreeze(bless {}, "HkImg"),
     '0507130205' . unpack("H*", "HkImg") . '03616263'],
    ['restricted hash', nfreeze(\%restricted), '05071901000000010881000000000161'],
    ['UTF-8 key', nfreeze(\%utf8key), '05071900000000010881010000000' . '2c480'],
    ['latin-1 key held as UTF-8', nfreeze(\%wasutf8), '0507190000000001088102' . '00000001e9'],
);

my $canon = do {
    local $Storable::canonical = 1;
    my %x; $x{$_} = 1 for qw(d b c a);
    my %y; $y{$_} = 1 for qw(a c b d);
    [unpack("H*", nfreeze(\%x)), unpack("H*", nfreeze(\%y))];
};

plan(scalar(@cases) + 4);
for my $c (@cases) {
    my ($name, $image, $want) = @$c;
    $want =~ s/\s//g;
    is(unpack("H*", $image), $want, $name);
}
# A deleted key of a restricted hash travels as a placeholder, whatever the order.
my $ph = unpack("H*", nfreeze(\%placeholder));
ok($ph =~ /0e1400000001(62)/ && $ph =~ /^0507190100000002/, 'placeholder entry');
is($canon->[0], $canon->[1], 'canonical order does not depend on insertion order');
is(substr($canon->[0], 0, 24), '050703000000040881000000', 'canonical image is sorted');
ok(unpack("H*", nfreeze(\%latin1key)) =~ /^050719000000000108810100000004c3a9c480$/, 'wide key keeps its UTF-8');
