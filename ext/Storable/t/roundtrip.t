# Values through freeze, nfreeze, dclone and files, and back.
use Check;
use Storable qw(store nstore retrieve freeze nfreeze thaw dclone lock_store lock_nstore
                lock_retrieve);

package Hooked;
our @calls;
sub STORABLE_freeze {
    my ($self, $cloning) = @_;
    push @calls, "freeze $cloning " . Storable::is_storing();
    return ("v=$self->{v}", $self->{list}, $self->{peer});
}
sub STORABLE_thaw {
    my ($self, $cloning, $frozen, $list, $peer) = @_;
    push @calls, "thaw $cloning " . Storable::is_retrieving();
    ($self->{v}) = $frozen =~ /^v=(.*)/;
    $self->{list} = $list;
    $self->{peer} = $peer;
}

package Attached;
our %registry;
sub STORABLE_freeze { return ($_[0]{id}) }
sub STORABLE_attach {
    my ($class, $cloning, $id) = @_;
    return $registry{$id} ||= bless { id => $id, attached => 1 }, $class;
}
sub STORABLE_thaw { die "not used" }

package Refuser;
sub STORABLE_freeze { return () }

package Nested;
# A hook that makes a copy of its own while the outer store runs.
sub STORABLE_freeze {
    my ($self) = @_;
    my $copy = Storable::dclone([1, 2]);
    return ("n" . scalar(@$copy));
}
sub STORABLE_thaw { $_[0]{n} = $_[2] }

package Hk;
our $got = 1;
sub STORABLE_thaw { my ($self, $c, $s, $r) = @_; $got = $$r }

package Dies;
sub STORABLE_freeze { die "freeze hook failed\n" }

package main;

sub hx { my $h = join "", @_; $h =~ s/\s//g; return pack("H*", $h) }

my @forms = (
    ['freeze', sub { thaw(freeze($_[0])) }],
    ['nfreeze', sub { thaw(nfreeze($_[0])) }],
    ['dclone', sub { dclone($_[0]) }],
);

my $data = {
    list => [1, -1, 127, 128, -129, 2**40, 0.25, -3.5e100, "text", "", undef, "\x{263a}"],
    hash => {a => {b => {c => [1, [2, [3]]]}}, "odd key\n" => 1, "" => "empty key"},
    big => "x" x 70000,
    nums => [18446744073709551615, -9223372036854775808],
};
for my $f (@forms) {
    my ($name, $through) = @$f;
    is_deeply($through->($data), $data, "$name: nested structure");

    my $shared = [1];
    my $two = $through->([$shared, $shared, \$shared->[0]]);
    ok($two->[0] == $two->[1] && \$two->[0][0] == $two->[2], "$name: shared values stay shared");

    my $cycle = {name => "c"};
    $cycle->{self} = $cycle;
    my $c = $through->($cycle);
    ok($c->{self} == $c && $c->{name} eq "c", "$name: circular reference");

    my $obj = $through->(bless {x => [bless(\(my $s = 5), "Inner")]}, "Outer");
    ok(ref($obj) eq "Outer" && ref($obj->{x}[0]) eq "Inner" && ${$obj->{x}[0]} == 5,
       "$name: blessed objects");
}

# Hooks: the frozen string, the references the hook returns, the cloning flag.
{
    @Hooked::calls = ();
    my $peer = [7];
    my $h = bless {v => "one", list => [1, 2], peer => $peer}, "Hooked";
    my $back = thaw(freeze([$h, $peer]));
    is($back->[0]{v}, "one", 'thaw hook gets the frozen string');
    is_deeply($back->[0]{list}, [1, 2], 'thaw hook gets the referenced values');
    ok($back->[0]{peer} == $back->[1], 'a referenced value is shared with the rest of the image');
    my $copy = dclone($h);
    is_deeply(\@Hooked::calls, ["freeze 0 1", "thaw 0 1", "freeze 4 1", "thaw 4 1"],
              'hooks run once each, with the cloning flag 4 in dclone');
    ok(!Storable::is_storing() && !Storable::is_retrieving(), 'idle outside an operation');

    my $once = thaw(freeze([$h, $h]));
    ok($once->[0] == $once->[1], 'a hooked object reached twice is one object');
}
{
    my $a = bless {id => 9}, "Attached";
    my $b = thaw(freeze([$a, $a]));
    ok($b->[0]{attached} && $b->[0] == $b->[1], 'STORABLE_attach gives the object for every place');
    ok(dclone($a) == $Attached::registry{9}, 'STORABLE_attach in dclone');
}
{
    my $r = thaw(freeze([bless({k => 1}, "Refuser"), bless([2], "Refuser")]));
    ok(ref($r->[0]) eq "Refuser" && $r->[0]{k} == 1 && $r->[1][0] == 2,
       'an empty freeze list stores the object as it is');
}
{
    no strict 'refs';
    *{"Late::STORABLE_freeze"} = sub { return $_[0]{second} ? () : ("s") };
    *{"Late::STORABLE_thaw"} = sub {};
    ok(!eval { freeze([bless({}, "Late"), bless({second => 1}, "Late")]); 1 }
       && $@ =~ /^Too late to ignore hooks for storing class "Late" at /, 'too late to refuse');
    is_deeply(thaw(freeze([5])), [5], 'the module works after that die');
}
{
    my $n = thaw(freeze([bless({}, "Nested"), [3]]));
    ok($n->[0]{n} eq "n2" && $n->[1][0] == 3, 'a store inside a hook runs in a context of its own');
}
{
    eval { freeze(bless {}, "Dies") };
    is($@, "freeze hook failed\n", 'a die in a hook passes through');
    is_deeply(thaw(freeze([1, {a => 2}])), [1, {a => 2}], 'the next store after a die works');
    ok(!Storable::is_storing(), 'the context is idle again after the die');
}

# Network order and the context's memory of it.
{
    nfreeze([]);
    is(Storable::last_op_in_netorder(), 1, 'netorder after nfreeze');
    thaw(freeze([]));
    is(Storable::last_op_in_netorder(), 0, 'native order after a native image');
    my $v = thaw(nfreeze([3, 2**33, -2**33, 1.5]));
    is_deeply($v, [3, 2**33, -2**33, 1.5], 'numbers travel as text in network order');
}

# Hash keys keep their UTF-8 state.
{
    chop(my $k = "\x{e9}\x{100}");
    my %h = ($k => 1, "\x{263a}" => 2, plain => 3);
    for my $t (thaw(freeze(\%h)), thaw(nfreeze(\%h)), dclone(\%h)) {
        ok(exists $t->{"\x{e9}"} && $t->{"\x{263a}"} == 2 && $t->{plain} == 3, 'UTF-8 keys');
    }
}

# Restricted hashes.
{
    my %h = (a => 1, b => 2);
    Internals::SvREADONLY(%h, 1);
    Internals::SvREADONLY($h{a}, 1);
    delete $h{b};
    my $t = thaw(freeze(\%h));
    ok(Internals::SvREADONLY(%$t), 'a restricted hash stays restricted');
    ok(Internals::SvREADONLY($t->{a}), 'a locked value stays locked');
    ok(!exists $t->{b} && eval { $t->{b} = 3; 1 }, 'an allowed key stays allowed');
    ok(!eval { $t->{c} = 1; 1 }, 'other keys stay disallowed');
}

# Files.
{
    my $file = "$ENV{TMPDIR}/image";
    my $v = {list => [1 .. 5], text => "t" x 300};
    ok(store($v, $file), 'store');
    is_deeply(retrieve($file), $v, 'retrieve');
    ok(nstore($v, $file), 'nstore');
    is_deeply(retrieve($file), $v, 'retrieve of a network-order file');
    is(Storable::last_op_in_netorder(), 1, 'the file was in network order');
    open(my $big, '>', $file) or die;
    print $big "x" x 10000;
    close $big;
    ok(lock_store($v, $file) && lock_nstore($v, $file), 'lock_store and lock_nstore');
    ok(-s $file < 1000, 'a locked store replaces the whole file');
    is_deeply(lock_retrieve($file), $v, 'lock_retrieve');
    open(my $fh, '<', $file) or die;
    binmode $fh;
    local $/;
    my $bytes = <$fh>;
    close $fh;
    is(substr($bytes, 0, 6), "zrbn\x05\x07", 'file magic and network header');
    open($fh, '>', $file) or die;
    print $fh "not an image at all";
    close $fh;
    ok(!eval { retrieve($file); 1 } && $@ =~ /^File is not a zorv storable at /, 'file magic is checked');
    open($fh, '>', $file) or die;
    print $fh "zrbn\x05\x07\x02\x00\x00\x00\x02\x08";
    close $fh;
    ok(!eval { retrieve($file); 1 } && $@ =~ /^Storable file \S+ is truncated or corrupt at /,
       'a truncated file');
    # Lengths in a file are trusted only as far as its bytes go.
    my $short = qr/^Storable file \S+ is truncated or corrupt at /;
    for my $case (["\x01\x7f\xff\xff\xff", $short],
                  # the array's next item starts at "a", a type code without a reader
                  ["\x02\x7f\xff\xff\xff\x05", qr/^Corrupted storable file \(binary v2\.7\) at /],
                  ["\x03\x00\x00\x00\x01\x05\x7f\xff\xff\xff", $short]) {
        open($fh, '>', $file) or die;
        binmode $fh;
        print $fh "zrbn\x05\x07", $case->[0], "abc";
        close $fh;
        ok(!eval { retrieve($file); 1 } && $@ =~ $case->[1], 'a file claiming more than it holds');
    }
    open($fh, '>', $file) or die;
    binmode $fh;
    print $fh "zrbn\x05\x07\x02\x7f\xff\xff\xff\x05\x05";
    close $fh;
    ok(!eval { retrieve($file); 1 } && $@ =~ $short, 'an array that ends before its count');
    my $large = {s => "L" x 200000, list => [map { "e$_" } 1 .. 5000], h => {map { ("k$_" => $_) } 1 .. 3000}};
    store($large, $file);
    is_deeply(retrieve($file), $large, 'a large file image');
}

# A UTF-8 upgraded image reads like its bytes.
{
    my $img = nfreeze(["caf\x{e9}"]);
    my $up = $img;
    utf8::upgrade($up);
    is_deeply(thaw($up), ["caf\x{e9}"], 'an upgraded image is read as its bytes');
    ok(!eval { Storable::mretrieve("\x{100}"); 1 }
       && $@ =~ /^Frozen string corrupt - contains characters outside 0-255 at /, 'wide characters');
    ok(!eval { Storable::mretrieve(undef); 1 } && $@ =~ /^Not a scalar string at /, 'undef image');
    ok(!eval { Storable::mstore(1); 1 } && $@ =~ /^Not a reference at /, 'not a reference');
    is_deeply(thaw(freeze([1])), [1], 'the next call works');
}

# Two string stores in a row share one buffer but not its bytes.
{
    my $long = freeze(["y" x 20000]);
    my $short = freeze([1]);
    is(length($short), 15 + 5 + 2, 'a short image after a long one holds only its own bytes');
}

# Values that cannot be stored.
{
    ok(!eval { freeze([\*STDOUT]); 1 } && $@ =~ /^Can't store GLOB items at /, 'a glob');
    ok(!eval { freeze([sub { 1 }]); 1 } && $@ =~ /^Can't store CODE items at /, 'a sub');
    local $Storable::forgive_me = 1;
    my @warnings;
    local $SIG{__WARN__} = sub { push @warnings, @_ };
    my $t = thaw(freeze([sub { 1 }]));
    ok(${$t->[0]} =~ /^You lost CODE\(0x[0-9a-f]+\)$/, 'a forgiven sub becomes a placeholder text');
    ok(@warnings == 1 && $warnings[0] =~ /^Can't store item CODE\(0x/, 'and warns');
}

# Code values come back only when the program asks.
{
    my $img = "\x05\x07\x04\x1a\x0a\x09{ 6 * 7 }";
    ok(!eval { thaw($img); 1 } && $@ =~ /^Can't eval, please set \$Storable::Eval to a true value/,
       'no code is compiled by default');
    local $Storable::Eval = 1;
    is(${thaw($img)}->(), 42, 'with $Storable::Eval the sub is compiled');
}
{
    my $img = "\x05\x07\x04\x1a\x0a\x09{ 6 * 7 }";
    my @seen;
    local $Storable::Eval = sub { push @seen, $_[0]; return sub { 7 } };
    is(${thaw($img)}->(), 7, '$Storable::Eval may be a sub');
    is_deeply(\@seen, ["sub { 6 * 7 }"], 'which gets the source');
}
{
    my $img = "\x05\x07\x04\x1a\x0a\x09{ 6 * 7 }";
    local $Storable::forgive_me = 1;
    is(${${thaw($img)}}, "sub { 6 * 7 }", 'forgiven code comes back as its source');
}

# Tied values travel as their tie objects.
package TiedHash;
sub TIEHASH { bless {d => {}}, shift }
sub FETCH { $_[0]{d}{$_[1]} }
sub STORE { $_[0]{d}{$_[1]} = $_[2] }
sub FIRSTKEY { my @k = sort keys %{$_[0]{d}}; $k[0] }
sub NEXTKEY { my @k = sort keys %{$_[0]{d}}; for my $i (0 .. $#k) { return $k[$i + 1] if $k[$i] eq $_[1] } undef }
package TiedScalar;
sub TIESCALAR { my $v = $_[1]; bless \$v, $_[0] }
sub FETCH { ${$_[0]} }
sub STORE { ${$_[0]} = $_[1] }
package TiedHooked;
our $frozen;
sub STORABLE_freeze { return ("th") }
sub STORABLE_thaw { $frozen = $_[2] }
package TiedAttached;
sub STORABLE_freeze { return ("ta") }
sub STORABLE_attach { return bless {}, $_[0] }
package main;
{
    tie my %h, 'TiedHash';
    $h{a} = 1;
    $h{b} = 2;
    my $c = thaw(freeze(\%h));
    ok(ref(tied %$c) eq 'TiedHash' && $c->{a} == 1 && $c->{b} == 2, 'a tied hash');
    tie my $s, 'TiedScalar', 5;
    my $d = dclone(\$s);
    ok(ref(tied $$d) eq 'TiedScalar' && $$d == 5, 'a tied scalar');
    my $e = dclone([\$h{a}]);
    is(${$e->[0]}, 1, 'an element of a tied hash');

    # A tied hash blessed into a class with hooks: the tie object follows the
    # hook record, also when the class attaches.
    tie my %t, 'TiedHash';
    $t{a} = 1;
    my $c2 = thaw(freeze([bless(\%t, 'TiedHooked'), 5]));
    ok(ref($c2->[0]) eq 'TiedHooked' && ref(tied %{$c2->[0]}) eq 'TiedHash'
       && $c2->[0]{a} == 1 && $TiedHooked::frozen eq 'th' && $c2->[1] == 5, 'a tied object with hooks');
    tie my %u, 'TiedHash';
    my $c3 = thaw(freeze([bless(\%u, 'TiedAttached'), 6]));
    ok(ref($c3->[0]) eq 'TiedAttached' && $c3->[1] == 6, 'a tied object that attaches');
}

# Images of the old major versions are read.
{
    is(${thaw(hx('01 00000000 0a03616263 58'))}, 'abc', 'a major 0 scalar');
    my $shared = thaw(hx('01 00000001 0200000002 69 00000002 04 00000003 0a0178 58 58',
                         '69 00000004 04 00000003 00 58 58'));
    ok(${$shared->[0]} eq 'x' && $shared->[0] == $shared->[1], 'a major 0 back-reference by old tag');
    my $h = thaw(hx('01 00000001 0300000002 56 6b 00000001 61 56 6b 00000001 62 58'));
    $h->{a} = 5;
    is($h->{b}, 5, "'V' values of an old hash are one value");
    is_deeply(thaw(hx('03 0200000001 0881 58 58')), [1], 'a major 1 image');
    is(ref(thaw(hx('03 0200000000 62 03 466f6f 58'))), 'Foo', 'a class trailer');
    ok(!eval { thaw(hx('03 0200000000 59')); 1 }, 'a bad class trailer fails');
    my $file = "$ENV{TMPDIR}/old";
    open(my $fh, '>', $file) or die;
    binmode $fh;
    print $fh "zorv-store", hx('01 00000000 0a03616263 58');
    close $fh;
    is(${retrieve($file)}, 'abc', 'an old file image');
}

# Overloaded objects keep their overloading.
package Ov;
use overload '""' => sub { "Ov:" . $_[0]{v} }, fallback => 1;
package main;
{
    my $img = nfreeze([bless {v => 3}, "Ov"]);
    ok($img =~ /^\x05\x07\x02\0\0\0\x01\x14/, 'a reference to an overloaded object');
    is("" . thaw($img)->[0], "Ov:3", 'its overloading works after thaw');
    is("" . dclone(bless {v => 4}, "Ov"), "Ov:4", 'a blessed root with overloading');
}

# Items the writer makes only in rarer shapes.
{
    is_deeply(thaw(hx('0507 19 00 00000001 0881 08 0a0161')), {a => 1}, 'a key stored as an item');
    is(${thaw(hx('0507 09 fffffffe'))}, -2, 'a network integer');
    my $w = thaw(hx('0507 0200000002 04 0200000000 1b 00 00000002'));
    ok($w->[0] == $w->[1], 'a weak reference to a shared array');
    my $u = thaw(hx('0507 0200000002 0e 04 13 82 02' . unpack("H*", "Hk") . '00 01 00000001'));
    ok(ref($u->[1]) eq 'Hk' && !defined $Hk::got, 'an undef listed by a hook record');
    ok(!eval { &Storable::mstore(); 1 } && $@ =~ /^Usage: Storable::mstore\(obj\) at /, 'usage');
    ok(!eval { &Storable::pstore(1); 1 } && $@ =~ /^Usage: Storable::pstore\(f, obj\) at /,
       'usage of pstore');
}

# Deep structures up to the nesting bound.
{
    my $deep = [];
    my $p = $deep;
    $p = $p->[0] = [] for 1 .. 3000;
    my $back = thaw(freeze($deep));
    my $depth = 0;
    for (my $q = $back; @$q; $q = $q->[0]) { $depth++ }
    is($depth, 3000, 'a deep structure round-trips');
}

is(Storable::BIN_MAJOR() . "." . Storable::BIN_MINOR() . "." . Storable::BIN_WRITE_MINOR(), "2.7.7",
   'the format constants');
Storable::init_perinterp();
is_deeply(thaw(freeze([1])), [1], 'a fresh context works');

# Both sides take 8000 levels and refuse more; a blessed value is two of them,
# so whatever the writer takes the reader takes back.
{
    require Scalar::Util;
    my $nest = sub {
        my ($n, $wrap) = @_;
        my $v = 'end';
        $v = $wrap->($v) for 1 .. $n;
        return $v;
    };
    my $depth = sub {
        my ($v) = @_;
        my $d = 0;
        $v = Scalar::Util::reftype($v) eq 'ARRAY' ? $v->[0] : $$v, $d++ while ref $v;
        return "$d $v";
    };
    my @kinds = (
        ['arrays', sub { [$_[0]] }, 4000],
        ['scalar references', sub { my $c = $_[0]; \$c }, 8000],
        ['objects', sub { bless [$_[0]], 'Deep' }, 2666],
        ['blessed scalars', sub { my $c = $_[0]; bless \$c, 'Deep' }, 4000],
    );
    for my $k (@kinds) {
        my ($name, $wrap, $most) = @$k;
        for my $op (['freeze', sub { thaw(freeze($_[0])) }], ['nfreeze', sub { thaw(nfreeze($_[0])) }],
                    ['dclone', sub { dclone($_[0]) }]) {
            my ($how, $through) = @$op;
            my $deep = $nest->($most, $wrap);
            my $back = eval { $through->($deep) };
            is(defined $back ? $depth->($back) : "died: $@", $depth->($deep),
               "$how: $most nested $name");
            ok(!eval { $through->($nest->($most + 1, $wrap)); 1 }
               && $@ =~ /^Structure nested too deeply to store \(more than 8000 levels\) at /,
               "$how: one more is refused") or diag("got: $@");
        }
    }
    my $image = pack('H*', '0507' . ('04' x 7999) . '0881');
    is($depth->(thaw($image)), '8000 1', 'an image of 8000 levels is read');
    ok(!eval { thaw(pack('H*', '0507' . ('04' x 8000) . '0881')); 1 }
       && $@ =~ /^Storable image nested too deeply \(more than 8000 levels\) at /,
       'one of 8001 is refused');
    is_deeply(thaw(freeze([1, [2]])), [1, [2]], 'the module works after the refusals');
}

done_testing();
