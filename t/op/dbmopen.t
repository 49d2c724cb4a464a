# dbmopen ties a hash to the dbm class; dbmclose unties it.
use Check;
# The open flags of this platform.
my ($O_RDWR, $O_CREAT) = (2, 64);

package DazEVU_Rara;
our @calls;
our $refuse_writing = 0;
sub TIEHASH {
    my ($class, $file, $flags, $mode) = @_;
    push @calls, "$class $file $flags $mode";
    return undef if $refuse_writing && $flags != 0;
    bless { file => $file }, $class;
}
sub FETCH { "$_[0]{file}:$_[1]" }

package main;

my %h;
my $r = dbmopen(%h, 'base', 0644);
is(ref $r, 'DazEVU_Rara', 'dbmopen returns the constructor result');
is("@DazEVU_Rara::calls", 'DazEVU_Rara base ' . ($O_RDWR | $O_CREAT) . ' 420',
   'a mode asks for read-write with create');
is($h{k}, 'base:k', 'the hash is tied to the result');
ok(dbmclose(%h), 'dbmclose is true');
ok(!defined tied(%h), 'and unties the hash');

@DazEVU_Rara::calls = ();
$DazEVU_Rara::refuse_writing = 1;
$r = dbmopen(%h, 'ro', 0);
is(join(',', @DazEVU_Rara::calls), 'DazEVU_Rara ro ' . $O_RDWR . ' 0,DazEVU_Rara ro 0 0',
   'mode 0 asks for read-write alone, then falls back to read-only');
is($h{x}, 'ro:x', 'the read-only object ties the hash');

$DazEVU_Rara::refuse_writing = 0;
my @list = (1, dbmopen(my %g, 'l', 0), 3);
is(scalar(@list), 3, 'dbmopen leaves one value in a list');
is(ref $list[1], 'DazEVU_Rara', 'the object');

done_testing();
