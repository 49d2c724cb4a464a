# Tied handles: print, say and line input call the object; self-ties of handles.
use Check;
use feature "say";

package Buffer;
sub TIEHANDLE { my $class = shift; my $out = ''; bless { lines => [@_], out => \$out }, $class }
sub PRINT { my $s = shift; ${$s->{out}} .= join('|', @_) . ($\ // ''); 'printed' }
sub READLINE { my $s = shift; wantarray ? splice(@{$s->{lines}}) : shift @{$s->{lines}} }

package OwnIO;
our @log;
sub TIEHANDLE { bless *main::SELF{IO}, shift }
sub PRINT { shift; push @log, "PRINT @_"; 1 }
sub UNTIE { push @log, 'UNTIE ' . ($_[0] == *main::SELF{IO} ? 'same' : 'other') }

package main;

my $obj = tie *FH, 'Buffer', "one\n", "two\n", "three\n";
is(ref $obj, 'Buffer', 'tie of a glob calls TIEHANDLE');
is(print(FH 'a', 'b'), 'printed', 'print returns what PRINT gave');
say FH 'c';
is(${$obj->{out}}, "a|bc\n", 'PRINT gets the items, say adds the newline');
ok(!defined $\, 'the separator say lent PRINT is gone afterwards');
my $line = <FH>;
is($line, "one\n", 'a scalar read gets what READLINE gave');
my @rest = <FH>;
is("@rest", "two\n three\n", 'a list read gets all of it');
is(tied(*FH), $obj, 'tied of the glob is the object');
undef $obj;
ok(untie(*FH), 'untie of the glob');
ok(!defined tied(*FH), 'leaves it untied');
ok(untie(*NEVER_USED), 'untie of a glob without a handle is true');
ok(!defined tied(*NEVER_USED), 'and tied of one is undef');

my $self = tie *SELF, 'OwnIO';
ok($self == *SELF{IO}, 'a constructor may return the handle itself');
is(ref(tied *SELF), 'OwnIO', 'tied gives a reference to the handle');
ok(tied(*SELF) == *SELF{IO}, 'to that same handle');
print SELF 'x';
is("@OwnIO::log", 'PRINT x', 'the handle hears its own methods');
untie *SELF;
is("@OwnIO::log", 'PRINT x UNTIE same', 'UNTIE is called on a reference to the handle');

{
    my $out = tie *STDOUT, 'Buffer';
    my @list = (1, print('d', 'e'), 2);
    say 'f';
    untie *STDOUT;
    is("@list", '1 printed 2', 'print to the default handle in a list');
    is(${$out->{out}}, "d|ef\n", 'reaches PRINT as well');
}

done_testing();
