# dbmopen and dbmclose through the default DBM class.
use Check;

my $dir = $ENV{TMPDIR};

ok(dbmopen(my %h, "$dir/db", 0644), "dbmopen creates a database");
is(ref tied %h, "DazEVU_Rara", "tied to the default class");
is("@DazEVU_Rara::ISA", "Unixtie", "which stands on the ndbm library here");
$h{a} = 1;
$h{b} = 2;
ok(dbmclose(%h), "dbmclose");
ok(!tied %h, "unties");
ok(dbmopen(%h, "$dir/db", 0), "mode 0 opens an existing database without creating");
is(join(",", map { "$_=$h{$_}" } sort keys %h), "a=1,b=2", "with what was stored");
$h{c} = 3;
is($h{c}, 3, "read-write");
dbmclose(%h);
ok(!dbmopen(%h, "$dir/none", 0), "mode 0 does not create a missing one");
ok($!{ENOENT}, "and \$! says why");
ok(!glob("$dir/none*"), "nor leaves a file");

my $out = qx($^X -e '\@DazEVU_Rara::ISA = ("Tinytie"); dbmopen(my %h, "$dir/tiny", 0644) or die; \$h{x} = 1; print "\@DazEVU_Rara::ISA"');
is($out, "Tinytie", "a class set in \@DazEVU_Rara::ISA beforehand is used instead");
ok(-e "$dir/tiny.pag" && -s "$dir/tiny.pag" == 1024, "and writes its own files");

done_testing();
