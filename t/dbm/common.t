# What the DBM modules share: the hash operations, persistence across untie
# and into another process (also when untie meets a live reference), read-only
# opens, failed opens, and the usage and object messages of their native subs.
use Check;
use Fcntl;
use Tinytie;
use Unixtie;
use Classictie;
use Berktie;

my $dir = $ENV{TMPDIR};
my $n = 0;

sub tie_db {
    my ($class, $h, $file, $flags) = @_;
    return $class eq 'Berktie'
        ? tie(%$h, $class, $file, $flags, 0644, $DB_HASH)
        : tie(%$h, $class, $file, $flags, 0644);
}

# The program another process runs: it reads the file back and prints what
# it finds, or writes it, untying while it still holds the object.
my $reader = 'my ($c, $f) = @ARGV; tie my %h, $c, $f, O_RDONLY, 0, ($c eq "Berktie" ? $DB_HASH : ())
    or die "tie: $!"; print join(",", map { "$_=$h{$_}" } sort keys %h)';
my $writer = 'use warnings; my ($c, $f) = @ARGV; my $o = tie my %h, $c, $f, O_RDWR|O_CREAT, 0644,
    ($c eq "Berktie" ? $DB_HASH : ()) or die "tie: $!"; $h{$_} = "v$_" for 1 .. 3;
    local $SIG{__WARN__} = sub { print STDOUT $_[0] }; untie %h';
sub other {
    my ($prog, $class, $file) = @_;
    my $out = qx($^X -MFcntl -MBerktie -M$class -e '$prog' $class $file);
    $out =~ s/ at -e line \d+\.\n//;
    return $out;
}

for my $class (qw(Tinytie Unixtie Classictie Berktie)) {
    my $file = "$dir/c" . ++$n;
    my %h;
    ok(tie_db($class, \%h, $file, O_RDWR | O_CREAT), "$class: tie");
    $h{"k$_"} = "v$_" for 1 .. 500;
    $h{k7} = "seven";
    is($h{k7}, "seven", "$class: store and fetch");
    ok(exists $h{k1} && !exists $h{none}, "$class: exists") unless $class =~ /^(Unixtie|Classictie)$/;
    delete $h{k2};
    ok(!defined $h{k2}, "$class: delete");
    my %copy;
    while (my ($k, $v) = each %h) { $copy{$k} = $v }
    is(scalar(keys %copy), 499, "$class: each walks every pair once");
    is($copy{k500}, "v500", "$class: with its value");
    %h = (a => 1, b => 2);
    is(join(",", sort keys %h), "a,b", "$class: list assignment clears the hash first");
    untie %h;
    is(other($reader, $class, $file), "a=1,b=2", "$class: another process reads it");

    my $file2 = "$dir/c" . ++$n;
    is(other($writer, $class, $file2), "untie attempted while 1 inner references still exist",
       "$class: untie with a live reference warns");
    is(other($reader, $class, $file2), "1=v1,2=v2,3=v3", "$class: and what was stored reaches the file");

    # The old dbm interface has no read-only opens.
    next if $class eq 'Classictie';
    ok(tie_db($class, \%h, $file, O_RDONLY), "$class: a read-only tie");
    is($h{a}, 1, "$class: reads");
    if ($class eq 'Berktie') {
        ok(tied(%h)->STORE("c", 3) != 0, "$class: a store answers a non-zero status");
    } else {
        my $kind = { Tinytie => "tdbm", Unixtie => "ndbm", Classictie => "odbm" }->{$class};
        ok(!eval { $h{c} = 3; 1 }, "$class: a store dies");
        ok($@ =~ /^No write permission to $kind file at /, "$class: no write permission: $@");
    }
    is(join(",", sort keys %h), "a,b", "$class: and the database is unchanged");
    untie %h;

    my $missing = "$dir/missing" . ++$n;
    ok(!tie_db($class, \%h, $missing, O_RDONLY), "$class: a missing database cannot be opened read-only");
    ok($!{ENOENT}, "$class: \$! says why");
    my @left = glob("$missing*");
    is("@left", "", "$class: nothing is left behind");
}

# The usage and object messages.
{
    my @cases;
    for my $class (qw(Tinytie Unixtie Classictie Berktie)) {
        no strict 'refs';
        push @cases,
            [sub { &{"${class}::FETCH"}() }, qr/^Usage: ${class}::FETCH\(db, key(, flags=0)?\)/],
            [sub { &{"${class}::filter_fetch_value"}(1) }, qr/^Usage: ${class}::filter_fetch_value\(db, code\)/],
            [sub { &{"${class}::NEXTKEY"}(bless([], 'Other'), 1) }, qr/^${class}::NEXTKEY: db is not of type $class at /],
            [sub { &{"${class}::FIRSTKEY"}(\1) }, qr/^${class}::FIRSTKEY: db is not of type $class at /],
            [sub { &{"${class}::DESTROY"}(1) }, qr/^${class}::DESTROY: db is not a reference at /];
    }
    push @cases,
        [sub { Tinytie::STORE(1, 2) }, qr/^Usage: Tinytie::STORE\(db, key, value, flags = DBM_REPLACE\)/],
        [sub { Unixtie::clearerr() }, qr/^Usage: Unixtie::clearerr\(db\)/],
        [sub { Classictie::TIEHASH(1) }, qr/^Usage: Classictie::TIEHASH\(dbtype, filename, flags, mode\)/],
        [sub { Berktie::DoTie_(1) },
         qr/^Usage: Berktie::DoTie_\(isHASH, dbtype, name=undef, flags=O_CREAT\|O_RDWR, mode=0666, type=DB_HASH\)/],
        [sub { Berktie::seq(1, 2, 3) }, qr/^Usage: Berktie::seq\(db, key, value, flags\)/];
    for my $case (@cases) {
        eval { $case->[0]->() };
        ok($@ =~ $case->[1], "message: $@");
    }
}

# A derived class passes the object check.
{
    @My::Tiny::ISA = ('Tinytie');
    ok(tie(my %h, 'My::Tiny', "$dir/derived", O_RDWR | O_CREAT, 0644), "a class derived from Tinytie");
    $h{x} = 1;
    is($h{x}, 1, "works through the inherited methods");
}

done_testing();
