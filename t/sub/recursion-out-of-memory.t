# Recursion without end runs the heap out: the program stops with the
# out-of-memory message and status 1, whatever kind of call recurses.
use Check;

my $limit = 800000; # kilobytes of address space for the child
my $err = "$ENV{TMPDIR}/err";

sub run_limited {
    my ($code) = @_;
    system('sh', '-c', 'ulimit -v "$1" && exec "$2" -e "$3" 2>"$4"', 'sh', $limit, $^X, $code, $err);
    my $status = $?;
    open(my $fh, '<', $err) or die "$err: $!";
    local $/;
    my $text = <$fh>;
    close $fh;
    return ($status, $text);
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
) {
    my ($name, $code) = @$case;
    my ($status, $text) = run_limited($code);
    is($status, 1 << 8, "$name: exit status 1");
    is($text, "Out of memory!\n", "$name: the out-of-memory message alone");
}

done_testing();
