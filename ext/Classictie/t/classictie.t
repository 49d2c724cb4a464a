# Classictie: one database per process, the files it creates itself, and
# NEXTKEY's filtered key.
use Check;
use Fcntl;
use Classictie;

my $dir = $ENV{TMPDIR};

{
    ok(tie(my %a, 'Classictie', "$dir/one", O_RDWR | O_CREAT, 0640), "a first tie");
    ok(!eval { tie(my %b, 'Classictie', "$dir/two", O_RDWR | O_CREAT, 0640); 1 }, "a second at once dies");
    ok($@ =~ /^Old dbm can only open one database at /, "saying so: $@");
    ok(!-e "$dir/two.dir", "before it makes any file");
    $a{x} = 1;
    untie %a;
    ok(tie(my %c, 'Classictie', "$dir/two", O_RDWR | O_CREAT, 0640), "once the first is gone, another tie works");
    untie %c;
}

{
    my $name = "$dir/new";
    tie(my %h, 'Classictie', $name, O_RDWR | O_CREAT, 0600) or die;
    is(sprintf("%o", (stat "$name.dir")[2] & 0777), "600", "the .dir file is made with the mode given");
    ok(-e "$name.pag", "and the .pag file");
    untie %h;

    ok(!eval { tie(my %g, 'Classictie', "$dir/absent", O_RDWR, 0644); 1 }, "a missing database without O_CREAT");
    ok($@ =~ m{^CLASSICTIE: Can't open \Q$dir\E/absent at }, "dies: $@");
    ok(!eval { tie(my %g, 'Classictie', "$dir/neg", O_RDWR | O_CREAT, -1); 1 }, "a negative mode");
    ok($@ =~ m{^Classictie: Can't create \Q$dir\E/neg at }, "dies: $@");
    ok(tie(my %g, 'Classictie', "$dir/neg", O_RDWR | O_CREAT, 0644), "and a later tie can still be made");
    untie %g;
}

# NEXTKEY hands the system the key after the store-key filter.
{
    tie(my %h, 'Classictie', "$dir/filtered", O_RDWR | O_CREAT, 0644) or die;
    $h{uc $_} = 1 for qw(a b c d e);
    my $db = tied %h;
    $db->filter_store_key(sub { $_ = uc $_ });
    # The end of the iteration runs it too, with undef.
    $db->filter_fetch_key(sub { $_ = lc $_ if defined $_ });
    is(join(",", sort keys %h), "a,b,c,d,e", "iteration walks every key through the filters");
    undef $db;
    untie %h;
}

done_testing();
