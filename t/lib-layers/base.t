# The base pragma: loading a base class unless it is there already, and its
# errors.
use Check;
my @tried;
BEGIN { unshift @INC, 'fixtures'; push @INC, sub { push @tried, $_[1]; return } }

package Local; sub here { 'local' }
package Kid; use base 'Local';
BEGIN { $Versioned::VERSION = '1.0' }
package Late; use base 'Versioned';
package main;

use Zoo::Cat;
is(Zoo::Cat->new(name => 'Tom')->speak, 'Tom says meow', 'a base class loaded from its file');
is(Kid->here, 'local', 'a package defined before, with no file');
is(join(',', @tried), 'Local.zm', '... whose file was looked for, but not one with a $VERSION');
is("@Late::ISA", 'Versioned', '... which becomes a base all the same');
package Twice; use base 'Zoo::Cat', 'Zoo::Animal', 'Zoo::Cat';
package main;
is("@Twice::ISA", 'Zoo::Cat', 'a class inherited already is not added again');

# Each error at the use line.
my @errors = (
    [ q{package Lost; use base 'Nothing::Here'},
      qr/\ABase class package "Nothing::Here" is empty\.\n.*Nothing\/Here\.zm.*\n.* at here\.zm line 9\.\nBEGIN failed/,
      'a class with neither file nor package' ],
    [ q{package Self; use base 'Self'},
      qr/\AClass 'Self' cannot inherit from itself at here\.zm line 9\.\nBEGIN failed/,
      'a class inheriting from itself' ],
    [ q{package Bad; use base 'Zoo::Broken'},
      qr/\ACan't locate Zoo\/Missing\.zm in \@INC.*\n.*Compilation failed in require at here\.zm line 9\.\nBEGIN failed/s,
      'a class file that fails' ],
);
foreach my $e (@errors) {
    my ($code, $want, $name) = @$e;
    eval qq{#line 9 "here.zm"\n$code; 1};
    ok($@ =~ $want, $name) or diag($@);
}
is("@Lost::ISA", '', 'nothing is pushed after an error');
done_testing();
