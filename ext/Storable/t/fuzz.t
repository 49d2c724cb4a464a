# Mutated images: thaw must die or give a value, never crash. The mutations
# are pseudo-random with a fixed seed: bit flips, cuts, bytes and lengths set
# to extreme values, inserted and removed bytes.
use Check;
use Storable qw(freeze nfreeze thaw);

package FzHook;
sub STORABLE_freeze { return ("f" . $_[0]{n}, $_[0]{peer}) }
sub STORABLE_thaw { my ($self, $c, $s, $peer) = @_; $self->{n} = $s; $self->{peer} = $peer }
package FzAttach;
sub STORABLE_freeze { return ("a") }
sub STORABLE_attach { return bless {}, $_[0] }
package main;

my $seed = 12345;
sub rnd {    # 0 .. $_[0]-1
    $seed = ($seed * 1103515245 + 12345) % 2147483648;
    return int(($seed / 2147483648) * $_[0]);
}

my $shared = [1, 2];
my %restricted = (k => 1, l => 2);
Internals::SvREADONLY(%restricted, 1);
delete $restricted{l};
my $cycle = {};
$cycle->{me} = $cycle;
my @values = (
    [1, -1, 300, 2**40, 0.5, "text", "", undef, "\x{263a}", "z" x 300],
    {a => [$shared, $shared], b => {c => \"d"}, "\x{100}" => 1},
    $cycle,
    bless({n => 3, peer => $shared}, "FzHook"),
    [bless({}, "FzAttach"), bless([1], "Plain"), bless([2], "Plain")],
    \%restricted,
    [\\\\[\1]],
);
my @images;
for my $v (@values) {
    push @images, freeze($v), nfreeze($v);
}
push @images, "\x05\x07\x04\x1a\x0a\x05{ 1 }";

sub mutate {
    my ($m) = @_;
    my $len = length $m;
    my $kind = rnd(6);
    my $pos = rnd($len);
    if ($kind == 0) {
        substr($m, $pos, 1) = chr(ord(substr($m, $pos, 1)) ^ (1 << rnd(8)));
    } elsif ($kind == 1) {
        $m = substr($m, 0, $pos);
    } elsif ($kind == 2) {
        substr($m, $pos, 4) = ("\xff\xff\xff\x7f", "\x7f\xff\xff\xff", "\x80\x00\x00\x00",
                               "\xff\xff\xff\xff")[rnd(4)];
    } elsif ($kind == 3) {
        substr($m, $pos, 1) = chr(rnd(256));
    } elsif ($kind == 4) {
        substr($m, $pos, 0) = chr(rnd(32));
    } else {
        substr($m, $pos, 1 + rnd(3)) = "";
    }
    return $m;
}

my $runs = 0;
my $crashes = 0;
for my $image (@images) {
    for my $i (1 .. 300) {
        my $res = eval { thaw(mutate($image)) };
        $runs++;
        # A value or a die: both are fine; reaching here means no crash.
        $crashes++ unless defined $res || length $@;
    }
}

# The same through files, whose lengths cannot be checked in advance.
my $file = "$ENV{TMPDIR}/fuzz";
my $file_runs = 0;
for my $image (@images[0 .. 5]) {
    for my $i (1 .. 100) {
        open(my $fh, '>', $file) or die "$file: $!";
        binmode $fh;
        print $fh "zrbn", mutate($image);
        close $fh;
        my $res = eval { Storable::retrieve($file) };
        $file_runs++;
        $crashes++ unless defined $res || length $@;
    }
}
ok($file_runs == 600, "retrieved $file_runs mutated files");
ok($runs == @images * 300, "thawed $runs mutated images");
is($crashes, 0, 'each one gave a value or died with a message');
is_deeply(thaw(freeze([1, {a => 2}])), [1, {a => 2}], 'the module still works');
done_testing();
