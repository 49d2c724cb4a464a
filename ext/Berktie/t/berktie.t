# Berktie: hash, btree and record-number databases, the direct calls with
# their R_ flags and mapped statuses, duplicate keys and the cursor, the
# callbacks into program code, the open-parameter objects and the constants.
use Check;
use Fcntl;
use Berktie;

my $dir = $ENV{TMPDIR};
my $n = 0;
sub fresh { "$dir/b" . ++$n }

is($Berktie::db_version, "5.3", "the library's release");
ok($Berktie::db_ver =~ /^5\.003\d{3}\z/, "and its full number: $Berktie::db_ver");

# A hash database, read back by the library's own dump tool.
{
    my $file = fresh;
    my $db = tie(my %h, 'Berktie', $file, O_RDWR | O_CREAT, 0644, $DB_HASH) or die $!;
    $h{alpha} = "one";
    $h{beta} = "";
    is($h{beta}, "", "an empty value is the empty string");
    ok(defined $h{beta}, "not undef");
    ok(!defined $h{gamma}, "an absent key is undef");
    is($db->put("alpha", "x", R_NOOVERWRITE), 1, "put without overwrite of an existing key: 1");
    my $v;
    is($db->get("nope", $v), 1, "get of a missing key: 1");
    is($db->del("nope"), 1, "del of a missing key: 1");
    is($db->get("alpha", $v), 0, "get: 0");
    is($v, "one", "and the value");
    is($db->sync, 0, "sync");
    ok($db->fd > 2, "fd gives the file's descriptor");
    undef $db;
    untie %h;
  SKIP: {
        my $dump = `db5.3_dump -p $file 2>/dev/null`;
        if ($? != 0 && !length $dump) {
            ok(1, "skip: no db5.3_dump") for 1 .. 2;
            last SKIP;
        }
        ok($dump =~ /^type=hash$/m, "db5.3_dump reads a hash database");
        my %pairs = $dump =~ /^HEADER=END\n(.*)^DATA=END$/ms ? split(/\n/, $1) : ();
        is(join(",", map { my $k = substr($_, 1); "$k=" . substr($pairs{$_}, 1) } sort keys %pairs),
           "alpha=one,beta=", "with the pairs stored");
    }
    ok(!tie(my %b, 'Berktie', $file, O_RDWR, 0644, $DB_BTREE), "opened as a btree it fails");
    ok(length $Berktie::Error, "the library's message is kept: $Berktie::Error");
}

# A btree with a comparison sub, and one with duplicate keys.
{
    $DB_BTREE->{compare} = sub { $_[1] cmp $_[0] };
    tie(my %h, 'Berktie', undef, O_RDWR | O_CREAT, 0644, $DB_BTREE) or die $!;
    $h{$_} = 1 for qw(b d a c);
    is(join("", keys %h), "dcba", "the compare sub orders the keys");
    is(tied(%h)->fd, -1, "an in-memory database has no descriptor");
    untie %h;
    $DB_BTREE->{compare} = undef;
    tie(%h, 'Berktie', undef, O_RDWR | O_CREAT, 0644, $DB_BTREE) or die $!;
    $h{$_} = 1 for qw(b d a c);
    is(join("", keys %h), "abcd", "a compare set to undef installs none");
    untie %h;

    my $calls = 0;
    $DB_BTREE->{compare} = sub { $_[0] cmp $_[1] };
    $DB_BTREE->{prefix} = sub { $calls++; 1 };
    tie(%h, 'Berktie', undef, O_RDWR | O_CREAT, 0644, $DB_BTREE) or die $!;
    $h{sprintf "k%05d", $_} = "x" x 100 for 1 .. 500;
    ok($calls > 0, "the prefix sub is called when pages split");
    untie %h;
    delete $DB_BTREE->{$_} for qw(prefix compare);
    $DB_BTREE->{prefix} = sub { 1 };
    $! = 0;
    ok(!tie(%h, 'Berktie', undef, O_RDWR | O_CREAT, 0644, $DB_BTREE), "a prefix sub without a compare sub");
    ok($!{EINVAL}, "fails the tie with \$! set");
    ok($Berktie::Error =~ /prefix/, "and the library's message: $Berktie::Error");
    delete $DB_BTREE->{prefix};

    $DB_BTREE->{flags} = R_DUP;
    my $file = fresh;
    my $db = tie(%h, 'Berktie', $file, O_RDWR | O_CREAT, 0644, $DB_BTREE) or die "$! $Berktie::Error";
    delete $DB_BTREE->{flags};
    $h{k} = $_ for 1 .. 3;
    $h{j} = "j";
    $h{m} = "m";
    is(join(",", $db->get_dup("k")), "1,2,3", "duplicate keys keep every value");
    is(scalar($db->get_dup("k")), 3, "and count");
    my ($k, $v) = ("k", "");
    is($db->seq($k, $v, R_CURSOR), 0, "seq with R_CURSOR");
    is("$k=$v", "k=1", "finds the first pair of the key");
    $db->seq($k, $v, R_NEXT);
    is("$k=$v", "k=2", "R_NEXT moves to the next duplicate");
    ($k, $v) = ("ka", "");
    $db->seq($k, $v, R_CURSOR);
    is("$k=$v", "m=m", "R_CURSOR gives the smallest key not below the one given");
    $db->seq($k, $v, R_PREV);
    is("$k=$v", "k=3", "R_PREV goes back");
    $db->seq($k, $v, R_LAST);
    is("$k=$v", "m=m", "R_LAST");
    $db->seq($k, $v, R_FIRST);
    is("$k=$v", "j=j", "R_FIRST");
    is($db->seq($k, $v, R_PREV), 1, "before the first: 1");
    is($db->find_dup("k", 2), 0, "find_dup");
    is($db->del_dup("k", 2), 0, "del_dup");
    is(join(",", $db->get_dup("k")), "1,3", "removes just that pair");
    ($k, $v) = ("k", "");
    $db->seq($k, $v, R_CURSOR);
    is($db->put("k", "one", R_CURSOR), 0, "put with R_CURSOR replaces the pair at the cursor");
    is($db->put("new", "n", R_SETCURSOR), 0, "put with R_SETCURSOR");
    $db->seq($k, $v, R_PREV);
    is("$k=$v", "m=m", "leaves the cursor on the new pair");
    is($db->del("k", R_CURSOR), 0, "del with R_CURSOR deletes at the cursor");
    ok(!exists $h{m} && exists $h{k}, "not the key given");
    my @first = (scalar $db->FIRSTKEY);
    $db->length;
    ok(!defined $db->NEXTKEY($first[0]), "length moves the cursor to the last record");
    undef $db;
    untie %h;
    my $dump = `db5.3_dump -p $file 2>/dev/null`;
    ok(!length($dump) || $dump =~ /^type=btree$/m && $dump =~ /^duplicates=1$/m,
       "db5.3_dump reads the btree with its duplicates");
}

# Record-number databases: arrays.
{
    my $file = fresh;
    my $db = tie(my @a, 'Berktie', $file, O_RDWR | O_CREAT, 0644, $DB_RECNO) or die $!;
    is(scalar(@a), 0, "a new array is empty");
    ok(!defined pop @a, "pop on an empty array gives undef");
    unshift @a, "x";
    is("@a", "x", "unshift onto an empty array stores the value");
    pop @a;
    push @a, "x", "y";
    is("@a", "x y", "push of two values creates records 1 and 2");
    unshift @a, "a", "b";
    is("@a", "a b x y", "unshift puts them in order at the front");
    is($db->length, 4, "length");
    my $v;
    $db->get(-1, $v);
    is($v, "y", "index -1 is the last record");
    $db->get(-4, $v);
    is($v, "a", "index -4 is the first");
    ok(!eval { $db->get(-5, $v); 1 }, "index -5 dies");
    ok($@ =~ /^Modification of non-creatable array value attempted, subscript -5 at /, "saying so: $@");
    is(pop(@a) . shift(@a), "ya", "pop and shift");
    is("@a", "b x", "leave the rest");
    my $k = 0;
    is($db->put($k, "after", R_IAFTER), 0, "put with R_IAFTER");
    is($k, 1, "writes the new index into the key");
    is("@a", "b after x", "and inserts after the given record");
    my @gone = splice(@a, 1, 1, "p", "q");
    is("@gone | @a", "after | b p q x", "splice removes and inserts");
    is(scalar splice(@a, -2), "x", "splice from a negative offset");
    $a[5] = "far";
    is(scalar(@a), 6, "a store past the end extends the array");
    ok(!defined $a[4], "with records between that were never stored");
    $#a = 1;
    is("@a", "b p", "the size can be cut");
    $db->filter_store_value(sub { $_ = uc $_ });
    push @a, "z";
    $db->filter_store_value(undef);
    is($a[2], "Z", "push runs the store-value filter");
    undef $db;
    untie @a;
    open(my $fh, '<', $file) or die $!;
    is(join("", <$fh>), "b\np\nZ\n", "the records are written to the text file");
    close $fh;
    tie(@a, 'Berktie', $file, O_RDWR, 0644, $DB_RECNO) or die $!;
    is("@a", "b p Z", "and read back from it");
    @a = ();
    is(scalar(@a), 0, "cleared");
    untie @a;

    $DB_RECNO->{bval} = ":";
    tie(@a, 'Berktie', undef, O_RDWR | O_CREAT, 0644, $DB_RECNO) or die $!;
    push @a, 1;
    is(scalar(@a), 1, "a RECNOINFO with bval opens");
    untie @a;
    delete $DB_RECNO->{bval};
}

# The hash callback.
{
    my $calls = 0;
    $DB_HASH->{hash} = sub { $calls++; 2**32 + length $_[0] };
    my $file = fresh;
    tie(my %h, 'Berktie', $file, O_RDWR | O_CREAT, 0644, $DB_HASH) or die $!;
    $h{"k$_"} = $_ for 1 .. 50;
    ok($calls >= 50, "the hash sub is called for every key");
    is($h{k42}, 42, "and the keys are found by it");
    untie %h;
    delete $DB_HASH->{hash};
}

# Open-parameter objects and open flags.
{
    my @bad = (
        [sub { tie my %h, 'Berktie', undef, O_RDWR, 0644, "str" }, "type parameter is not a reference"],
        [sub { tie my %h, 'Berktie', undef, O_RDWR, 0644, bless({}, 'Other') },
         "internal error"],
        [sub { tie my %h, 'Berktie', undef, O_RDWR, 0644, bless({ GOT => {} }, 'Other') },
         "type is not of type Berktie::HASHINFO, Berktie::BTREEINFO or Berktie::RECNOINFO"],
        [sub { tie my @a, 'Berktie', undef, O_RDWR, 0644, $DB_HASH },
         "Berktie can only tie an associative array to a DB_HASH database"],
        [sub { tie my @a, 'Berktie', undef, O_RDWR, 0644, $DB_BTREE },
         "Berktie can only tie an associative array to a DB_BTREE database"],
        [sub { tie my %h, 'Berktie', undef, O_RDWR, 0644, $DB_RECNO },
         "Berktie can only tie an array to a DB_RECNO database"],
        [sub { $DB_HASH->{nothing} = 1 }, "Berktie::HASHINFO::STORE - Unknown element 'nothing'"],
    );
    for my $case (@bad) {
        eval { $case->[0]->() };
        (my $msg = $@) =~ s/ at \S+ line \d+\.\n\z//;
        is($msg, $case->[1], $case->[1]);
    }
    my $file = fresh;
    ok(!tie(my %h, 'Berktie', $file, O_RDWR, 0644, $DB_HASH), "no O_CREAT: a missing file is not made");
    ok(!-e $file, "and none is left");
    ok(tie(%h, 'Berktie', $file, O_RDWR | O_CREAT, 0644, $DB_HASH), "O_CREAT makes it");
    $h{a} = 1;
    untie %h;
    ok(tie(%h, 'Berktie', $file, O_RDWR | O_TRUNC, 0644, $DB_HASH), "O_TRUNC");
    is(scalar(keys %h), 0, "empties it");
    untie %h;
    ok(tie(%h, 'Berktie', $file, O_RDONLY, 0644, $DB_HASH), "O_RDONLY");
    ok(tied(%h)->STORE("a", 1) != 0, "gives a read-only database");
    untie %h;
    $DB_RECNO->{bfname} = $dir;
    ok(!tie(my @a, 'Berktie', "$dir/records", O_RDWR, 0644, $DB_RECNO), "an array whose database cannot be opened");
    ok($!{EISDIR}, "fails with \$! set");
    ok(!-e "$dir/records", "and leaves no record file behind");
    delete $DB_RECNO->{bfname};
    ok(tie(%h, 'Berktie'), "no file name: a database in memory");
    $h{m} = 1;
    is($h{m}, 1, "that works");
    untie %h;
}

# Under taint checks what comes out of the database is tainted.
is(qx($^X -T -MFcntl -MBerktie -e 'tie my %h, "Berktie"; \$h{0} = "0"; my \$v = \$h{0}; my (\$k) = keys %h;
      sub t { eval { kill 0, \$_[0]; 1 } ? "clean" : "tainted" } my \$x = t(\$v); my \$y = t(\$k);
      my \$z = t("0"); print "\$x,\$y,\$z"'),
   "tainted,tainted,clean", "fetched values and keys are tainted under -T");

# Constants.
{
    my @c = Berktie::constant("R_CURSOR");
    ok(@c == 2 && !defined $c[0] && $c[1] == R_CURSOR, "constant gives (undef, value)");
    is(scalar(Berktie::constant("R_SNAPSHOT")), "Your vendor has not defined Berktie macro R_SNAPSHOT, used",
       "a known name without a value");
    is(scalar(Berktie::constant("R_CURSORS")), "R_CURSORS is not a valid Berktie macro", "an unknown name");
    is(R_IAFTER . "," . R_IBEFORE . "," . R_NOOVERWRITE . "," . R_SETCURSOR . "," . R_FIXEDLEN,
       "1,3,20,-100,32768", "the flags that do not differ between library releases");
    ok(!eval { my $x = R_NOKEY; 1 } && $@ =~ /^Your vendor has not defined Berktie macro R_NOKEY, used at /,
       "a name without a value dies when used");
}

done_testing();
