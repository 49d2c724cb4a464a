# A string eval whose compilation dies from inside (a pattern that does not
# compile, a dying BEGIN, a use that fails, an op the mask traps) unwinds past
# the eval's own failure path: what it made for the compilation must still go,
# so that running it twice as often leaves the interpreter holding no more.
use Check;
use Opcode qw(opmask_add opset);

my $k = 'x';

# What the main stash holds, and the names of string evals left in it.
sub held { return scalar(keys %main::) }
sub eval_names { return grep { /^_<\(eval \d+\)/ } keys %main:: }

sub rounds {
    my ($code, $n) = @_;
    eval $code for 1 .. $n;
    return held();
}

my @forms = (
    ['$k =~ "("',        qr/^Unmatched \( in regex/, 'a run-time pattern that does not compile'],
    ['$k =~ /(/',        qr/^Unmatched \( in regex/, 'a pattern that does not compile'],
    ['$k =~ /[/',        qr/^Unmatched \[ in regex/, 'a class that does not end'],
    ['qr/(/',            qr/^Unmatched \( in regex/, 'a qr that does not compile'],
    ['BEGIN { die 1 }',  qr/^1 at .*BEGIN failed/s,  'a dying BEGIN'],
    ['use NoSuchModule', qr/^Can't locate NoSuchModule\.zm/, 'a use that fails'],
    ['BEGIN { eval "BEGIN { die 2 }"; die $@ }', qr/^2 at .*BEGIN failed/s,
     'a dying BEGIN in a dying BEGIN'],
    ['1 +',              qr/^syntax error/,          'a plain syntax error'],
);
my @masked = (['goto h', qr/^'goto' trapped by operation mask/, 'an op the mask traps']);

sub check_form {
    my ($code, $error, $name) = @_;
    my $small = rounds($code, 20);
    ok($@ =~ $error, "$name: the eval fails") or diag($@);
    is(rounds($code, 60), $small, "$name: more rounds hold no more");
    is(join(',', eval_names()), '', "$name: no eval's name is left in the stash");
}
check_form(@$_) for @forms;
opmask_add(opset('goto'));
check_form(@$_) for @masked;

done_testing();
