# Under /i a subject character may fold to several (U+00DF to "ss", U+FB01 to
# "fi"): an alternation of literals made into a trie must match what the same
# alternation matches without one (${^RE_TRIE_MAXBUF} at -1 builds none).
use utf8;
use Check;

my @alternations = (
    '(?:ss|sa|ß)',
    '(?:fi|fo|ﬁ)',
    '^(?:strasse|straße)$',
    '(?:straße|strasse|strand)',
    # words that are folds of each other
    '(?:ß|ss|SS|ẞ)',
    '(?:ﬁ|fi|FI)',
    '(?:ŉ|ʼn|x)',
    # ASCII words, a trie of bytes: with a prefix they share, a word that is
    # the start of a fold, words that go on after "ss"
    '(?:ss|sa)',
    '(?:fi|fo)',
    'x(?:fi|fo)y',
    '(?:s|x)',
    '(?:f|x)a',
    '(?:ss|x)a',
    '(?:ssa|x)',
    '(?:n|x)',
    # three characters that match one U+0390 or U+03B0
    "(?:\x{3B9}\x{308}\x{301}|\x{3C5}\x{308}\x{301})",
    # a word whose fold is longer than the subject's bytes
    '(?:ff|ẞ)',
);
my @subjects = (
    'ss', 'SS', 'ß', 'ẞ', 'aß', 'sß', 'ßa', 'xßa', 'sa', 'fi', 'ﬁ', 'aﬁ', 'xﬁy',
    'ﬀa', 'fo', 'strasse', 'STRASSE', 'straße', 'STRAßE', 'strand', 'ŉ', 'ʼn', 'ʼN',
    "\x{390}", "a\x{3B0}", 'x',
);

sub shown {
    my $s = shift;
    return join '', map { ord($_) < 128 ? $_ : sprintf('\x{%X}', ord $_) } split //, $s;
}

sub result {
    my ($pattern, $buf, $subject) = @_;
    ${^RE_TRIE_MAXBUF} = $buf;
    my $source = "$pattern(?#$buf)"; # a text of its own, compiled afresh
    my $re = qr/$source/i;
    return $subject =~ $re ? "$-[0]-$+[0]" : 'no';
}

my $compared = 0;
for my $p (@alternations) {
    for my $s (@subjects) {
        my @forms = ($s);
        my $bytes = $s;
        push @forms, $bytes if utf8::downgrade($bytes, 1);
        for my $subject (@forms) {
            my $kind = utf8::is_utf8($subject) ? '' : ' (bytes)';
            is(result($p, 65536, $subject), result($p, -1, $subject),
               '/' . shown($p) . "/i on '" . shown($subject) . "'$kind");
            $compared++;
        }
    }
}
${^RE_TRIE_MAXBUF} = 65536;

# And what they match.
ok('ﬁ' =~ /(?:fi|fo)/i && $& eq 'ﬁ', 'a ligature matches a word it folds to');
ok('ß' =~ /(?:ss|sa)/i, 'a sharp s matches "ss"');
ok(!('ß' =~ /^(?:s|x)/i), 'not a word that is half its fold');
ok('ßx' =~ /(?:ssa|ß)/i && $& eq 'ß', 'a word after one that starts "ss"');

done_testing();
