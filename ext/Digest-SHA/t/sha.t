# SHA digests against the published examples, messages of any bit length,
# HMAC, the state file and the handles the module refuses.
use Check;
use Digest::SHA qw(:all);

my $m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
my $m896 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
my $million = "a" x 1000000;
my @vectors = (
    [\&sha1_hex, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"],
    [\&sha1_hex, $m448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"],
    [\&sha1_hex, $million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"],
    [\&sha224_hex, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"],
    [\&sha224_hex, $m448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"],
    [\&sha224_hex, $million, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"],
    [\&sha256_hex, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],
    [\&sha256_hex, $m448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"],
    [\&sha256_hex, $million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"],
    [\&sha384_hex, "abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"],
    [\&sha384_hex, $m896, "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"],
    [\&sha384_hex, $million, "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"],
    [\&sha512_hex, "abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"],
    [\&sha512_hex, $m896, "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"],
    [\&sha512_hex, $million, "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"],
);
for my $v (@vectors) {
    my ($f, $msg, $want) = @$v;
    is($f->($msg), $want, "digest of " . length($msg) . " bytes, " . (length($want) * 4) . " bits");
}
is(sha256_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "no argument: the empty message");
is(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709", "empty SHA-1");
is(sha512_hex("ab", "c"), sha512_hex("abc"), "arguments are concatenated");
is(unpack("H*", sha256("abc")), sha256_hex("abc"), "raw form");
is(sha256_base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0", "Base64 form");
is(join(",", map { length } sha1_base64(""), sha224_base64(""), sha256_base64(""),
        sha384_base64(""), sha512_base64("")), "27,38,43,64,86", "Base64 lengths");
ok(!grep({ /=/ } map { $_->("x") } \&sha1_base64, \&sha224_base64, \&sha512_base64),
   "Base64 forms have no padding");

# Whole objects: the object interface, cloning and rewinding.
{
    my $d = Digest::SHA->new(256);
    $d->add("a", "b");
    my $c = $d->clone;
    $d->add("c");
    is($d->hexdigest, sha256_hex("abc"), "add in pieces");
    is($d->hexdigest, sha256_hex(""), "a digest rewinds the object");
    is($c->add("x")->hexdigest, sha256_hex("abx"), "a clone goes its own way");
    is(Digest::SHA->new("sha384")->add("abc")->b64digest, sha384_base64("abc"), "b64digest");
    is(Digest::SHA->new(1)->algorithm, 1, "algorithm of SHA-1");
    is(Digest::SHA->new(1)->hashsize, 160, "hashsize of SHA-1");
    is(Digest::SHA->new(384)->algorithm, 384, "algorithm of SHA-384");
    ok(!defined Digest::SHA->new(333), "an unknown algorithm gives undef");
    ok(!defined Digest::SHA::shaopen(2), "and so does shaopen");
}

# Bit strings: the same bits in any split give the same digest, also when
# the block holds a partial byte and long input must be realigned.
{
    my $bytes = "\xa5\x3c";
    my $whole = Digest::SHA->new(1)->add($bytes)->hexdigest;
    is(Digest::SHA->new(1)->add_bits("101")->add_bits("0010100111100")->hexdigest, $whole,
       "3 bits then 13 bits");
    is(Digest::SHA->new(1)->add_bits("1010010100111100")->hexdigest, $whole, "16 bits at once");
    my $long = join "", map { chr(($_ * 7 + 3) % 256) } 1 .. 5000;
    for my $alg (1, 256, 512) {
        my $d = Digest::SHA->new($alg)->add_bits("1");
        $d->add_bits($long, 8 * length $long);
        $d->add_bits("0000001");
        my $shifted = pack("B*", "1" . unpack("B*", $long) . "0000001");
        is($d->hexdigest, Digest::SHA->new($alg)->add($shifted)->hexdigest,
           "SHA-$alg of a long unaligned write");
    }
    my $s = Digest::SHA::shaopen(256);
    is(Digest::SHA::shawrite("abc", 0, $s), 0, "a write of 0 bits returns 0");
    is(Digest::SHA::shawrite("abc", 24, $s), 24, "a write returns its bit count");
    Digest::SHA::shaclose($s);
    is(sha256_hex("x" x 55), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072", "55 bytes finish in one block");
    is(sha256_hex("x" x 56), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e", "56 bytes need two folds");
    is(sha512_hex("x" x 112), "a3722b515ef40c910f2419f6e0da8ca51d410114ce6272faae64045f9e9f630e7fa8dd5a3243c9860b899d148c3da4bc0f9e07454542604d030bb55531fe0d5b", "112 bytes need two folds of 1024 bits");
}

# HMAC: RFC 2202 and RFC 4231.
my @hmac = (
    [\&hmac_sha1_hex, "Hi There", "\x0b" x 20, "b617318655057264e28bc0b6fb378c8ef146be00", "RFC 2202 case 1"],
    [\&hmac_sha1_hex, "what do ya want for nothing?", "Jefe", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", "RFC 2202 case 2"],
    [\&hmac_sha1_hex, "\xdd" x 50, "\xaa" x 20, "125d7342b9ac11cd91a39af48aa17b4f63f175d3", "RFC 2202 case 3"],
    [\&hmac_sha1_hex, "\xcd" x 50, join("", map { chr } 1 .. 25), "4c9007f4026250c6bc8414f9bf50c86c2d7235da", "RFC 2202 case 4"],
    [\&hmac_sha1_hex, "Test With Truncation", "\x0c" x 20, "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04", "RFC 2202 case 5"],
    [\&hmac_sha1_hex, "Test Using Larger Than Block-Size Key - Hash Key First", "\xaa" x 80, "aa4ae5e15272d00e95705637ce8a3b55ed402112", "RFC 2202 case 6"],
    [\&hmac_sha1_hex, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data", "\xaa" x 80, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91", "RFC 2202 case 7"],
    [\&hmac_sha224_hex, "Hi There", "\x0b" x 20, "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22", "RFC 4231 case 1, SHA-224"],
    [\&hmac_sha256_hex, "Hi There", "\x0b" x 20, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7", "RFC 4231 case 1, SHA-256"],
    [\&hmac_sha384_hex, "Hi There", "\x0b" x 20, "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6", "RFC 4231 case 1, SHA-384"],
    [\&hmac_sha512_hex, "Hi There", "\x0b" x 20, "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854", "RFC 4231 case 1, SHA-512"],
    [\&hmac_sha224_hex, "what do ya want for nothing?", "Jefe", "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44", "RFC 4231 case 2, SHA-224"],
    [\&hmac_sha256_hex, "what do ya want for nothing?", "Jefe", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", "RFC 4231 case 2, SHA-256"],
    [\&hmac_sha384_hex, "what do ya want for nothing?", "Jefe", "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649", "RFC 4231 case 2, SHA-384"],
    [\&hmac_sha512_hex, "what do ya want for nothing?", "Jefe", "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737", "RFC 4231 case 2, SHA-512"],
    [\&hmac_sha224_hex, "\xdd" x 50, "\xaa" x 20, "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea", "RFC 4231 case 3, SHA-224"],
    [\&hmac_sha256_hex, "\xdd" x 50, "\xaa" x 20, "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe", "RFC 4231 case 3, SHA-256"],
    [\&hmac_sha384_hex, "\xdd" x 50, "\xaa" x 20, "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27", "RFC 4231 case 3, SHA-384"],
    [\&hmac_sha512_hex, "\xdd" x 50, "\xaa" x 20, "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb", "RFC 4231 case 3, SHA-512"],
    [\&hmac_sha224_hex, "\xcd" x 50, join("", map { chr } 1 .. 25), "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a", "RFC 4231 case 4, SHA-224"],
    [\&hmac_sha256_hex, "\xcd" x 50, join("", map { chr } 1 .. 25), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b", "RFC 4231 case 4, SHA-256"],
    [\&hmac_sha384_hex, "\xcd" x 50, join("", map { chr } 1 .. 25), "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb", "RFC 4231 case 4, SHA-384"],
    [\&hmac_sha512_hex, "\xcd" x 50, join("", map { chr } 1 .. 25), "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd", "RFC 4231 case 4, SHA-512"],
    [\&hmac_sha224_hex, "Test Using Larger Than Block-Size Key - Hash Key First", "\xaa" x 131, "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e", "RFC 4231 case 6, SHA-224"],
    [\&hmac_sha256_hex, "Test Using Larger Than Block-Size Key - Hash Key First", "\xaa" x 131, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54", "RFC 4231 case 6, SHA-256"],
    [\&hmac_sha384_hex, "Test Using Larger Than Block-Size Key - Hash Key First", "\xaa" x 131, "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952", "RFC 4231 case 6, SHA-384"],
    [\&hmac_sha512_hex, "Test Using Larger Than Block-Size Key - Hash Key First", "\xaa" x 131, "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598", "RFC 4231 case 6, SHA-512"],
    [\&hmac_sha224_hex, "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be hashed before being used by the HMAC algorithm.", "\xaa" x 131, "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1", "RFC 4231 case 7, SHA-224"],
    [\&hmac_sha256_hex, "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be hashed before being used by the HMAC algorithm.", "\xaa" x 131, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2", "RFC 4231 case 7, SHA-256"],
    [\&hmac_sha384_hex, "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be hashed before being used by the HMAC algorithm.", "\xaa" x 131, "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e", "RFC 4231 case 7, SHA-384"],
    [\&hmac_sha512_hex, "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be hashed before being used by the HMAC algorithm.", "\xaa" x 131, "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58", "RFC 4231 case 7, SHA-512"],
);
for my $h (@hmac) {
    my ($f, $data, $key, $want, $label) = @$h;
    is($f->($data, $key), $want, $label);
}
is(hmac_sha256_hex("msg", "k" x 65), "c65585780e821bd312cfaa440c33cb28d6af6b323d4977ae83934834ce589e38",
   "a key longer than the block is hashed");
is(hmac_sha256_hex("msg", "k" x 65), hmac_sha256_hex("msg", sha256("k" x 65)),
   "the same as the key's digest");
is(hmac_sha256_hex("msg", "k" x 64), "d62ad25bb128e96ab6ef43464aaf2bb91b5b85f013381e9ba6be747e8d0911b2",
   "a key of the block's length is used as it is");
is(hmac_sha1_hex("ms", "g", "key"), hmac_sha1_hex("msg", "key"), "the message in pieces");
is(hmac_sha256_hex(), hmac_sha256_hex("", ""), "no argument: empty key and message");

# The state file.
{
    my $file = ($ENV{TMPDIR} || "/tmp") . "/sha-state.$$";
    for my $alg (1, 384) {
        my $d = Digest::SHA->new($alg)->add("x" x 100);
        ok($d->dump($file), "dump SHA-$alg");
        my $e = Digest::SHA->load($file);
        ok($e, "load SHA-$alg");
        is($e->add("tail")->hexdigest, $d->add("tail")->hexdigest, "the loaded state goes on alike");
    }
    open my $fh, '<', $file or die;
    my @lines = <$fh>;
    close $fh;
    is(scalar @lines, 8, "eight lines");
    is($lines[0], "alg:384\n", "the algorithm line");
    ok($lines[1] =~ /^H(:[0-9a-f]{16}){8}\n\z/, "the H line");
    ok($lines[2] =~ /^block(:[0-9a-f]{2}){128}\n\z/, "the block line");
    is($lines[3], "blockcnt:800\n", "the bit count of the block");
    is($lines[7], "lenll:800\n", "the length words");

    my $d = Digest::SHA->new(1)->add("abc");
    $d->dump($file);
    open $fh, '<', $file or die;
    @lines = <$fh>;
    close $fh;
    my $write = sub {
        open my $out, '>', $file or die;
        print $out @_;
        close $out;
    };
    $write->("# saved\n", $lines[0], "\n  \n", @lines[1 .. 7]);
    is(Digest::SHA->load($file)->hexdigest, sha1_hex("abc"), "comments and blank lines are skipped");
    $write->(@lines[0 .. 2], "blockcnt:512\n", @lines[4 .. 7]);
    ok(!defined Digest::SHA->load($file), "a block count of 512 for SHA-1 is refused");
    $write->(@lines[0 .. 5]);
    ok(!defined Digest::SHA->load($file), "a short file is refused");
    $write->("alg:7\n", @lines[1 .. 7]);
    ok(!defined Digest::SHA->load($file), "an unknown algorithm is refused");
    $write->("H:1\n", @lines[1 .. 7]);
    ok(!defined Digest::SHA->load($file), "a wrong keyword is refused");
    ok(!defined Digest::SHA->load("$file.none"), "a missing file gives undef");
    unlink $file;
}

# addfile, by name and by handle.
{
    my $file = ($ENV{TMPDIR} || "/tmp") . "/sha-data.$$";
    my $data = join "", map { chr($_ % 251) } 1 .. 200000;
    open my $out, '>', $file or die;
    binmode $out;
    print $out $data;
    close $out;
    is(Digest::SHA->new(256)->addfile($file)->hexdigest, sha256_hex($data), "addfile by name");
    open my $in, '<', $file or die;
    binmode $in;
    is(Digest::SHA->new(1)->add("x")->addfile($in)->hexdigest, sha1_hex("x$data"), "addfile by handle");
    close $in;
    unlink $file;
}

# Handles that are not open states are refused, never used.
{
    my $n = 12345;
    my $forged = bless \$n, 'SHAPtr';
    ok(!eval { Digest::SHA::shawrite("a", 8, $forged); 1 }, "a forged handle is refused");
    is($@ =~ /^(.*?) at /s ? $1 : $@, "Digest::SHA::shawrite: s is not an open SHA state",
       "with its message");
    my $s = Digest::SHA::shaopen(256);
    Digest::SHA::shaclose($s);
    ok(!eval { Digest::SHA::shadup($s); 1 } && $@ =~ /^Digest::SHA::shadup: s is not an open SHA state/,
       "a closed handle is refused");
    ok(!eval { Digest::SHA::shaclose($s); 1 }, "closing twice is refused");
    ok(!eval { Digest::SHA::sharewind([]); 1 } && $@ =~ /^Digest::SHA::sharewind: s is not of type SHAPtr/,
       "a reference of another kind");
    ok(!eval { Digest::SHA::hashsize(\$forged); 1 } && $@ =~ /is not an open SHA state/,
       "a method object holding a forged handle");
    $s = Digest::SHA::shaopen(256);
    ok(!eval { Digest::SHA::shawrite("ab", 17, $s); 1 }
       && $@ =~ /^Digest::SHA::shawrite: bit count 17 exceeds the 16 bits of the string/,
       "a bit count beyond the string dies");
    is(Digest::SHA::shawrite("ab", 13, $s), 13, "one within it is taken");
    Digest::SHA::shaclose($s);
    ok(!eval { &Digest::SHA::shawrite("a", 8); 1 } && $@ =~ /^Usage: Digest::SHA::shawrite\(bitstr, bitcnt, s\)/,
       "usage");
}

done_testing();
