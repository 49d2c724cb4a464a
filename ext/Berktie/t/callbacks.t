# The callbacks into program code refusing to re-enter their own database,
# a callback that dies, and what an aborted tie still does. Each case runs in
# a process of its own: an aborted tie is freed without closing its library
# handle, which a leak check would report.
use Check;

$ENV{ASAN_OPTIONS} = "detect_leaks=0";

sub run {
    my $prog = shift;
    my $out = qx($^X -MFcntl -MBerktie -e '$prog' 2>&1);
    return $out;
}

is(run('my %h; $DB_BTREE->{compare} = sub { my $x = $h{q}; $_[0] cmp $_[1] };
        tie %h, "Berktie", undef, O_RDWR|O_CREAT, 0644, $DB_BTREE or die;
        eval { $h{$_} = 1 for qw(a b c) }; print $@; print join(",", keys %h), "\n"'),
   "Berktie btree_compare: recursion detected\na\n",
   "a compare sub reading its own tree dies, without a line number; the tie still lists its keys");

is(run('my %h; $DB_HASH->{hash} = sub { my $x = $h{q}; 7 };
        tie %h, "Berktie", undef, O_RDWR|O_CREAT, 0644, $DB_HASH or die;
        eval { $h{a} = 1 }; print $@'),
   "Berktie hash callback: recursion detected\n", "a hash sub reading its own hash dies");

is(run('my ($die, %h) = (0);
        $DB_BTREE->{compare} = sub { die "no\n" if $die; $_[0] cmp $_[1] };
        tie %h, "Berktie", undef, O_RDWR|O_CREAT, 0644, $DB_BTREE or die;
        $h{$_} = 1 for qw(a b c); $die = 1; eval { $h{d} = 1 }; print $@; $die = 0;
        $h{e} = 1; print join(",", keys %h), "\n"'),
   "no\na,b,c,e\n", "a compare sub that dies passes its exception, and the next call runs it again");

is(run('my (%a, %b);
        $DB_BTREE->{compare} = sub { my $x = $b{z}; $_[0] cmp $_[1] };
        tie %a, "Berktie", undef, O_RDWR|O_CREAT, 0644, $DB_BTREE or die;
        $DB_BTREE->{compare} = sub { $_[1] cmp $_[0] };
        tie %b, "Berktie", undef, O_RDWR|O_CREAT, 0644, $DB_BTREE or die;
        $b{$_} = 1 for qw(x y z); $a{$_} = 1 for qw(m n o);
        print join(",", keys %a), " ", join(",", keys %b), "\n"'),
   "m,n,o z,y,x\n", "a callback may use another tie, whose own callback then runs");

done_testing();
