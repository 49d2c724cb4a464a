# An anonymous array or hash whose building dies in a get-magic or an
# overloaded key goes with the die, and what it held so far with it.
use Check;

package Dies;
sub TIESCALAR { bless {} }
sub FETCH { die "fetch\n" }

package Token;
our @gone;
sub new { bless { name => $_[1] }, $_[0] }
sub DESTROY { push @gone, $_[0]{name} }

package BadKey;
use overload '""' => sub { die "key\n" };
sub new { bless {}, $_[0] }

package main;

tie my $d, 'Dies';
my $bad = BadKey->new;

# [what to build, what it should have let go of]
my @cases = (
    [sub { [Token->new('t1'), $d] }, 't1', 'a result taken into an array'],
    [sub { [Token->new('t1'), Token->new('t2'), $d, Token->new('t3')] }, 't3 t2 t1',
     'the results before and after the element'],
    [sub { [[Token->new('n1')], $d] }, 'n1', 'a nested array'],
    [sub { +{ a => Token->new('h1'), b => $d } }, 'h1', 'a hash value'],
    [sub { +{ $d => Token->new('k1') } }, 'k1', 'a hash key after its value'],
    [sub { +{ a => Token->new('k2'), $bad => Token->new('k3') } }, 'k3 k2',
     'an overloaded key'],
);
for my $c (@cases) {
    my ($build, $want, $name) = @$c;
    @Token::gone = ();
    my $ok = eval { my $r = $build->(); 1 };
    ok(!$ok && ($@ eq "fetch\n" || $@ eq "key\n"), "$name: dies");
    is(join(' ', sort @Token::gone), join(' ', sort split ' ', $want), "$name: let go");
}

# A copy of a variable goes too, so the variable's object is its alone again.
{
    @Token::gone = ();
    my $o = Token->new('v1');
    eval { my $r = [$o, $d]; 1 } for 1 .. 3;
    eval { my $r = { k => $o, $d => 1 }; 1 } for 1 .. 3;
    is("@Token::gone", '', 'the variable holds its object');
    undef $o;
    is("@Token::gone", 'v1', 'and alone');
}

# Without a die the array or hash is the usual one, and lives as usual.
{
    tie my $t, 'Counter', 'c';
    @Token::gone = ();
    my $a = [Token->new('a1'), $t, Token->new('a2')];
    my $h = { $t => Token->new('h2'), x => $t };
    is("$a->[1] @{[sort keys %$h]} $h->{x}", 'c c x c', 'magical elements and keys read');
    is("@Token::gone", '', 'nothing let go');
    undef $a;
    is("@Token::gone", 'a2 a1', 'the array goes when its holder lets go');
    undef $h;
    is("@Token::gone", 'a2 a1 h2', 'and the hash');
    @Token::gone = ();
    is(scalar(@{[Token->new('s1'), $t]}) . " @Token::gone", '2 ',
       'a temporary one lives to its statement end');
    is("@Token::gone", 's1', 'and goes there');
    package Counter;
    sub TIESCALAR { my $v = $_[1]; bless \$v }
    sub FETCH { ${ $_[0] } }
}

done_testing();
