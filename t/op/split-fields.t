# The fields split makes onto the stack are values of their own, and lc and uc
# map whole strings at a time: what a program sees of either.
use Check;

sub show { return join '|', map { defined $_ ? $_ : 'U' } @_ }

# Fields of every short length, changed through the loop alias and kept by
# reference past the loop.
{
    my $line = join ' ', map { 'w' x $_ } 1 .. 17;
    my (@refs, @lens);
    for my $w (split ' ', $line) {
        push @lens, length $w;
        $w .= '!' if length($w) % 2;
        push @refs, \$w;
    }
    is(show(@lens), show(1 .. 17), 'every field has its length');
    is(show(map { $$_ } @refs[0 .. 3]), 'w!|ww|www!|wwww', 'each field is a value of its own');
    ${ $refs[1] } .= 'x' x 40;
    is(length ${ $refs[1] }, 42, 'a kept field grows');
    is(show(split ' ', '  a  b '), 'a|b', 'leading and trailing white space');
    is(show(split ' ', ''), '', 'no fields from an empty string');
    my @f = split /,/, 'p,,q,';
    is(show(@f), 'p||q', 'empty fields, trailing ones dropped');
}

# UTF-8 fields are flagged; fields of a byte string are not.
{
    my @u = split ' ', "caf\x{e9} \x{100}x";
    is(show(map { length } @u), '4|2', 'UTF-8 fields in characters');
    ok(utf8::is_utf8($u[0]) && utf8::is_utf8($u[1]), 'and flagged');
    my @b = split ' ', "caf\x{e9} x";
    ok(!utf8::is_utf8($b[0]), 'byte fields are not');
}

# Under taint checks the fields of a tainted string are tainted.
{
    my $prog = <<'PROG';
sub tainted { !eval { eval "#" . substr($_[0], 0, 0); 1 } }
my @f = split " ", "$ENV{PATH} a b";
my @c = split " ", "c d";
print join("", map { tainted($_) ? "T" : "c" } @f[-2, -1], @c), "\n";
PROG
    is(`'$^X' -T -e '$prog' 2>&1`, "TTcc\n", 'taint passes to the fields');
}

# lc and uc against transliteration, on every byte and on lengths around the
# eight-byte steps, in place on a temporary and into the target.
{
    my $all = join '', map { chr } 0 .. 255;
    my $bad = 0;
    for my $len (0 .. 19, 255, 256) {
        for my $from (0, 3, 60, 90, 120, 200) {
            my $s = substr($all x 2, $from, $len);
            (my $l = $s) =~ tr/A-Z/a-z/;
            (my $u = $s) =~ tr/a-z/A-Z/;
            $bad++ unless lc($s) eq $l && uc($s) eq $u && lc($s . '') eq $l && uc('' . $s) eq $u;
        }
    }
    is($bad, 0, 'ASCII letters change, nothing else does');
    is(lc("ABC\x{c9}\x{100}"), "abc\x{e9}\x{101}", 'lc of a UTF-8 string');
    is(uc("abc\x{e9}\x{101}"), "ABC\x{c9}\x{100}", 'uc of a UTF-8 string');
    my $tied_prog = <<'PROG';
package T; sub TIESCALAR { bless [] } sub FETCH { "MiXeD" }
package main; tie my $t, "T"; print lc($t), uc($t), "\n";
PROG
    is(`'$^X' -e '$tied_prog' 2>&1`, "mixedMIXED\n", 'a tied operand is fetched');
    use locale;
    is(lc('MiX') . uc('MiX'), 'mixMIX', 'under locale too');
}

done_testing();
