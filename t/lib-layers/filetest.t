# The filetest layer: 'access' sets the hint under which -r -w -x ask
# access(2); anything else is refused.
use strict;
use warnings;
use Check;

sub hints { (caller(0))[8] }
my ($in, $inner);
{
    use filetest 'access';
    $in = hints();
    { no filetest 'access'; $inner = hints(); }
}
is($in & 0x400000, 0x400000, "use filetest 'access' sets bit 0x400000 of the hints");
is($inner & 0x400000, 0, '... no filetest clears it in an inner block');
is(hints() & 0x400000, 0, '... and it ends with its block');

my $file = "$ENV{TMPDIR}/f";
open(my $fh, '>', $file) or die "$file: $!";
close $fh;
chmod 0600, $file;
my $gone = "$ENV{TMPDIR}/none";
my @got;
{
    use filetest 'access';
    @got = ((-r $file ? 1 : 0), (-w $file ? 1 : 0), (-x $file ? 1 : 0), defined(-r $gone) ? 1 : 0);
}
is("@got", '1 1 0 0', 'the tests under access(2): a mode 0600 file and a missing one');

foreach my $code ('use filetest', 'use filetest "nope"', 'no filetest "x"', 'use filetest qw(access access)') {
    eval "$code; 1";
    is(index($@, "filetest: the only implemented sub-pragma is 'access'"), 0, "refused: $code");
}
done_testing();
