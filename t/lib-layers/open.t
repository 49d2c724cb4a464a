# The open layer: default layers for the opens and backticks compiled in its
# scope, ":std" for the standard handles, and "no open".
use strict;
use warnings;
use Check;

my $file = "$ENV{TMPDIR}/f";
# The defaults are lexical: each open must be compiled where they are set.
sub layers { return join(',', ZorvIO::get_layers($_[0])) }
{ open(my $fh, '>', $file) or die $!; print $fh "a\r\nb\r\n"; }
my $plain = layers(do { open(my $fh, '<', $file) or die; $fh });

my (@got, $hints, %keys);
{
    use open IN => ':crlf', OUT => ':utf8';
    BEGIN { $hints = $^H & 0xc0000; %keys = %^H }
    push @got, layers(do { open(my $fh, '<', $file) or die; $fh }),
        layers(do { open(my $fh, '>>', $file) or die; $fh });
    {
        no open 'IN';
        push @got, layers(do { open(my $fh, '<', $file) or die; $fh }),
        layers(do { open(my $fh, '>>', $file) or die; $fh });
        no open;
        push @got, layers(do { open(my $fh, '<', $file) or die; $fh }),
        layers(do { open(my $fh, '>>', $file) or die; $fh });
    }
    push @got, layers(do { open(my $fh, '<', $file) or die; $fh });
    my $lines = `cat "$file"`;
    push @got, length $lines;
}
push @got, layers(do { open(my $fh, '<', $file) or die; $fh }),
        layers(do { open(my $fh, '>>', $file) or die; $fh });
is($hints, 0xc0000, 'both hint bits are set');
is(join(' ', map { "$_=$keys{$_}" } sort keys %keys), 'open<=:crlf open>=:utf8 open_IN=crlf',
   '... and the keys of %^H');
is_deeply(\@got, ["$plain,crlf", "$plain,utf8", $plain, "$plain,utf8", $plain, $plain, "$plain,crlf", 4,
                  $plain, $plain],
          'the defaults reach open and backticks, for their scope only; no open drops them');

{
    use open ':utf8';
    use open IO => ':crlf :utf8';
    @got = (layers(do { open(my $fh, '<', $file) or die; $fh }), layers(do { open(my $fh, '>>', $file) or die; $fh }));
}
is("@got", "$plain,crlf,utf8 $plain,crlf,utf8", 'a bare layer and IO set both directions');

my $std = `"$^X" -e 'use open qw(:std :utf8); print join " ", map { join ",", ZorvIO::get_layers(\$_) } *STDIN, *STDOUT, *STDERR' </dev/null`;
is($std, join(' ', ("$plain,utf8") x 3), ':std applies the layers to the standard handles');

my @errors = (
    ['use open',               'open: needs explicit list of ZorvIO layers'],
    ['use open ":bogus"',      "Unknown ZorvIO layer 'bogus'"],
    ['use open IN => ":raw :nope(x)"', "Unknown ZorvIO layer 'nope(x)'"],
    ['use open FOO => ":raw"', "Unknown ZorvIO layer class 'FOO'"],
    ['no open "BAR"',          "Unknown ZorvIO layer class 'BAR'"],
);
foreach my $case (@errors) {
    my ($code, $msg) = @$case;
    eval "$code; 1";
    ok($@ =~ /^\Q$msg\E at \(eval \d+\) line 1\.\n/, "refused: $code") or diag($@);
}
done_testing();
