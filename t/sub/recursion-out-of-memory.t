# Recursion without end runs the heap out: the program stops with the
# out-of-memory message and status 1, whatever kind of call recurses.
use Check;

my $limit = 200000; # kilobytes of address space for the child
my ($out, $err) = ("$ENV{TMPDIR}/out", "$ENV{TMPDIR}/err");

sub slurp {
    open(my $fh, '<', $_[0]) or die "$_[0]: $!";
    local $/;
    my $text = <$fh>;
    close $fh;
    return $text;
}

# The child's exit status, standard error and standard output.
sub run_limited {
    my ($code) = @_;
    system('sh', '-c', 'ulimit -v "$1" && exec "$2" -e "$3" >"$4" 2>"$5"', 'sh', $limit, $^X,
           $code, $out, $err);
    return ($?, slurp($err), slurp($out));
}

# A build that reserves more address space than the limit cannot start under it.
my ($probe) = run_limited('1');
if ($probe != 0) {
    print "1..0 # SKIP the program does not start under a $limit KB address-space limit\n";
    exit 0;
}

for my $case (
    ['plain call',          'sub f { f() } f()'],
    ['growing arguments',   'sub f { f(@_, 1) } f()'],
    ['call without a list', 'sub f { &f } f()'],
    ['method call',         'sub f { $_[0]->f } main->f'],
    ['closure',             'my $f; $f = sub { $f->(1) }; $f->()'],
    ['inside an eval',      'sub f { eval { f() } } f()'],
    ['with an END block',   'END { 1 } sub f { my @a = (1) x 3; f(@a) } f()'],
    ['AUTOLOAD',            'our $AUTOLOAD; sub AUTOLOAD { g() } g()'],
    ['inside map',          'sub f { map { f() } 1 } f()'],
    # Unwinding these frames needs memory of its own.
    ['through string evals', 'sub f { eval "f()"; die $@ if $@ } f()'],
    ['with an object left', 'sub DESTROY { 1 } my $o = bless []; sub f { eval "f()" } f()'],
) {
    my ($name, $code) = @$case;
    my ($status, $text, $output) = run_limited(qq{\$| = 0; print "before\\n"; $code});
    is($status, 1 << 8, "$name: exit status 1");
    is($text, "Out of memory!\n", "$name: the out-of-memory message once and alone");
    is($output, "before\n", "$name: output printed before is written out");
}

done_testing();
