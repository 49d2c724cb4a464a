# The lib layer: directories go to the front of @INC with the sub-directories
# the -I switch adds, once each; "no lib" takes them out again.
use strict;
use warnings;
use Check;
use lib ();

my $t = $ENV{TMPDIR};
mkdir $_ or die "$_: $!" foreach "$t/one", "$t/one/5.12.3", "$t/one/5.12.3/x86_64-linux",
    "$t/one/x86_64-linux", "$t/two";
open(my $fh, '>', "$t/two/FromTwo.zm") or die $!;
print $fh "package FromTwo; sub hi { 'hi' } 1;\n";
close $fh;

my @orig = @INC;
is("@lib::ORIG_INC", "@orig", '@lib::ORIG_INC holds @INC as it was');
lib->import("$t/one", "$t/two");
my @want = map { "$t/$_" } qw(one/5.12.3/x86_64-linux one/5.12.3 one/x86_64-linux one two);
is("@INC", "@want @orig", 'each directory goes first, after its existing sub-directories');
my $with_I = `"$^X" -I"$t/one" -I"$t/two" -e 'print "\@INC"'`;
is(substr($with_I, 0, length "@want"), "@want", '... in the order the -I switch gives');
ok(eval { require FromTwo; FromTwo::hi() eq 'hi' }, 'a module there is found') or diag($@);

lib->import("$t/two", $orig[0]);
is("@INC", join(' ', "$t/two", $orig[0], grep { $_ ne "$t/two" && $_ ne $orig[0] } @want, @orig),
   'a directory given again moves to the front, with no duplicate');

lib->unimport("$t/one");
is("@INC", join(' ', "$t/two", @orig), 'no lib removes a directory and its sub-directories');
lib->unimport("$t/two", "$t/nowhere");
is("@INC", "@orig", '... and one it never added is no matter');

my @warned;
{
    local $SIG{__WARN__} = sub { push @warned, @_ };
    eval "use lib ''; 1";
    eval "use lib '$t/two/FromTwo.zm'; 1";
}
ok($warned[0] =~ /^Empty compile time value given to use lib at \(eval \d+\) line 1\.$/, 'an empty name warns')
    or diag(@warned);
ok($warned[1] =~ /^Parameter to use lib must be directory, not file at /, 'so does a file') or diag(@warned);
done_testing();
