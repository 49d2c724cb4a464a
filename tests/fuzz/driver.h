// The Zorv half of the interpreter-backed targets: subs only, compiled once
// per interpreter. Output goes nowhere; warnings are dropped.
#pragma once

namespace fuzz {

// Source text that the interpreter compiles as its -e program, giving the fuzz targets subs to
// call by name with raw bytes as arguments. BEGIN runs during compilation, so output and warnings
// are already silenced when a target calls its sub. fz_program puts a return ahead of the input,
// so the eval compiles the text but leaves before its first statement. fz_pack and fz_format
// return early on costly input: three digits in a row refuse a template, so a99 passes and a100
// does not, while a format may go up to 999. The negated comparisons there also refuse NaN, for
// which < is false.
inline const char *const kDriver = R"ZV(
BEGIN {
    open(STDOUT, '>', '/dev/null');
    $SIG{__WARN__} = sub {};
}
no warnings;

# Program text: compiled whole, never run.
sub fz_program {
    eval "return;\n#line 1 fuzz\n" . $_[0];
}

# A pattern with its flags, matched against a subject in several ways.
sub fz_pattern {
    my ($flags, $pat, $subject) = @_;
    my $re = eval { qr/(?$flags)$pat/ } or return;
    my @m = $subject =~ $re;
    my @g = $subject =~ /$re/g;
    (my $t = $subject) =~ s/$re/<$&>/g;
    my @parts = split $re, $subject;
    my $n = () = $subject =~ /\G$re/gc;
    $subject =~ $re and my @pos = (@-, @+, %+);
}

# A template, unpacked from the data, packed again and unpacked once more;
# then packed from values cut out of the data.
sub fz_pack {
    my ($tpl, $data) = @_;
    # Counts and nesting bounded: "(((a99)99)99)99" asks for gigabytes, and a
    # count read from the data ("N/(...)") for billions of rounds of a group.
    # Data bounded too: nested starred groups that back up ("((uX)*uX)*") give
    # a number of values square in the data's length.
    return if $tpl =~ /\d{3}/ || ($tpl =~ tr/([//) > 2 || ($tpl =~ m{/} && $tpl =~ /\(/)
        || length($data) > 512;
    my @v = eval { unpack($tpl, $data) };
    # "." moves to the offset a value gives: pack(".", 1e9) asks for a gigabyte.
    my $big = sub { $tpl =~ /\./ && grep { !(abs($_) < 4096) } @_ };
    my $p = $big->(@v) ? undef : eval { pack($tpl, @v) };
    # What pack made is unpacked again only while as short.
    eval { my @w = unpack($tpl, $p) } if defined $p && length($p) <= 512;
    my @cut = split(/,/, $data);
    eval { my $q = pack($tpl, @cut) } unless $big->(@cut);
}

# A format with its arguments, NUL-separated.
sub fz_format {
    my ($fmt, @args) = split /\0/, $_[0], -1;
    # Widths and precisions bounded, whether written or taken from an argument.
    return if $_[0] =~ /\d{4}/;
    if ($fmt =~ /\*/) {
        for (@args) { return if !(abs($_) < 1000) }
    }
    my $r = sprintf($fmt, @args);
    my $v = sprintf('%vd', $fmt);
}

# Bytes as UTF-8 and as numbers, through the ops that decode them.
sub fz_decode {
    my ($s) = @_;
    my $c = $s;
    utf8::decode($c);
    my @o = map { ord } split //, $c;
    my $u = $s;
    utf8::upgrade($u);
    utf8::downgrade($u, 1);
    my $e = $c;
    utf8::encode($e);
    my $n = 0 + $s;
    my $i = int($s);
    my ($h, $o) = (hex($s), oct($s));
    my $str = "$n $i";
    my $cmp = $s == $n;
}
# A Storable image from outside: a value or a die, nothing else.
sub fz_thaw {
    require Storable;
    my $v = Storable::mretrieve($_[0]);
    my $copy = Storable::dclone($v) if ref $v;
}
1;
)ZV";

} // namespace fuzz
