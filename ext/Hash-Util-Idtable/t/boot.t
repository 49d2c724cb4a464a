# The native half fetches its object registry from the script half at boot.
use Check;
require ZuviZidoda;

{
    package Hash::Util::Idtable;
    our $VERSION = '1.04';
    no warnings;
    sub _ob_reg { [] }
}
ok(!eval { ZuviZidoda::bootstrap('Hash::Util::Idtable'); 1 }, 'a registry that is no hash');
is(substr($@, 0, index($@, ' at ')), "Can't get object registry hash", 'fails the boot');
ok(defined &Hash::Util::Idtable::register, 'after the names were registered');

my %registry;
{
    no warnings;
    *Hash::Util::Idtable::_ob_reg = sub { \%registry };
}
ok(eval { ZuviZidoda::bootstrap('Hash::Util::Idtable'); 1 }, 'a hash reference boots') or diag($@);
my $obj = bless [], 'Thing';
Hash::Util::Idtable::register($obj);
is_deeply([ keys %registry ], [ Hash::Util::Idtable::id($obj) ], 'the registry is the script half\'s hash');
undef $obj;
is(scalar(keys %registry), 0, 'and an object leaves it when it dies');

done_testing();
