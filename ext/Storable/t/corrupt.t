# Images that are cut short, corrupt or refused: each dies with its message.
use Check;
use Storable qw(thaw nfreeze freeze);

package HasThaw;
sub STORABLE_thaw { $_[0]{thawed} = $_[2] }

package main;

sub hx { my $h = join "", @_; $h =~ s/\s//g; return pack("H*", $h) }
my $N = "0407083132333435363738";

my @cases = (
    ['empty image', '', qr/^Magic number checking on storable string failed at /],
    ['no minor', '05', qr/^Magic number checking on storable string failed at /],
    ['cut in the native header', '0407083132', qr/^Magic number checking on storable string failed at /],
    ['newer major', '0a07', qr/^Storable binary image v5\.7 more recent than I am \(v2\.7\) at /],
    ['newer minor', '0508', qr/^Storable binary image v2\.8 more recent than I am \(v2\.7\) at /],
    ['file image given as a string', unpack("H*", "zrbn") . '0507',
     qr/^Storable binary image v61\.\d+ more recent than I am/],
    ['byte order', '040708' . unpack("H*", "87654321") . '0408080805',
     qr/^Byte order is not compatible at /],
    ['short byte-order string', '0407043132333404080808', qr/^Byte order is not compatible at /],
    ['int size', $N . '0808080805', qr/^Integer size is not compatible at /],
    ['long size', $N . '0404080805', qr/^Long integer size is not compatible at /],
    ['pointer size', $N . '0408040805', qr/^Pointer size is not compatible at /],
    ['double size', $N . '0408080405', qr/^Double size is not compatible at /],
    ['type 29', '05071d', qr/^Corrupted storable string \(binary v2\.7\) at /],
    ['type 255', '0507ff', qr/^Corrupted storable string \(binary v2\.7\) at /],
    ['minor 3 image', '0503ff', qr/^Corrupted storable string \(binary v2\.3\) at /],
    ['back-reference ahead', '050700000000 05', qr/^Object #5 should have been retrieved already at /],
    ['negative back-reference', '0507 0200000001 00ffffffff',
     qr/^Object #-1 should have been retrieved already at /],
    ['class number unseen', '0507 12 05 05', qr/^Class name #5 should have been seen already at /],
    ['hook class number unseen', '0507 13 22 03 00', qr/^Class name #3 should have been seen already at /],
    ['hook extra kind', '0507 13 03 07', qr/^Corrupted storable string \(binary v2\.7\) at /],
    ['negative length', '0507 01 ffffffff', qr/^Corrupted storable string \(binary v2\.7\) at /],
    ['negative count', '0507 02 80000000', qr/^Corrupted storable string \(binary v2\.7\) at /],
    ['aggregate as an element', '0507 0200000001 0200000000',
     qr/^Corrupted storable string \(binary v2\.7\) at /],
    ['nesting beyond the bound', '0507' . ('04' x 20000) . '05',
     qr/^Storable image nested too deeply \(more than 8000 levels\) at /],
    # Hand-made images far deeper than any writer makes, of each nesting item.
    (map { ["$_->[0] nested 100000 deep", '0507' . ($_->[2] // '') . ($_->[1] x 100000) . '0881',
            qr/^Storable image nested too deeply \(more than 8000 levels\) at /] }
     ['references', '04'], ['arrays', '0200000001'], ['class items', '110143'],
     ['class numbers', '1200', '110143'], ['overloaded references', '14'],
     ['weak references', '1b'], ['tied arrays', '0b'], ['hashes', '0300000001']),
    ['code without $Storable::Eval', '0507 1a 0a03 7b317d',
     qr/^Can't eval, please set \$Storable::Eval to a true value at /],
    ['code of another type', '0507 1a 05', qr/^Unexpected type 5 in retrieve_code$/],
    ['attach with a list', '0507 04 13 82 08' . unpack("H*", "AttachMe") . '01 78 01 00000000',
     qr/^STORABLE_attach called with unexpected references at /],
    ['attach returns nothing', '0507 13 02 08' . unpack("H*", "AttachMe") . '01 78',
     qr/^STORABLE_attach did not return a AttachMe object at /],
    ['class that cannot be loaded', '0507 13 02 07' . unpack("H*", "../evil") . '00',
     qr{^No STORABLE_thaw defined for objects of class \.\./evil \(even after a "require \.\./evil;"\) at }],
    ['overloading without a class', '0507 14 0200000000',
     qr/^Cannot restore overloading on ARRAY\(0x[0-9a-f]+\) \(package <unknown>\) at /],
    ['overloading a class without it', '0507 14 11 05' . unpack("H*", "No-Ov") . '0200000000',
     qr/^Cannot restore overloading on ARRAY\(0x[0-9a-f]+\) \(package No-Ov\) \(even after a "require No-Ov;"\) at /],
    # Truncations: the native half returns undef, thaw dies.
    ['cut in a count', '0507 02 0000', qr/^Storable string is truncated or corrupt at /],
    ['cut in an array', '0507 0200000002 0881', qr/^Storable string is truncated or corrupt at /],
    ['cut in a string', '0507 0a05 6162', qr/^Storable string is truncated or corrupt at /],
    ['long string longer than the image', '0507 017fffffff 61',
     qr/^Storable string is truncated or corrupt at /],
    ['huge count', '0507 027fffffff', qr/^Storable string is truncated or corrupt at /],
    ['nested arrays each claiming the rest', '0507' . ('04 0200002000' x 3000),
     qr/^Storable string is truncated or corrupt at /],
    ['huge hash', '0507 037fffffff', qr/^Storable string is truncated or corrupt at /],
    ['huge key', '0507 0300000001 0881 7fffffff 61', qr/^Storable string is truncated or corrupt at /],
    ['huge hook list', '0507 13 92 07' . unpack("H*", "HasThaw") . '00 7fffffff',
     qr/^Storable string is truncated or corrupt at /],
    ['cut in a hook record', '0507 13 02 07' . unpack("H*", "HasTh"),
     qr/^Storable string is truncated or corrupt at /],
    ['cut in a native integer', $N . '04080808 06 0100', qr/^Storable string is truncated or corrupt at /],
);
# Strings and keys flagged UTF-8 whose bytes are not.
my $bad_utf8 = qr/^Corrupted storable string \(binary v2\.7\) at /;
push @cases, map { [$_->[0], $_->[1], $bad_utf8] } (
    ['overlong UTF-8', '0507 17 02 c080'],
    ['UTF-8 cut short', '0507 17 03 61e282'],
    ['UTF-8 stray continuation', '0507 17 02 6180'],
    ['overlong seven-byte UTF-8', '0507 17 07 fe8080808080 80'],
    ['UTF-8 lead byte 0xff cut short', '0507 17 08 ff80808080808080'],
    ['overlong five-byte UTF-8', '0507 17 05 f880808080'],
    ['malformed long UTF-8 string', '0507 18 00000003 61c061'],
    ['malformed UTF-8 element', '0507 0200000002 0a0161 17 01 ff'],
    ['malformed UTF-8 key', '0507 19 00 00000001 0a0178 01 00000002 c080'],
    ['malformed UTF-8 key of a placeholder', '0507 19 01 00000001 05 11 00000001 c3'],
    ['malformed UTF-8 key item', '0507 19 00 00000001 0a0178 08 17 01 e2'],
);

package AttachMe;
sub STORABLE_attach { return undef }
package main;

plan(scalar(@cases) + 10 + 11);
for my $c (@cases) {
    my ($name, $hex, $re) = @$c;
    my $ok = eval { thaw(hx($hex)); 1 };
    ok(!$ok && $@ =~ $re, $name) or diag("died with: $@");
}

# The image just before each cut still works.
my $good = thaw(hx('0507 13 02 07', unpack("H*", "HasThaw"), '01 78'));
ok(ref($good) eq 'HasThaw' && $good->{thawed} eq 'x', 'a whole hook record');

# A class name in an image creates its package but loads nothing.
my $b = thaw(hx('0507 11 09', unpack("H*", "Not::Here"), '0200000000'));
ok(ref($b) eq 'Not::Here' && !exists $INC{'Not/Here.zm'}, 'blessing loads no module');

# A future minor read on request: known types work, new ones are refused.
{
    local $Storable::accept_future_minor = 1;
    is(${thaw(hx('0509 0a0161'))}, 'a', 'a newer minor is read on request');
    ok(!eval { thaw(hx('0509 1e')); 1 }
       && $@ =~ /^Storable binary image v2\.9 contains data of type 30\. This Storable is v2\.7 and can only handle data types up to 28 at /,
       'a newer type is refused');
}

# An immortal blessed by an image is a copy: the interpreter's own stays plain.
my $blessed_undef = thaw(hx('0507 04 11 01 41 0e'));
ok(ref($blessed_undef) eq 'REF' && ref($$blessed_undef) eq 'A', 'a blessed immortal');
is(ref(\undef), 'SCALAR', 'undef itself is not blessed');

# Well-formed UTF-8 as the core reads it, surrogates and five-byte forms
# too; a key that is not flagged UTF-8 is bytes and is not checked.
my $h = thaw(hx('0507 19 00 00000005', '17 00 01 00000002 c3a9', '17 03 e282ac 01 00000003 eda080',
                '18 00000004 f09f9880 01 00000005 f888808080', '0a 01 61 08 17 02 c3bc',
                '0a 01 62 02 00000001 ff'));
is(join(' ', map { sprintf('%x=', ord) . join('.', map { sprintf '%x', ord } split //, $h->{$_}) }
                 sort keys %$h),
   'e9= fc=61 ff=62 d800=20ac 200000=1f600', 'well-formed UTF-8 strings and keys');
my $wide = "a" . chr(0x80000000) . chr(2**40) . "b";
my $back = thaw(freeze([$wide, {$wide => 1}]));
ok($back->[0] eq $wide && exists $back->[1]{$wide}, 'code points from 2^31 up come back');

# A refused string or key leaves nothing behind: what was built is freed.
package Counted;
my $freed = 0;
sub DESTROY { $freed++ }
package main;
ok(!eval { thaw(hx('0507 11 07', unpack("H*", "Counted"), '18 00000002 c080')); 1 } && $freed == 1,
   'a refused UTF-8 string is freed') or diag("freed $freed");
$freed = 0;
ok(!eval { thaw(hx('0507 11 07', unpack("H*", "Counted"), '19 00 00000001 04 12 00 0200000000',
                   '01 00000001 ff')); 1 } && $freed == 2,
   'a hash with a refused UTF-8 key is freed with its value') or diag("freed $freed");

# Whatever ends a read, the containers and objects already built around and
# before the failing item are freed, and their destructors run.
package Dies;
sub STORABLE_thaw { die "thaw refused\n" }
package main;
my $counted = '04 11 07' . unpack("H*", "Counted") . '0200000001 0881';
my $built = '0507 0200000003 04 0300000001' . $counted . '00000001 6b 04 0200000001' . $counted;
for my $c (
    ['cut short', '', qr/^Storable string is truncated or corrupt at /],
    ['a bad type', '1d', qr/^Corrupted storable string/],
    ['a bad length', '01 ffffffff', qr/^Corrupted storable string/],
    ['an aggregate as an element', '04 0200000001 0200000001' . $counted, qr/^Corrupted storable string/],
    ['a bad key item', '19 00 00000001 0881 08 1d', qr/^Corrupted storable string/],
    ['a bad key of a tied element', '15 0881 1d', qr/^Corrupted storable string/],
    ['a hook that dies', '13 01 04' . unpack("H*", "Dies") . '00', qr/^thaw refused$/],
    ['a class that fails to load', '13 01 04' . unpack("H*", "Nope") . '00', qr/^Can't locate Nope\.zm/],
    ['overloading without a class', '14 0200000000', qr/^Cannot restore overloading/],
    ['nesting too deep', ('04' x 9000) . '05', qr/^Storable image nested too deeply/],
) {
    my ($name, $hex, $re) = @$c;
    $freed = 0;
    my $ok = eval { thaw(hx($built, $hex)); 1 };
    ok(!$ok && $@ =~ $re && $freed == 2 + ($name =~ /aggregate/ ? 1 : 0),
       "what was built before $name is freed") or diag("freed $freed, died with: $@");
}
# An old image that blesses an immortal in its class trailer.
$freed = 0;
ok(!eval { thaw(hx('03 0200000002 04 11 07', unpack("H*", "Counted"), '0200000001 0881 58 58 58 58',
                   '0f 62 07', unpack("H*", "Counted"), '58 58')); 1 }
   && $@ =~ /^Modification of a read-only value attempted/ && $freed == 1,
   'blessing a read-only value frees what was built') or diag("freed $freed, died with: $@");
