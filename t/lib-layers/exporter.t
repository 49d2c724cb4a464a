# The import layer modules share: defaults, requests, tags, patterns,
# negations and the errors for a name a module does not offer.
use Check;

BEGIN {
    package Offer;
    require Exporter;
    our @ISA = ('Exporter');
    our @EXPORT = qw(one two);
    our @EXPORT_OK = qw(three $scalar @array %hash &four);
    our %EXPORT_TAGS = (nums => [qw(one three)], vars => [qw($scalar @array %hash)]);
    our $scalar = 's'; our @array = (1, 2); our %hash = (k => 'v');
    sub one { 1 } sub two { 2 } sub three { 3 } sub four { 4 }
    $INC{'Offer.zm'} = 1;
    package Lender;
    use Exporter 'import';
    our @EXPORT_OK = ('lent');
    sub lent { 'lent' }
    $INC{'Lender.zm'} = 1;
}

package A1; use Offer;
main::is(join(',', map { defined &{"A1::$_"} ? 1 : 0 } qw(one two three)), '1,1,0', 'the defaults only');
package A2; use Offer qw(three &four);
main::is(three() + four(), 7, 'names asked for, with and without &');
main::ok(!defined &A2::one, '... and no defaults beside them');
package A3; use Offer qw(:nums :vars);
main::is(one() + three(), 4, 'a tag');
main::is("$scalar @array $hash{k}", 's 1 2 v', 'variables through a tag');
package A4; use Offer qw(!two);
main::ok(defined &A4::one && !defined &A4::two, 'a leading negation starts from the defaults');
package A5; use Offer qw(/^t/);
main::ok(defined &A5::two && defined &A5::three && !defined &A5::one, 'a pattern');
package A6; use Lender qw(lent);
main::is(lent(), 'lent', "use Exporter 'import' lends the import");
package main;

my @w;
{
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    eval "package A7; use Offer qw(nothere); 1";
}
is($w[0], qq{"nothere" is not exported by the Offer module\n}, 'the warning for an unknown name');
ok($@ =~ /\ACan't continue after import errors at \(eval \d+\) line 1\.\nBEGIN failed--compilation aborted at \(eval \d+\) line 1\.\n\z/,
   '... and the error') or diag($@);
@w = ();
{
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    eval "package A8; use Offer qw(:nope); 1";
}
is($w[0], qq{Tag "nope" is not defined in %Offer::EXPORT_TAGS\n}, 'an unknown tag');
$Offer::VERSION = '1.5';
ok(eval { Offer->require_version(1.2); 1 }, 'require_version met');
ok(!eval { Offer->require_version(2); 1 } && $@ =~ /^Offer version 2 required--this is only version 1.5 at /, '... and not met') or diag($@);
done_testing();
