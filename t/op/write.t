# write: formats on handles, headers, pagination and the handle variables.
use Check;

my $dir = $ENV{TMPDIR} || '.';
is($^L, "\f", '$^L is a form feed at first');
my $n = 0;

# A new output file, selected while $setup runs; returns its handle and name.
sub out {
    my ($setup) = @_;
    my $file = "$dir/write" . ++$n . '.txt';
    open(my $fh, '>', $file) or die "open $file: $!";
    my $old = select($fh);
    $setup->();
    select($old);
    return ($fh, $file);
}

sub slurp {
    my ($fh, $file) = @_;
    close $fh;
    open(my $in, '<', $file) or die "open $file: $!";
    local $/;
    my $text = <$in>;
    close $in;
    return $text;
}

# Reads a handle variable of a handle.
sub var_of {
    my ($fh, $code) = @_;
    my $old = select($fh);
    my $v = $code->();
    select($old);
    return $v;
}

our ($name, $count, $body, @lines);

format REPORT_TOP =
Name       Count  page @<
$%
---------- -----
.
format REPORT =
@<<<<<<<<< @>>>>
$name,     $count
.
{
    my ($fh, $file) = out(sub { $~ = 'REPORT'; $^ = 'REPORT_TOP'; $= = 5; $^L = "<FF>\n" });
    for (['apple', 3], ['banana', 12], ['cherry', 7], ['date', 1.5]) {
        ($name, $count) = @$_;
        ok(write($fh), "write returns true for $name");
    }
    is(var_of($fh, sub { $% }), 2, '$% counts the pages');
    is(var_of($fh, sub { $- }), 2, '$- counts the lines left');
    is(slurp($fh, $file), "Name       Count  page 1\n---------- -----\napple          3\n"
        . "banana        12\ncherry         7\n<FF>\nName       Count  page 2\n"
        . "---------- -----\ndate         1.5\n", 'a report over two pages');
}

# A 3-line header and 4-line records on pages of 10 lines.
format TALL_TOP =
h1
h2
h3
.
format TALL =
r1
r2
r3
r4
.
{
    my ($fh, $file) = out(sub { $~ = 'TALL'; $^ = 'TALL_TOP'; $= = 10; $^L = "FF\n" });
    write $fh;
    is(var_of($fh, sub { $- }), 3, 'the first page keeps 3 lines');
    write $fh;
    is(slurp($fh, $file), "h1\nh2\nh3\nr1\nr2\nr3\nr4\nFF\nh1\nh2\nh3\nr1\nr2\nr3\nr4\n",
       'a record that does not fit starts a new page');
}

# A record longer than a page is printed a page-full at a time.
format LONG_TOP =
head @<
$%
--
.
format LONG =
@*
$body
.
{
    my ($fh, $file) = out(sub { $~ = 'LONG'; $^ = 'LONG_TOP'; $= = 10; $^L = "FF\n" });
    $body = join("\n", map { "l$_" } 1 .. 20);
    write $fh;
    my @want;
    for my $page (1 .. 3) {
        push @want, 'FF' if $page > 1;
        push @want, "head $page", '--';
        my $first = ($page - 1) * 8 + 1;
        my $last = $page == 3 ? 20 : $first + 7;
        push @want, map { "l$_" } $first .. $last;
    }
    is(slurp($fh, $file), join("\n", @want) . "\n", 'a 20-line record on 10-line pages');
}

# Multi-line ^ fields with ~~ and the count of an @* value's lines.
format WRAP =
Item: @<<<<<
      $name
~~    ^<<<<<<<<<
      $body
.
format LINES =
@*
$body
.
{
    my ($fh, $file) = out(sub { $~ = 'WRAP'; $= = 60 });
    ($name, $body) = ('fox', 'The quick brown fox jumps over the lazy dog');
    write $fh;
    is($body, '', 'the ^ field used up its variable');
    is(var_of($fh, sub { $- }), 54, 'every printed line counted');
    is(slurp($fh, $file), "Item: fox\n      The quick\n      brown fox\n      jumps over\n"
        . "      the lazy\n      dog\n", '~~ repeats a ^ line');
    ($fh, $file) = out(sub { $~ = 'LINES'; $= = 60 });
    $body = "one\ntwo\nthree\n";
    write $fh;
    is(var_of($fh, sub { $- }), 57, 'an @* value of three lines counts three');
    is(slurp($fh, $file), "one\ntwo\nthree\n", 'and prints them');
}

# Without a header format the page length is all there is.
format ALONE =
alone
.
{
    my ($fh, $file) = out(sub { $~ = 'ALONE'; $= = 7 });
    write $fh;
    is(var_of($fh, sub { $- }), 6, 'no header: $- starts at $=');
    is(slurp($fh, $file), "alone\n", 'and nothing but the record');
}

# Inside a format the written handle is selected; afterwards the old one again.
our $seen;
format PEEK =
@<<<<<<<<<<<<<<<<<<<<<<<
$seen = select()
.
format DIES =
@<<
die("in format\n")
.
{
    open(PEEKFH, '>', "$dir/peek.txt") or die;
    my $old = select(PEEKFH);
    $~ = 'PEEK';
    select($old);
    write PEEKFH;
    is($seen, 'main::PEEKFH', 'select inside a format reports the handle');
    is(select(), $old, 'the old handle is selected after write');
    is(slurp(\*PEEKFH, "$dir/peek.txt"), "main::PEEKFH\n", 'the record went to the handle');
    my ($fh, $file) = out(sub { $~ = 'DIES' });
    eval { write $fh };
    is($@, "in format\n", 'a format can die');
    is(select(), $old, 'and the old handle is selected again');
    $^A = '';
}

# Closures, $^A, $^L.
{
    my $lexical = 'first';
    format CLOSURE =
value: @<<<<<<
$lexical
.
    my ($fh, $file) = out(sub { $~ = 'CLOSURE' });
    write $fh;
    $lexical = 'second';
    write $fh;
    is($^A, '', '$^A is empty after write');
    is(slurp($fh, $file), "value: first\nvalue: second\n", 'a format sees the lexicals it closes over');
}

# Handles that cannot be written.
format INONLY =
x
.
{
    my @warnings;
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    use warnings;
    open(my $in, '<', $0) or die "open $0: $!";
    my $old = select($in);
    $~ = 'INONLY';
    select($old);
    ok(!write($in), 'write to an input handle is false');
    close $in;
    ok(!write($in), 'write to a closed handle is false');
    is(scalar(@warnings), 2, 'two warnings');
    ok($warnings[0] =~ /^Filehandle \$in opened only for input at /, 'the input-only warning')
        or diag($warnings[0]);
    ok($warnings[1] =~ /^write\(\) on closed filehandle \$in at /, 'the closed-handle warning')
        or diag($warnings[1]);
    $^A = '';
}

done_testing();
