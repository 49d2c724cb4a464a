# MD5 against the RFC 1321 examples, the object interface, handles, and
# objects the module refuses.
use Check;
use Digest::MD5 qw(md5 md5_hex md5_base64);

my @rfc = (
    ["", "d41d8cd98f00b204e9800998ecf8427e"],
    ["a", "0cc175b9c0f1b6a831c399e269772661"],
    ["abc", "900150983cd24fb0d6963f7d28e17f72"],
    ["message digest", "f96b697d7cb7938d525a2f31aaf161d0"],
    ["abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"],
    ["ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"],
    ["1234567890" x 8, "57edf4a22be3c955ac49da2e2107b67a"],
    ["a" x 1000000, "7707d6ae4e027c70eea2a935c2296f21"],
);
for my $case (@rfc) {
    my ($msg, $want) = @$case;
    is(md5_hex($msg), $want, "md5_hex of " . length($msg) . " bytes");
    is(Digest::MD5->new->add($msg)->hexdigest, $want, "the object, " . length($msg) . " bytes");
}
is(md5_hex(), "d41d8cd98f00b204e9800998ecf8427e", "no argument: the empty message");
is(md5_hex("mess", "age ", "digest"), "f96b697d7cb7938d525a2f31aaf161d0", "arguments are concatenated");
is(unpack("H*", md5("abc")), "900150983cd24fb0d6963f7d28e17f72", "raw form");
is(md5_base64("abc"), "kAFQmDzST7DWlj99KOF/cg", "Base64 form, 22 characters");
is(Digest::MD5->new->add("abc")->b64digest, "kAFQmDzST7DWlj99KOF/cg", "b64digest");
is(Digest::MD5->new->add("abc")->digest, md5("abc"), "digest");
# 55 bytes finish in one block, 56 in two: pieces across the boundary agree.
for my $n (55, 56, 63, 64, 65, 119, 120) {
    my $msg = join "", map { chr(65 + $_ % 26) } 1 .. $n;
    my $d = Digest::MD5->new;
    $d->add(substr($msg, 0, $_, "")) for 1, 7, 13;
    $d->add($msg);
    is($d->hexdigest, md5_hex(join "", map { chr(65 + $_ % 26) } 1 .. $n), "$n bytes in pieces");
}

{
    my $d = Digest::MD5->new->add("abc");
    my $c = $d->clone;
    is($d->hexdigest, md5_hex("abc"), "first digest");
    is($d->hexdigest, md5_hex(""), "the second is of the empty message");
    is(ref $c, "Digest::MD5", "a clone of the same class");
    is($c->add("d")->hexdigest, md5_hex("abcd"), "the clone goes its own way");
    $c->add("zzz");
    is($c->new->add("q")->hexdigest, md5_hex("q"), "new on an object starts over");
    @Sub::MD5::ISA = ('Digest::MD5');
    is(ref(Sub::MD5->new->clone), "Sub::MD5", "a subclass is kept by clone");
}

# Wide characters: below 256 they are their bytes, above they die.
{
    my $s = "\x{e9}t\x{e9}";
    utf8::upgrade($s);
    is(md5_hex($s), md5_hex("\xe9t\xe9"), "a UTF-8 string below 256 as its bytes");
    ok(!eval { Digest::MD5->new->add("\x{100}"); 1 } && $@ =~ /^Wide character/, "a wide character dies");
    ok(!eval { md5_hex("\x{263a}"); 1 } && $@ =~ /^Wide character/, "in the functions too");
}

# Handles.
{
    my $file = ($ENV{TMPDIR} || "/tmp") . "/md5-data.$$";
    my $data = join "", map { chr($_ % 256) } 1 .. 10000;
    open my $out, '>', $file or die;
    binmode $out;
    print $out $data;
    close $out;
    open my $in, '<', $file or die;
    binmode $in;
    my $d = Digest::MD5->new->add(substr($data, 0, 10));
    read($in, my $skip, 10);
    is($d->addfile($in)->hexdigest, md5_hex($data), "addfile after 10 bytes");
    ok($d->add("0123456789")->addfile($in), "addfile at end of file returns the object");
    is($d->hexdigest, md5_hex("0123456789"), "and adds nothing");
    close $in;
    unlink $file;
    ok(!eval { Digest::MD5->new->addfile("NoSuchHandle"); 1 } && $@ =~ /^Bad filehandle: NoSuchHandle /,
       "a name of no open handle");
    ok(!eval { Digest::MD5->new->addfile($in); 1 } && $@ =~ /^No filehandle passed /,
       "a closed handle");
}

# Warnings of the functions under -w.
{
    my @warn;
    local $SIG{__WARN__} = sub { push @warn, $_[0] };
    local $^W = 1;
    my $obj = Digest::MD5->new;
    md5_hex($obj);
    md5($obj, "x");
    md5_base64([]);
    Digest::MD5::md5_hex("Digest::MD5", "x");
    is(md5("Digest::MD5"), md5("Digest::MD5"), "a class name alone is only a string");
    is(scalar @warn, 4, "four warnings");
    ok($warn[0] =~ /^&Digest::MD5::md5_hex function probably called as method/, "method");
    ok($warn[1] =~ /^&Digest::MD5::md5 function probably called as method/, "method with more");
    ok($warn[2] =~ /^&Digest::MD5::md5_base64 function called with reference argument/, "reference");
    ok($warn[3] =~ /^&Digest::MD5::md5_hex function probably called as class method/, "class method");
    $^W = 0;
    @warn = ();
    md5_hex($obj);
    is(scalar @warn, 0, "no warning without -w");
}

# Objects whose address this module did not hand out, or has freed. Their
# DESTROY at the end of the block is refused the same way.
{
    local $SIG{__WARN__} = sub { };
    my $n = 0 + 4096;
    my $forged = bless \$n, 'Digest::MD5';
    ok(!eval { $forged->add("x"); 1 } && $@ =~ /^Not a reference to a Digest::MD5 object/,
       "a forged object is refused");
    ok(!eval { $forged->hexdigest; 1 } && $@ =~ /^Not a reference to a Digest::MD5 object/,
       "also by the digest");
    my $d = Digest::MD5->new;
    $d->DESTROY;
    ok(!eval { $d->add("x"); 1 } && $@ =~ /^Not a reference to a Digest::MD5 object/,
       "a freed object is refused");
    ok(!eval { $d->clone; 1 }, "and cannot be cloned");
    ok(!eval { Digest::MD5::add("plain"); 1 } && $@ =~ /^Not a reference to a Digest::MD5 object/,
       "a plain string");
    my $obj = Digest::MD5->new;
    ok(!eval { ${$obj} = 1; 1 }, "the address cannot be changed");
    ok(!eval { Digest::MD5::new(); 1 } && $@ =~ /^Usage: Digest::MD5::new\(xclass\)/, "usage");
}

done_testing();
