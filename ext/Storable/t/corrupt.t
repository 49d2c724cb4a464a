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

package AttachMe;
sub STORABLE_attach { return undef }
package main;

plan(scalar(@cases) + 6);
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
