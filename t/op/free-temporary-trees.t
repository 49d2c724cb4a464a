# Trees of anonymous arrays built from the temporaries that calls return go at
# the end of their statement, and nothing they hold goes sooner or in another
# order than the temporaries stack lets it go.
use Check;

my $prog = 'free-temporary-trees.zv';
sub run_with { my $env = shift; my $out = `$env '$^X' $prog 2>&1`; return ($out, $? >> 8) }
my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with specialisation');
is($off_status, 0, 'and without');
is($off, $on, 'both give the same output');
is($on, <<'END', 'which is the expected one');
count: 127
inside: 31 held, after: gone
kept: 7 held
let go: gone
parts: 6
dropped: held
after: gone
cleared: held
after: gone
shifted: held
after: gone
mixed: s1,2.5,s4,5,s6,s7,undef
mixed temp: 7
twice: same 3
twice temp: 3
weak inner: held
weak inner after: gone
deep: 30000 held
deep after: gone
deep kept: 30000
loop: 119
objects inside: 
objects after: c b a
objects dropped: []
objects after drop: e d
copied then temporary: x y
count with objects: 63
places: reused
done
END

done_testing();
