# What a call dies with when there is nothing to call.
use Check;

sub later_defined;
sub active { undef &active }
my @cases = (
    [7, sub { nope() }, 'Undefined subroutine &main::nope called'],
    [8, sub { Other::nope(1) }, 'Undefined subroutine &Other::nope called'],
    [9, sub { later_defined() }, 'Undefined subroutine &main::later_defined called'],
    [10, sub { my $r = \&gone; $r->() }, 'Undefined subroutine &main::gone called'],
    [11, sub { my $u; $u->() }, 'Undefined subroutine &main:: called'],
    [12, sub { my $h = {}; $h->() }, 'Not a CODE reference'],
    [13, sub { my $g = \*STDOUT; $g->() }, 'Not a CODE reference'],
    [14, sub { use strict 'refs'; my $n = 'nope'; &$n() },
     'Can\'t use string ("nope") as a subroutine ref while "strict refs" in use'],
    [16, sub { use strict 'refs'; my $n = 'x' x 40; $n->() },
     'Can\'t use string ("' . ('x' x 32) . '"...) as a subroutine ref while "strict refs" in use'],
    [5, sub { active() }, 'Can\'t undef active subroutine'],
);
for my $case (@cases) {
    my ($line, $code, $want) = @$case;
    eval { $code->() };
    is($@, "$want at call-errors.t line $line.\n", $want);
}
my $name = 'ok_by_name';
sub ok_by_name { 'by name' }
is(&$name(), 'by name', 'without strict refs a string names the sub');

done_testing();
