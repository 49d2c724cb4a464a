# Tinytie over the tdbm engine: the hash operations, the files it writes
# checked byte for byte against pages made by hand, splits, the size limit,
# stores that cannot make room, read-only opens and the status methods.
use Check;
use Fcntl;
use Tinytie qw(DBM_INSERT DBM_REPLACE);

my $dir = $ENV{TMPDIR};
my $n = 0;
sub fresh { "$dir/db" . ++$n }

sub slurp {
    open(my $fh, '<', $_[0]) or return undef;
    binmode $fh;
    local $/;
    my $s = <$fh>;
    return defined $s ? $s : "";
}

sub spew {
    my ($file, $bytes) = @_;
    open(my $fh, '>', $file) or die "$file: $!";
    binmode $fh;
    print $fh $bytes;
    close $fh;
}

# A page as the format gives it: the count, the offsets, then the data
# stacked down from byte 1023 (16-bit fields in this host's order).
sub page {
    my @pairs = @_;
    my ($off, @index, $data) = (1024);
    $data = "";
    while (my ($k, $v) = splice(@pairs, 0, 2)) {
        $off -= length $k;
        push @index, $off;
        $off -= length $v;
        push @index, $off;
        $data = $v . $k . $data;
    }
    my $head = pack("s<*", scalar(@index), @index);
    return $head . ("\0" x (1024 - length($head) - length($data))) . $data;
}

# The engine's hash, low 32 bits: bytes are signed.
sub thash {
    my $h = 0;
    for my $c (unpack("c*", $_[0])) {
        $h = ($c + 65599 * $h) % 4294967296;
    }
    return $h;
}

{
    my $db = fresh;
    ok(tie(my %h, 'Tinytie', $db, O_RDWR | O_CREAT, 0640), "tie creates the database");
    is(-s "$db.pag", 0, "an empty page file");
    is(-s "$db.dir", 0, "and an empty directory");
    is(sprintf("%o", (stat "$db.pag")[2] & 0777), "640", "with the mode given");
    ok(!defined $h{nothing}, "the first fetch finds nothing");
    $h{ab} = "xyz";
    $h{c} = "";
    is(slurp("$db.pag"), page(ab => "xyz", c => ""), "the page of the format's example");
    is(slurp("$db.dir"), "", "no split, no directory");
    is(unpack("H20", slurp("$db.pag")), "0400fe03fb03fa03fa03", "its first bytes");
    $h{ab} = "Q";
    # The bytes a removed pair leaves in the free space are not cleared.
    my ($got, $want) = (slurp("$db.pag"), page(c => "", ab => "Q"));
    is(substr($got, 0, 10) . substr($got, 1020), substr($want, 0, 10) . substr($want, 1020),
       "a replaced pair goes to the page's end");
    my $status = eval { tied(%h)->STORE("c", "new", DBM_INSERT) };
    ok($@ =~ /^tdbm store returned 1, errno \d+, key "c" at /, "an insert of an existing key dies: $@");
    is($h{c}, "", "and keeps the old value");
    $h{""} = "";
    ok(defined $h{""} && $h{""} eq "", "an empty key with an empty value");
    ok(exists $h{""} && !exists $h{zz}, "exists");
    is(tied(%h)->DELETE("zz"), -1, "DELETE of an absent key answers -1");
    is(tied(%h)->error, 0, "without touching the error status");
    is(join(",", sort keys %h), ",ab,c", "keys");
    is(tied(%h)->error, 2, "a finished iteration sets the error status");
    is(tied(%h)->clearerr, 0, "clearerr leaves no flag on a read-write tie");
    is(tied(%h)->error, 0, "and clears it");
    untie %h;
}

# The size limit: 1008 bytes of key and value fit an empty page, 1009 do not,
# and a refused pair leaves the page as it was.
{
    my $db = fresh;
    tie(my %h, 'Tinytie', $db, O_RDWR | O_CREAT, 0644) or die $!;
    $h{k} = "v" x 1007;
    is(length $h{k}, 1007, "key and value of 1008 bytes");
    $h{small} = "s";
    my $before = slurp("$db.pag");
    ok(!eval { $h{big} = "w" x 1006; 1 }, "1009 bytes are refused");
    is($@, "tdbm store returned -1, errno 22, key \"big\" at $0 line " . (__LINE__ - 1) . ".\n",
       "with the store message and EINVAL");
    is(slurp("$db.pag"), $before, "the page file is untouched");
    is($h{small}, "s", "the database is still readable");
    untie %h;
}

# Splits: page 0 splits on hash bit 0 and the directory gets its first block;
# every pair stays readable.
{
    my $db = fresh;
    tie(my %h, 'Tinytie', $db, O_RDWR | O_CREAT, 0644) or die $!;
    my $i = 0;
    $h{sprintf("key%04d", $i++)} = "x" x 40 while -s "$db.dir" == 0;
    is(-s "$db.dir", 4096, "the first split writes a directory block");
    is(unpack("C", slurp("$db.dir")), 1, "with bit 0 set");
    is(-s "$db.pag", 2048, "and page 1");
    my $pag = slurp("$db.pag");
    my ($odd, $even) = (0, 0);
    for my $k (keys %h) {
        my $page = index($pag, $k) >> 10;
        $page == (thash($k) & 1) ? $even++ : $odd++;
    }
    is($odd, 0, "each key lies on the page its hash bit 0 names");
    $h{"more$_"} = $_ for 1 .. 3000;
    is(scalar(keys %h), $i + 3000, "many splits later, every key is there once");
    is(join("", map { $h{"more$_"} == $_ ? "" : $_ } 1 .. 3000), "", "with its value");
    untie %h;
    tie(my %r, 'Tinytie', $db, O_RDONLY, 0) or die $!;
    is(system($^X, "-MFcntl", "-MTinytie", "-e",
              'tie my %h, "Tinytie", $ARGV[0], O_RDONLY, 0 or exit 2; exit($h{more1234} == 1234 ? 0 : 1)',
              $db), 0, "another process reads them");
    is(tied(%r)->clearerr, 1, "clearerr on a read-only tie leaves the read-only flag");
    ok(!eval { $r{new} = 1; 1 }, "a store into a read-only tie dies");
    ok($@ =~ /^No write permission to tdbm file at /, "saying so: $@");
    is($r{more7}, 7, "and the database stays readable");
}

# A directory and a page made by hand: the key \x61\xe9 hashes, with signed
# bytes, to ...1c8 in its low nine bits (unsigned bytes would give ...0c8).
{
    my $db = fresh;
    my $key = "\x61\xe9";
    is(sprintf("%x", thash($key)), "6117c8", "the hash of the format's example");
    my ($d, $bits, $hash) = (0, "\0" x 4096, 0x6117c8);
    for my $depth (0 .. 8) {
        vec($bits, $d, 1) = 1;
        $d = 2 * $d + (($hash >> $depth) & 1 ? 2 : 1);
    }
    spew("$db.dir", $bits);
    spew("$db.pag", ("\0" x (0x1c8 * 1024)) . page($key => "found"));
    tie(my %h, 'Tinytie', $db, O_RDONLY, 0) or die $!;
    is($h{$key}, "found", "the lookup walks the directory to page 0x1c8");
    is(join(",", keys %h), $key, "iteration finds it in file order");
    untie %h;
    spew("$db.pag", ("\0" x 1024) . pack("s<3", 2, 2000, 1000) . ("\0" x 1018));
    tie(%h, 'Tinytie', $db, O_RDONLY, 0) or die $!;
    is(scalar(keys %h), 0, "an insane page ends the iteration");
    is(tied(%h)->error, 2, "as an I/O error");
}

# Stores that cannot make room: two pairs too big to share a page, under
# keys whose hashes agree in their low ten bits, cannot be split apart in
# the ten passes a store may make.
{
    my %seen;
    my ($a, $b);
    for my $i (0 .. 5000) {
        my $low = thash("k$i") & 0x3ff;
        if (exists $seen{$low}) {
            ($a, $b) = ($seen{$low}, "k$i");
            last;
        }
        $seen{$low} = "k$i";
    }
    my $db = fresh;
    my $prog = <<'EOF';
use Fcntl; use Tinytie;
my ($db, $a, $b, $how) = @ARGV;
tie my %h, "Tinytie", $db, O_RDWR | O_CREAT, 0644 or die $!;
if ($how eq "new") {
    $h{$a} = "A" x 600;
    eval { $h{$b} = "B" x 600 };
} else {
    $h{$a} = "a" x 400;
    $h{$b} = "b" x 400;
    eval { $h{$a} = "c" x 700 };
}
print $@;
EOF
    my $run = sub {
        my $out = qx($^X -e '$prog' $db $a $b $_[0] 2>$dir/err);
        return ($out, slurp("$dir/err"));
    };
    my ($out, $err) = $run->("new");
    ok($out =~ /^tdbm store returned -1, errno \d+, key "$b" at /, "the store fails: $out");
    is($err, "tdbm: cannot insert after SPLTMAX attempts.\n", "with the engine's message");
    tie(my %h, 'Tinytie', $db, O_RDONLY, 0) or die $!;
    is($h{$a}, "A" x 600, "the pair stored before is kept");
    ok(!exists $h{$b}, "the refused one is absent");
    is(scalar(keys %h), 1, "and nothing else appeared");
    untie %h;

    $db = fresh;
    ($out, $err) = $run->("replace");
    ok($out =~ /^tdbm store returned -1/, "a replacing store that cannot make room fails");
    tie(%h, 'Tinytie', $db, O_RDONLY, 0) or die $!;
    is($h{$a}, "a" x 400, "and keeps the old value of its key");
    is($h{$b}, "b" x 400, "and the other pair");
}

# Failed opens: false with $!, and no file left behind.
{
    my $db = fresh;
    ok(!tie(my %h, 'Tinytie', $db, O_RDONLY, 0), "read-only on missing files fails");
    ok($!{ENOENT}, "with ENOENT");
    ok(!-e "$db.pag" && !-e "$db.dir", "and creates nothing");
    mkdir "$db.dir" or die $!;
    ok(!tie(%h, 'Tinytie', $db, O_RDWR | O_CREAT, 0644), "a directory that cannot be opened fails the tie");
    ok($!{EISDIR}, "with its error");
    ok(!-e "$db.pag", "and the page file it made is gone again");
    ok(!defined Tinytie->TIEHASH("", O_RDWR | O_CREAT, 0644), "an empty name gives undef");
}

# Usage and object checks.
{
    my @cases = (
        [sub { Tinytie::FETCH() }, "Usage: Tinytie::FETCH(db, key)"],
        [sub { Tinytie::STORE(1) }, "Usage: Tinytie::STORE(db, key, value, flags = DBM_REPLACE)"],
        [sub { Tinytie::TIEHASH(1, 2, 3) }, "Usage: Tinytie::TIEHASH(dbtype, filename, flags, mode)"],
        [sub { Tinytie::filter_store_key(1) }, "Usage: Tinytie::filter_store_key(db, code)"],
        [sub { Tinytie::FETCH(bless({}, 'Other'), 1) }, "Tinytie::FETCH: db is not of type Tinytie"],
        [sub { Tinytie::error("x") }, "Tinytie::error: db is not of type Tinytie"],
        [sub { Tinytie::DESTROY("x") }, "Tinytie::DESTROY: db is not a reference"],
    );
    for my $case (@cases) {
        eval { $case->[0]->() };
        (my $msg = $@) =~ s/ at .* line \d+\.\n\z//;
        is($msg, $case->[1], $case->[1]);
    }
}

done_testing();
