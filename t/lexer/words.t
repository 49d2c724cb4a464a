# What words become in running programs: keywords, sub calls with and without
# prototypes, labels, hash keys, here-documents and the current package.
print "1..24\n";
my $n = 0;
sub ok ($;$) { my ($c, $name) = @_; $n++; print $c ? "ok $n - $name\n" : "not ok $n - $name\n"; $c }
sub is ($$;$) { my ($g, $w, $name) = @_; ok($g eq $w, $name) or print "# got '$g', want '$w'\n"; }

sub two { 2 }
sub noargs() { 2 }
sub one($) { $_[0] }
is(noargs + 1, 3, 'an empty prototype takes no arguments');
my @l = (one 1, 2);
is(scalar(@l), 2, 'a $ prototype takes one argument');
is(two(), 2, 'a call with parentheses');
my @t = (two 5, 6);
is("@t", "2", 'a known sub is a list operator');

my $s = '';
OUTER: for my $i (1, 2, 3) {
    for my $j (1, 2) {
        next OUTER if $i == 2;
        $s .= "$i$j ";
    }
}
is($s, "11 12 31 32 ", 'labels name the loops of next');

my %h = (print => 1, if => 2, q => 3);
is("$h{if} $h{q}", "2 3", 'keywords before => are strings');
is($h{print}, 1, 'a keyword as a subscript is a string');

is(__PACKAGE__, "main", '__PACKAGE__ at the start');
is(__FILE__, "words.t", '__FILE__');
package Foo;
main::is(__PACKAGE__, "Foo", '__PACKAGE__ after package');
package main;
is(__LINE__, 36, '__LINE__');

my $x = "X";
my $h1 = <<"EOF";
a $x
EOF
is($h1, "a X\n", '<<"EOF" interpolates');
my $h2 = <<'EOF';
a $x\n
EOF
is($h2, "a \$x\\n\n", q(<<'EOF' does not));
my $h3 = <<EOF . "tail";
  b $x
  EOF
EOF
is($h3, "  b X\n  EOF\ntail", '<<EOF interpolates, keeps indentation and goes on after');
my ($p, $q) = (<<A, <<B);
pa
A
qb
B
is("$p$q", "pa\nqb\n", 'two here-documents on a line');
is(<<"", "empty line ends\n", 'an empty terminator');
empty line ends

is(join("|", qw(a b  c)), "a|b|c", 'qw splits at white space');
ok("abc" lt "abd" && "b" gt "a" && "a" le "a" && "b" ge "a", 'string comparisons');
ok("a" eq "a" && "a" ne "b" && ("a" cmp "b") == -1, 'string equality');
is("ab" x 2, "abab", 'x repeats');
our $pkgvar = 5;
is($main::pkgvar, 5, 'our names the package variable');
my $lex = 6;
is($lex, 6, 'my makes a lexical');
is(do { 7 }, 7, 'do BLOCK');
my @data = <DATA>;
is(join("", @data), "d1\nd2\n", '__DATA__ is read through DATA');
__DATA__
d1
d2
