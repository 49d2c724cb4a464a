# A pattern that is one literal may be decided by finding its required
# substring alone; anchors and zero-width assertions beside the literal must
# still count. The first pass runs before anything names $& (which keeps the
# shortcut off), the second after.
use Check;

# pattern, subject, the "start-end" of every //g match
my @cases = (
    ['b\z', 'ab', '1-2'],
    ['b\z', "ab\n", ''],
    ['b\z', "ab\nb", '3-4'],
    ['ab\z', "xab\n", ''],
    ['b\Z', "ab\n", '1-2'],
    ['b\Z', "ab\n\n", ''],
    ['b$', "ab\n", '1-2'],
    ['b$', "ab\n\n", ''],
    ['(?m)b$', "ab\nc", '1-2'],
    ['(?m)b$', "ab\nb\n", '1-2 3-4'],
    ['(?m)b$', 'abc', ''],
    ['b\Z\n', "ab\nc", ''],
    ['b\Z\n', "ab\n", '1-3'],
    ['b\z\n', "ab\nc", ''],
    ['b$\n', "ab\nc", ''],
    ['b\n?\z', "ab\n", '1-3'],
    ['b\b', 'ab', '1-2'],
    ['b\b', 'abc', ''],
    ['\Bb', 'ab', '1-2'],
    ['\Bb', ' b', ''],
    ['\bb', 'ab', ''],
    ['^b', "a\nb", ''],
    ['^b', 'bb', '0-1'],
    ['(?m)^b', "a\nb", '2-3'],
    ['(?m)^b', 'ab', ''],
    ['\Ab', 'ab', ''],
    ['\Gb', 'bbab', '0-1 1-2'],
    ['b(?=\n)', "ab\n", '1-2'],
    ['b(?=\n)', 'ab', ''],
    ['b(?=\n)\z', "ab\n", ''],
    ['b(?!\n)\z', "ab\n", ''],
    ['b(?!\n)\z', 'ab', '1-2'],
    ['b(?=c)', 'ab', ''],
    ['(?<=a)b', 'cb', ''],
    ['b(?<=ab)', 'cb ab', '4-5'],
);

# pattern, subject, the fields split leaves
my @splits = (
    ['b\z', "ab\n", "ab\n"],
    ['b\z', 'abab', 'aba'],
    ['b\Z', "abab\n", "aba|\n"],
    ['b$', "ab\n", "a|\n"],
    ['(?m)b$', "ab\nab", "a|\na"],
    ['b\Z\n', "ab\nc", "ab\nc"],
    ['b\z\n', "ab\nc", "ab\nc"],
);

sub shown {
    my $s = shift;
    $s =~ s/\n/\\n/g;
    return $s;
}

# What =~ finds once and repeatedly: the first match, every //g match with
# pos, and the count of list-context //g.
sub results {
    my ($re, $s) = @_;
    my @all;
    while ($s =~ /$re/g) {
        push @all, "$-[0]-$+[0]" . ($+[0] == pos($s) ? '' : ' pos ' . pos($s));
    }
    my $count = () = $s =~ /$re/g;
    my $first = $s =~ $re ? "$-[0]-$+[0]" : '';
    return "first $first all @all count $count";
}

sub want {
    my $spans = shift;
    my @all = split / /, $spans;
    my $first = @all ? $all[0] : '';
    return "first $first all @all count " . scalar(@all);
}

sub pass {
    my ($label, $with_match) = @_;
    for my $c (@cases) {
        my ($p, $s, $spans) = @$c;
        my $re = qr/$p/;
        my $name = "$label /$p/ on '" . shown($s) . "'";
        is(results($re, $s), want($spans), $name);
        my $copy = $s;
        study $copy;
        is(results($re, $copy), want($spans), "$name, studied");
        if ($with_match && $spans ne '') {
            $s =~ $re;
            my ($from, $to) = split /-/, (split / /, $spans)[0];
            is($with_match->(), substr($s, $from, $to - $from), "$name: \$&");
        }
    }
    for my $c (@splits) {
        my ($p, $s, $want) = @$c;
        is(join('|', split /$p/, $s), $want, "$label split /$p/ on '" . shown($s) . "'");
    }
}

pass('shortcut');
my $amp = eval q{ sub { $& } };
pass('matcher', $amp);
done_testing();
