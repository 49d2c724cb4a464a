# Unixtie's own points: insert semantics, the status methods, and a STORE
# that fails.
use Check;
use Fcntl;
use Unixtie qw(DBM_INSERT DBM_REPLACE);

my $dir = $ENV{TMPDIR};

tie(my %h, 'Unixtie', "$dir/db", O_RDWR | O_CREAT, 0644) or die $!;
my $db = tied %h;
$h{a} = 1;
ok(!eval { $db->STORE("a", 2, DBM_INSERT); 1 }, "an insert of an existing key dies");
ok($@ =~ /^ndbm store returned 1, errno \d+, key "a" at /, "with the store message: $@");
is($h{a}, 1, "and keeps the old value");
is($db->STORE("a", 3, DBM_REPLACE), 0, "a replacing store answers 0");
is($h{a}, 3, "and replaces");
ok($db->error, "error reports the failed insert");
my @r = $db->clearerr;
is(scalar(@r), 0, "clearerr returns nothing");
is($db->error, 0, "and error is 0 again");
is($db->DELETE("none"), -1, "DELETE of a missing key answers the library's -1");
$h{""} = "";
ok(defined $h{""} && $h{""} eq "", "an empty key and value");
undef $db;
untie %h;

done_testing();
