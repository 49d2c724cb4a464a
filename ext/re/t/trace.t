# The traces of the debugging engine, run in a child whose standard error is
# compared whole with what the compile and match steps must print.
use Check;

my $n = 0;
sub trace {
    my ($program) = @_;
    my $file = "$ENV{TMPDIR}/trace" . ++$n . ".zm";
    open my $fh, '>', $file or die "$file: $!";
    print $fh $program;
    close $fh;
    my $out = `"$^X" "$file" 2>&1`;
    return $out;
}

my @cases = (
    ['a literal that the start search settles', <<'IN', <<'OUT'],
use re 'debug';
"xxabcx" =~ /abc/;
IN
Compiling REx "abc"
Final program:
   1: EXACT <abc> (3)
   3: END (0)
anchored "abc" at 0 (checking anchored isall) minlen 3 
Guessing start of match in sv for REx "abc" against "xxabcx"
Found anchored substr "abc" at offset 2...
Guessed: match at offset 2
Freeing REx: "abc"
OUT
    ['classes, and a match that backtracks to the next start', <<'IN', <<'OUT'],
use re 'debug';
"a-b" =~ /[a\-z][abc]\n?/;
IN
Compiling REx "[a\-z][abc]\n?"
Final program:
   1: ANYOF[\-az][] (12)
  12: ANYOF[abc][] (23)
  23: CURLY {0,1} (27)
  25:   EXACT <\n> (0)
  27: END (0)
stclass ANYOF[\-az][] minlen 2 
Matching REx "[a\-z][abc]\n?" against "a-b"
   0 <> <a-b>                |  1:ANYOF[\-az][](12)
   1 <a> <-b>                | 12:ANYOF[abc][](23)
   1 <a> <-b>                |  1:ANYOF[\-az][](12)
   2 <a-> <b>                | 12:ANYOF[abc][](23)
   3 <a-b> <>                | 23:CURLY {0,1}(27)
                                  EXACT <\n> can match 0 times out of 1...
   3 <a-b> <>                | 27:  END(0)
Match successful!
Freeing REx: "[a\-z][abc]\n?"
OUT
    ['an alternation of literals becomes a trie', <<'IN', <<'OUT'],
use re 'debug';
"xbarz" =~ /(?:foo|bar|baz)z/;
IN
Compiling REx "(?:foo|bar|baz)z"
Final program:
   1: TRIE-EXACT[bf] (11)
      <foo> 
      <bar> 
      <baz> 
  11: EXACT <z> (13)
  13: END (0)
anchored "z" at 3 (checking anchored) stclass AHOCORASICK-EXACT[bf] minlen 4 
Guessing start of match in sv for REx "(?:foo|bar|baz)z" against "xbarz"
Found anchored substr "z" at offset 4...
Guessed: match at offset 1
Matching REx "(?:foo|bar|baz)z" against "barz"
   1 <x> <barz>              |  1:TRIE-EXACT[bf](11)
                                  got 1 possible matches
                                  only one match left: #2 <bar>
   4 <xbar> <z>              | 11:EXACT <z>(13)
   5 <xbarz> <>              | 13:END(0)
Match successful!
Freeing REx: "(?:foo|bar|baz)z"
OUT
    ['failing matches: refused by the start search, or by the matcher at every start', <<'IN', <<'OUT'],
use re 'debug';
"xyz" =~ /a.c/;
"ab" =~ /a|b/;
"x" =~ /[ab]|c/;
IN
Compiling REx "a.c"
Final program:
   1: EXACT <a> (3)
   3: REG_ANY (4)
   4: EXACT <c> (6)
   6: END (0)
anchored "a" at 0 (checking anchored) minlen 3 
Compiling REx "a|b"
Final program:
   1: TRIE-EXACT[ab] (7)
      <a> 
      <b> 
   7: END (0)
stclass AHOCORASICK-EXACT[ab] minlen 1 
Compiling REx "[ab]|c"
Final program:
   1: BRANCH (13)
   2:   ANYOF[ab][] (16)
  13: BRANCH (FAIL)
  14:   EXACT <c> (16)
  16: END (0)
minlen 1 
Guessing start of match in sv for REx "a.c" against "xyz"
Did not find anchored substr "a"...
Match rejected by optimizer
Matching REx "a|b" against "ab"
   0 <> <ab>                 |  1:TRIE-EXACT[ab](7)
                                  got 1 possible matches
                                  only one match left: #1 <a>
   1 <a> <b>                 |  7:END(0)
Match successful!
Matching REx "[ab]|c" against "x"
   0 <> <x>                  |  1:BRANCH(13)
   0 <> <x>                  |  2:  ANYOF[ab][](16)
   0 <> <x>                  | 13:BRANCH(16)
   0 <> <x>                  | 14:  EXACT <c>(16)
                                  BRANCH failed...
   1 <x> <>                  |  1:BRANCH(13)
   1 <x> <>                  |  2:  ANYOF[ab][](16)
   1 <x> <>                  | 13:BRANCH(16)
   1 <x> <>                  | 14:  EXACT <c>(16)
                                  BRANCH failed...
Match failed
Freeing REx: "a.c"
Freeing REx: "a|b"
Freeing REx: "[ab]|c"
OUT
    ['backtracking into a greedy star', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0xFF00 }
use re 'debug';
"aab" =~ /a*ab/;
IN
Guessing start of match in sv for REx "a*ab" against "aab"
Found floating substr "ab" at offset 1...
Does not contradict STCLASS...
Guessed: match at offset 0
Matching REx "a*ab" against "aab"
   0 <> <aab>                |  1:STAR(4)
                                  EXACT <a> can match 2 times out of 32767...
   1 <a> <ab>                |  4:  EXACT <ab>(6)
   3 <aab> <>                |  6:  END(0)
Match successful!
OUT
    ['flags 8: the compile lines alone; a newline shows as %n', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 8 }
use re 'debug';
"a\nb" =~ /a
b/x;
IN
Compiling REx "a%nb"
Final program:
   1: EXACT <ab> (3)
   3: END (0)
anchored "ab" at 0 (checking anchored isall) minlen 2 
Freeing REx: "a%nb"
OUT
    ['flags 0: the engine stays, nothing is printed', <<'IN', "match\n"],
BEGIN { ${^RE_DEBUG_FLAGS} = 0 }
use re 'debug';
print STDERR "match\n" if "abc" =~ /b(c)/ && $1 eq 'c';
IN
    ['no re debug ends the traced scope', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 8 }
{
    use re 'debug';
    "a" =~ /x/;
}
"a" =~ /y/;
IN
Compiling REx "x"
Final program:
   1: EXACT <x> (3)
   3: END (0)
anchored "x" at 0 (checking anchored isall) minlen 1 
Freeing REx: "x"
OUT
    ['the parse pass lines', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 1 }
use re 'debug';
"" =~ /a
/;
IN
Compiling REx "a%n"
Starting first pass (sizing)
Required size 3 nodes
Starting second pass (creation)
Freeing REx: "a%n"
OUT
);

plan(scalar(@cases) + 1);
for my $c (@cases) {
    my ($name, $program, $want) = @$c;
    is(trace($program), $want, $name);
}

# With the flags unset, the first traced operation sets the default.
is(trace(<<'IN'), "65288\n", 'the default flags word');
use re 'debug';
BEGIN { ${^RE_DEBUG_FLAGS} = undef; open STDERR, '>', '/dev/null' }
my $r = qr/a/;
print STDOUT ${^RE_DEBUG_FLAGS}, "\n";
IN
