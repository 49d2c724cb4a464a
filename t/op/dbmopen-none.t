# Without a dbm class to load, dbmopen dies.
use Check;

# The library's default class is out of reach.
my %h;
@INC = ();
ok(!eval { dbmopen(%h, 'file', 0644); 1 }, 'dbmopen dies');
is(index($@, 'No dbm on this machine at '), 0, 'for want of a dbm class');
ok(!defined tied(%h), 'the hash is not tied');

done_testing();
