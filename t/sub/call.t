# Sub calls: recursion, @_, context, return, AUTOLOAD and the call errors.
my $n = 0;
sub ok ($;$) { my ($c, $name) = @_; $n++; print(($c ? "ok" : "not ok"), " $n - $name\n"); $c }
sub is ($$;$) {
    my ($got, $want, $name) = @_;
    my $c = defined $got ? defined $want && $got eq $want : !defined $want;
    ok($c, $name) or print "# got '", (defined $got ? $got : 'undef'), "'\n";
}
sub starts { my ($got, $want, $name) = @_; is(substr($got, 0, length $want), $want, $name) }
print "1..16\n";

sub fact { my $k = shift; return $k <= 1 ? 1 : $k * fact($k - 1) }
is(fact(10), 3628800, 'recursion');
sub walk { my $s = shift; return '' if $s eq ''; my $c = chop $s; return walk($s) . $c }
is(walk('abcdef'), 'abcdef', 'each depth has its own lexicals');

sub ctx { wantarray ? 'list' : defined(wantarray) ? 'scalar' : 'void' }
my @l = ctx();
my $s = ctx();
my $v;
sub record { $v = wantarray ? 'list' : defined(wantarray) ? 'scalar' : 'void'; return }
record();
is("$l[0] $s $v", 'list scalar void', 'wantarray in each context');

sub bump { $_[0]++ }
my $i = 1;
bump($i);
is($i, 2, '@_ aliases the arguments');
sub inner { scalar(@_) . ":$_[0]" }
sub outer { &inner }
is(outer('a', 'b'), '2:a', '&name shares the caller\'s @_');

sub list3 { return ('x', 'y', 'z'); 'never' }
my @r = list3();
my $last = list3();
is(join(',', @r) . " $last", 'x,y,z z', 'return by context');
sub falls_off { my @a = (1, 2); 'end' }
is(falls_off(), 'end', 'the last value is the result');

package Auto;
our $AUTOLOAD;
sub AUTOLOAD { return "auto:$AUTOLOAD:@_" }
package main;
is(Auto::missing(1, 2), 'auto:Auto::missing:1 2', 'AUTOLOAD gets the name and the arguments');

eval { nosuch(1) };
starts($@, 'Undefined subroutine &main::nosuch called', 'an undefined sub');
my $name = 'x' x 40;
eval { use strict 'refs'; &$name() };
starts($@, "Can't use string (\"" . ('x' x 32) . "\"...) as a subroutine ref while \"strict refs\" in use",
       'a string under strict refs');
eval { my $r = []; $r->() };
starts($@, 'Not a CODE reference', 'a reference to something else');
eval { return 1 };
ok(1, 'return inside an eval block leaves the eval');

my $warned = '';
{
    local $SIG{__WARN__} = sub { $warned .= $_[0] };
    local $^W = 1;
    sub deep { my $d = shift; return $d ? deep($d - 1) : 0 }
    deep(98);
    is($warned, '', '99 nested calls stay below depth 100');
    deep(99);
    starts($warned, 'Deep recursion on subroutine "main::deep"', 'depth 100 warns');
    my $once = index($warned, 'Deep', 1) < 0;
    deep(150);
    ok($once && index($warned, 'Deep', 1) > 0, 'once per descent, again on the next');
}
my $anon = sub { return $_[0] . '!' };
is($anon->('hi'), 'hi!', 'anonymous subs');
