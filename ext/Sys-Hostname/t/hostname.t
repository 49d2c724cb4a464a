# Sys::Hostname: the name the system reports, and the usage of ghname.
use Check;
use Sys::Hostname;

chomp(my $node = `uname -n`);
is(Sys::Hostname::ghname(), $node, "ghname is the node name");
is(hostname(), $node, "hostname is exported and gives it");
is(hostname(), $node, "and gives it again from what it kept");
my @list = Sys::Hostname::ghname();
is(scalar @list, 1, "ghname gives one value");
eval { Sys::Hostname::ghname(1) };
ok($@ =~ /^Usage: Sys::Hostname::ghname\(\) at /, "ghname takes no argument")
    or diag($@);
done_testing();
