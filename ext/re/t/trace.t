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
                                  failed...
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
                                  State:    1 Accepted:    0 Charid:  3 CP:  62 After State:    5
                                  State:    5 Accepted:    0 Charid:  4 CP:  61 After State:    6
                                  State:    6 Accepted:    0 Charid:  5 CP:  72 After State:    7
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
   0 <> <ab>                 | Charid:  1 CP:  61 State:    1, word=0 - legal
   1 <a> <b>                 |State:    2, word=1 - accepting
Matches word #1 at position 0. Trying full pattern...
   0 <> <ab>                 |  1:TRIE-EXACT[ab](7)
                                  State:    1 Accepted:    0 Charid:  1 CP:  61 After State:    2
                                  got 1 possible matches
                                  only one match left: #1 <a>
   1 <a> <b>                 |  7:END(0)
Match successful!
Matching REx "[ab]|c" against "x"
   0 <> <x>                  |  1:BRANCH(13)
   0 <> <x>                  |  2:  ANYOF[ab][](16)
                                    failed...
   0 <> <x>                  | 13:BRANCH(16)
   0 <> <x>                  | 14:  EXACT <c>(16)
                                    failed...
                                  BRANCH failed...
   1 <x> <>                  |  1:BRANCH(13)
   1 <x> <>                  |  2:  ANYOF[ab][](16)
                                    failed...
   1 <x> <>                  | 13:BRANCH(16)
   1 <x> <>                  | 14:  EXACT <c>(16)
                                    failed...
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
    ['the parse pass lines show the pattern ahead as it is', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 1 }
use re 'debug';
"" =~ /a
/;
IN
Compiling REx "a%n"
Starting first pass (sizing)
 >a
<           |   1|  reg    
                |    |    brnc   
                |    |      piec   
                |    |        atom   
Required size 3 nodes
Starting second pass (creation)
 >a
<           |   1|  reg    
                |    |    brnc   
                |    |      piec   
                |    |        atom   
 ><             |   4|    tail~ EXACT <a\n> (1) -> END
first at 1
Freeing REx: "a%n"
OUT
    ['the parse trace: position lines, chain links and the alternatives\' linker', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 1 }
use re 'debug';
my $r = qr/a|bc/;
IN
Compiling REx "a|bc"
Starting first pass (sizing)
 >a|bc<         |   1|  reg    
                |    |    brnc   
                |    |      piec   
                |    |        atom   
 >|bc<          |   3|    inst - BRANCH
 >bc<           |   4|    brnc   
                |   5|      piec   
                |    |        atom   
Required size 7 nodes
Starting second pass (creation)
 >a|bc<         |   1|  reg    
                |    |    brnc   
                |    |      piec   
                |    |        atom   
 >|bc<          |   3|    inst - BRANCH
 >bc<           |   4|    brnc   
                |   5|      piec   
                |    |        atom   
 ><             |   7|    tail~ BRANCH (1) -> BRANCH
                |   8|    tail~ BRANCH (4) -> END
                |    |    tsdy~ EXACT <a> (2) -> EXACT
                |    |        ~ attach to END (7) offset to 5
                |    |    tsdy~ EXACT <bc> (5) -> EXACT
                |    |        ~ attach to END (7) offset to 2

Multi Top Level
Freeing REx: "a|bc"
OUT
    ['the parse trace of a quantified group, and the first node', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 1 }
use re 'debug';
my $r = qr/(b)*c/;
IN
Compiling REx "(b)*c"
Starting first pass (sizing)
 >(b)*c<        |   1|  reg    
                |    |    brnc   
                |    |      piec   
                |    |        atom   
 >b)*c<         |    |          reg    
                |   3|            brnc   
                |    |              piec   
                |    |                atom   
 >c<            |   8|        inst - CURLYX
                |  11|      piec   
                |    |        atom   
Required size 13 nodes
Starting second pass (creation)
 >(b)*c<        |   1|  reg    
                |    |    brnc   
                |    |      piec   
                |    |        atom   
 >b)*c<         |    |          reg    
                |   3|            brnc   
                |    |              piec   
                |    |                atom   
 >)*c<          |   5|            tail~ OPEN1 (1) -> EXACT
                |   7|            tail~ EXACT <b> (3) -> CLOSE
 >c<            |   8|        tail~ OPEN1 (1)  
                |    |            ~ EXACT <b> (3)  
                |    |            ~ CLOSE1 (5) -> WHILEM
                |    |        inst - CURLYX
                |  11|        tail~ CURLYX[222] {0,0} (1) -> NOTHING
                |    |      piec   
                |    |        atom   
 ><             |  13|      tail~ CURLYX[0] {0,32767} (1)  
                |    |          ~ NOTHING (10) -> EXACT
                |  14|    tail~ CURLYX[0] {0,32767} (1)  
                |    |        ~ NOTHING (10)  
                |    |        ~ EXACT <c> (11) -> END
first at 1
Freeing REx: "(b)*c"
OUT
    ['the optimiser: joined literals, first nodes and a study of a quantified group', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 2 }
use re 'debug';
my $r = qr/(ab)+c/;
IN
Compiling REx "(ab)+c"
first:>  1: CURLYX[0] {1,32767} (10)
first:>  3: OPEN1 (5)
Peep>  1: CURLYX[0] {1,32767} (10)
  Peep>  3: OPEN1 (5)
  Peep>  5: EXACT <ab> (7)
    join>  5: EXACT <ab> (7)
  Peep>  7: CLOSE1 (9)
  Peep>  9: WHILEM (0)
  Peep>  3: OPTIMIZED (5)
  Peep>  5: EXACT <ab> (7)
    join>  5: EXACT <ab> (7)
    skip:>  7: OPTIMIZED (9)
Peep> 10: NOTHING (11)
Peep> 11: EXACT <c> (13)
  join> 11: EXACT <c> (13)
minlen: 3 r->minlen:0
Freeing REx: "(ab)+c"
OUT
    ['the optimiser: a trie at the top makes a second study', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 2 }
use re 'debug';
my $r = qr/foo|bar/;
IN
Compiling REx "foo|bar"
Peep>  1: BRANCH (4)
  Peep>  2: EXACT <foo> (7)
    join>  2: EXACT <foo> (7)
  Peep>  5: EXACT <bar> (7)
    join>  5: EXACT <bar> (7)
    make_trie start==1, first==1, last==7, tail==7 depth=1
Restudying
Peep>  1: TRIE-EXACT[bf] (7)
minlen: 3 r->minlen:0
Freeing REx: "foo|bar"
OUT
    ['the study data of a quantified group', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0x100002 }
use re 'debug';
my $r = qr/a(?:bc)*d/;
IN
Compiling REx "a(?:bc)*d"
Peep:Pos:0/0 Flags: 0x0 Whilem_c: 0 Lcp: 0 Last:'' -1:0/0 *Fixed:'' @ 0 Float: '' @ 0/0
Peep>  1: EXACT <a> (3)
  join>  1: EXACT <a> (3)
Peep:Pos:1/0 Flags: 0x0 Whilem_c: 0 Lcp: 0 Last:'a' 1:0/0 *Fixed:'' @ 0 Float: '' @ 0/0
Peep>  3: CURLYX[0] {0,32767} (8)
commit: Pos:1/0 Flags: 0x0 Whilem_c: 0 Lcp: 0 Last:'' -1:0/0 *Fixed:'a' @ 0 Float: '' @ 0/0
  Peep:Pos:1/0 Flags: 0x0 Whilem_c: 0 Lcp: 0 Last:'' -1:0/0 *Fixed:'a' @ 0 Float: '' @ 0/0
  Peep>  5: EXACT <bc> (7)
    join>  5: EXACT <bc> (7)
  Peep:Pos:1/0 Flags: 0x0 Whilem_c: 0 Lcp: 0 Last:'' -1:0/0 *Fixed:'a' @ 0 Float: '' @ 0/0
  Peep>  7: WHILEM (0)
  pre-fin:Pos:1/0 Flags: 0x0 Whilem_c: 0 Lcp: 0 Last:'' -1:0/0 *Fixed:'a' @ 0 Float: '' @ 0/0
  post-fin:Pos:1/0 Flags: 0x0 Whilem_c: 0 Lcp: 0 Last:'' -1:0/0 *Fixed:'a' @ 0 Float: '' @ 0/0
commit: Pos:1/65534 Flags: 0x0 Whilem_c: 0 Lcp: 0 INF Last:'' -1:0/0 *Fixed:'a' @ 0 Float: '' @ 0/0
Peep:Pos:1/65534 Flags: 0x0 Whilem_c: 0 Lcp: 0 INF Last:'' -1:0/0 Fixed:'a' @ 0 *Float: '' @ 0/0
Peep>  8: NOTHING (9)
Peep:Pos:1/65534 Flags: 0x0 Whilem_c: 0 Lcp: 0 INF Last:'' -1:0/0 Fixed:'a' @ 0 *Float: '' @ 0/0
Peep>  9: EXACT <d> (11)
  join>  9: EXACT <d> (11)
pre-fin:Pos:2/65534 Flags: 0x0 Whilem_c: 0 Lcp: 0 INF Last:'d' 2:1/2147483647 Fixed:'a' @ 0 *Float: '' @ 0/0
post-fin:Pos:2/2147483645 Flags: 0x0 Whilem_c: 0 Lcp: 0 INF Last:'d' 2:1/2147483647 Fixed:'a' @ 0 *Float: '' @ 0/0
commit: Pos:2/2147483645 Flags: 0x0 Whilem_c: 0 Lcp: 0 Last:'' -1:1/2147483647 Fixed:'a' @ 0 *Float: 'd' @ 1/2147483647
minlen: 2 r->minlen:0
Freeing REx: "a(?:bc)*d"
OUT
    ['a trie built by the list compiler, and its failure table', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0x10004; ${^RE_TRIE_MAXBUF} = 0 }
use re 'debug';
my $r = qr/ab|ac|d/;
IN
Compiling REx "ab|ac|d"
    TRIE(NATIVE): W:3 C:5 Uq:4 Min:1 Max:2
    Compiling trie using list compiler
    State :Word | Transition Data
    ------:-----+-----------------
        1 :     |    a:  0=   2 |    d:  3=   5 | 
        2 :     |    b:  1=   3 |    c:  2=   4 | 
        3 :W   1| 
        4 :W   2| 
        5 :W   3| 
    Statecount:6 Lasttrans:7
    Char : Match Base  Ofs     a   b   c   d
    State|---------------------------------------
    #   1|       @   4 + 0[    2   .   .   5]
    #   2|       @   7 + 1[    .   3   4   .]
    #   3| W   1 @   0 
    #   4| W   2 @   0 
    #   5| W   3 @   0 
    MJD offset:1 MJD length:7
Stclass Failtable (6 states): 0, 1, 1, 1, 1, 1
Freeing REx: "ab|ac|d"
OUT
    ['a trie built by the table compiler, whose common prefix moves its start', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0x10004 }
use re 'debug';
my $r = qr/xy(?:abc|abd)/;
IN
Compiling REx "xy(?:abc|abd)"
    TRIE(NATIVE): W:2 C:6 Uq:4 Min:3 Max:3
    Compiling trie using table compiler
    Char :    a   b   c   d
    State+-----------------
       1 :    2   .   .   . (   1)
       2 :    .   3   .   . (   1)
       3 :    .   .   4   5 (   2)
       4 :    .   .   .   . (   0) W   1
       5 :    .   .   .   . (   0) W   2
    Alloc: 29 Orig: 21 elements, Final:4. Savings of %80.95
    Statecount:6 Lasttrans:5
    Char : Match Base  Ofs     a   b   c   d
    State|---------------------------------------
    #   1|       @   4 + 0[    2   .   .   .]
    #   2|       @   4 + 1[    .   3   .   .]
    #   3|       @   4 + 2[    .   .   4   5]
    #   4| W   1 @   0 
    #   5| W   2 @   0 
    Prefix State: 1 Idx:0 Char='a'
    Prefix State: 2 Idx:1 Char='b'
    New Start State=3 Class: [cd]
    MJD offset:6 MJD length:7
Freeing REx: "xy(?:abc|abd)"
OUT
    ['trie counters in the dump', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0xC }
use re 'debug';
my $r = qr/x(?:foo|bar)/;
IN
Compiling REx "x(?:foo|bar)"
    TRIE(NATIVE): W:2 C:6 Uq:5 Min:3 Max:3
Final program:
   1: EXACT <x> (3)
   3: TRIE-EXACT<S:1/7 W:2 L:3/3 C:6/5>[bf] (10)
      <foo> 
      <bar> 
  10: END (0)
anchored "x" at 0 (checking anchored) minlen 4 
Freeing REx: "x(?:foo|bar)"
OUT
    ['a failing match with its state stack pushed and popped', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0x8FF00 }
use re 'debug';
"ab" =~ /^(?:a\d|a)[cd]/;
IN
Matching REx "^(?:a\d|a)[cd]" against "ab"
   0 <> <ab>                 |  1:BOL(2)
   0 <> <ab>                 |  2:TRIE-EXACT[a](10)
                                  State:    1 Accepted:    0 Charid:  1 CP:  61 After State:    2
                                  got 2 possible matches
                                  trying alternation #1 <a> at node #5 
    push TRIE_next[Y]
   1 <a> <b>                 |  5:  DIGIT(10)
                                    failed...
      pop TRIE_next[Y]
                                  only one match left: #2 <a>
   1 <a> <b>                 | 10:ANYOF[cd][](21)
                                  failed...
Match failed
OUT
    ['the whole state stack listed at each push', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0x28FF00 }
use re 'debug';
"ab" =~ /^(?:a\d|a)[cd]/;
IN
Matching REx "^(?:a\d|a)[cd]" against "ab"
   0 <> <ab>                 |  1:BOL(2)
   0 <> <ab>                 |  2:TRIE-EXACT[a](10)
                                  State:    1 Accepted:    0 Charid:  1 CP:  61 After State:    2
                                  got 2 possible matches
                                  trying alternation #1 <a> at node #5 
                                  #0   TRIE_next  yes
   1 <a> <b>                 |  5:  DIGIT(10)
                                    failed...
      pop TRIE_next[Y]
                                  only one match left: #2 <a>
   1 <a> <b>                 | 10:ANYOF[cd][](21)
                                  failed...
Match failed
OUT
    ['a minimal loop: captures saved and restored, and trying longer', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0x40FF00 }
use re 'debug';
"abc" =~ /^(?:(a)|b)*?c/;
IN
Guessing start of match in sv for REx "^(?:(a)|b)*?c" against "abc"
Found floating substr "c" at offset 2...
Guessed: match at offset 0
Matching REx "^(?:(a)|b)*?c" against "abc"
   0 <> <abc>                |  1:BOL(2)
   0 <> <abc>                |  2:MINMOD(3)
   0 <> <abc>                |  3:CURLYX[0] {0,32767}(17)
   0 <> <abc>                | 16:  WHILEM[1/1](0)
                                    whilem: matched 0 out of 0..32767
   0 <> <abc>                | 17:    NOTHING(18)
   0 <> <abc>                | 18:    EXACT <c>(20)
                                      failed...
     restoring \1..\1 to undef
                                    trying longer...
   0 <> <abc>                |  5:    BRANCH(12)
   0 <> <abc>                |  6:      OPEN1(8)
   0 <> <abc>                |  8:      EXACT <a>(10)
   1 <a> <bc>                | 10:      CLOSE1(16)
   1 <a> <bc>                | 16:      WHILEM[1/1](0)
                                        whilem: matched 1 out of 0..32767
     saving \1 0(0)..1
   1 <a> <bc>                | 17:        NOTHING(18)
   1 <a> <bc>                | 18:        EXACT <c>(20)
                                          failed...
     restoring \1 to 0(0)..1
                                        trying longer...
     saving \1 0(0)..1
   1 <a> <bc>                |  5:        BRANCH(12)
   1 <a> <bc>                |  6:          OPEN1(8)
   1 <a> <bc>                |  8:          EXACT <a>(10)
                                            failed...
   1 <a> <bc>                | 12:        BRANCH(15)
   1 <a> <bc>                | 13:          EXACT <b>(16)
   2 <ab> <c>                | 16:          WHILEM[1/1](0)
                                            whilem: matched 2 out of 0..32767
     saving \1 0(1)..1
   2 <ab> <c>                | 17:            NOTHING(18)
   2 <ab> <c>                | 18:            EXACT <c>(20)
   3 <abc> <>                | 20:            END(0)
Match successful!
OUT
    ['a loop whose iteration matches nothing', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0xFF00 }
use re 'debug';
"ab" =~ /^(?:x?|a)*b/;
IN
Guessing start of match in sv for REx "^(?:x?|a)*b" against "ab"
Found floating substr "b" at offset 1...
Guessed: match at offset 0
Matching REx "^(?:x?|a)*b" against "ab"
   0 <> <ab>                 |  1:BOL(2)
   0 <> <ab>                 |  2:CURLYX[0] {0,32767}(14)
   0 <> <ab>                 | 13:  WHILEM[1/1](0)
                                    whilem: matched 0 out of 0..32767
   0 <> <ab>                 |  4:    BRANCH(9)
   0 <> <ab>                 |  5:      CURLY {0,1}(13)
                                        EXACT <x> can match 0 times out of 1...
   0 <> <ab>                 | 13:        WHILEM[1/1](0)
                                          whilem: matched 1 out of 0..32767
                                          whilem: empty match detected, trying continuation...
   0 <> <ab>                 | 14:          NOTHING(15)
   0 <> <ab>                 | 15:          EXACT <b>(17)
                                            failed...
   0 <> <ab>                 |  9:    BRANCH(12)
   0 <> <ab>                 | 10:      EXACT <a>(13)
   1 <a> <b>                 | 13:      WHILEM[1/1](0)
                                        whilem: matched 1 out of 0..32767
   1 <a> <b>                 |  4:        BRANCH(9)
   1 <a> <b>                 |  5:          CURLY {0,1}(13)
                                            EXACT <x> can match 0 times out of 1...
   1 <a> <b>                 | 13:            WHILEM[1/1](0)
                                              whilem: matched 2 out of 0..32767
                                              whilem: empty match detected, trying continuation...
   1 <a> <b>                 | 14:              NOTHING(15)
   1 <a> <b>                 | 15:              EXACT <b>(17)
   2 <ab> <>                 | 17:              END(0)
Match successful!
OUT
    ['a fixed-length group repeated, giving back, and its fast bail', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0xFF00 }
use re 'debug';
"ababx" =~ /^(?:ab)*abx/;
IN
Guessing start of match in sv for REx "^(?:ab)*abx" against "ababx"
Found floating substr "abx" at offset 2...
Does not contradict STCLASS...
Guessed: match at offset 0
Matching REx "^(?:ab)*abx" against "ababx"
   0 <> <ababx>              |  1:BOL(2)
   0 <> <ababx>              |  2:CURLYM[0] {0,32767}(8)
   0 <> <ababx>              |  4:  EXACT <ab>(6)
   2 <ab> <abx>              |  6:  SUCCEED(0)
                                    subpattern success...
                                  CURLYM now matched 1 times, len=2...
   2 <ab> <abx>              |  4:  EXACT <ab>(6)
   4 <abab> <x>              |  6:  SUCCEED(0)
                                    subpattern success...
                                  CURLYM now matched 2 times, len=2...
   4 <abab> <x>              |  4:  EXACT <ab>(6)
                                    failed...
                                  CURLYM trying tail with matches=2...
                                  CURLYM Fast bail c1=97 c2=97
                                  CURLYM trying tail with matches=1...
   2 <ab> <abx>              |  8:  EXACT <abx>(10)
   5 <ababx> <>              | 10:  END(0)
Match successful!
OUT
    ['a mark and a skip to it', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0xFF00 }
use re 'debug';
"aaab" =~ /a+(*MARK:m)b(*SKIP:m)(*FAIL)|aab/;
IN
Matching REx "a+(*MARK:m)b(*SKIP:m)(*FAIL)|aab" against "aaab"
   0 <> <aaab>               |  1:BRANCH(12)
   0 <> <aaab>               |  2:  PLUS(5)
                                    EXACT <a> can match 3 times out of 32767...
   3 <aaa> <b>               |  5:    MARKPOINT:m(7)
   3 <aaa> <b>               |  7:      EXACT <b>(9)
   4 <aaab> <>               |  9:      SKIP:m(11)
   4 <aaab> <>               | 11:        OPFAIL(15)
                                          failed...
                                      setting cutpoint to mark:m...
   3 <aaa> <b>               |  1:BRANCH(12)
   3 <aaa> <b>               |  2:  PLUS(5)
                                    EXACT <a> can match 0 times out of 32767...
                                    failed...
   3 <aaa> <b>               | 12:BRANCH(15)
   3 <aaa> <b>               | 13:  EXACT <aab>(15)
                                    failed...
                                  BRANCH failed...
Match failed
OUT
    ['the G anchor from the start and from pos, and the start of the matcher', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0x80FF02 }
use re 'debug';
$_ = "aab";
/\Ga/g;
/\Ga/g;
IN
Compiling REx "\Ga"
Peep>  1: GPOS (2)
Peep>  2: EXACT <a> (4)
  join>  2: EXACT <a> (4)
minlen: 1 r->minlen:0
Compiling REx "\Ga"
Peep>  1: GPOS (2)
Peep>  2: EXACT <a> (4)
  join>  2: EXACT <a> (4)
minlen: 1 r->minlen:0
Matching REx "\Ga" against "aab"
GPOS: reginfo.ganch = strbeg
regmatch start
   0 <> <aab>                |  1:GPOS(2)
   0 <> <aab>                |  2:EXACT <a>(4)
   1 <a> <ab>                |  4:END(0)
Match successful!
Matching REx "\Ga" against "ab"
GPOS IGNOREPOS: reginfo.ganch = startpos + 0
regmatch start
   1 <a> <ab>                |  1:GPOS(2)
   1 <a> <ab>                |  2:EXACT <a>(4)
   2 <aa> <b>                |  4:END(0)
Match successful!
Freeing REx: "\Ga"
Freeing REx: "\Ga"
OUT
    ['the shifts and the search window of the start search', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0 }
use re 'debug';
my $r = qr/y.abcd/;
${^RE_DEBUG_FLAGS} = 0x100102;
"xxxyyabcd, and the subject goes on" =~ $r;
IN
Guessing start of match in sv for REx "y.abcd" against "xxxyyabcd, and the subject goes on"
Check offset min: 2 Start shift: 2 End shift 0 Real End Shift: 0
fbm_instr len=32 str=<xyyabcd, and the sub>
Found anchored substr "abcd" at offset 5...
Check offset min:2 max:2 S:5 t:3 D:-2 end:34
Does not contradict STCLASS...
Guessed: match at offset 3
Matching REx "y.abcd" against "yyabcd, and the subject goes on"
regmatch start
   3 <xxx> <yyabcd, an>      |  1:EXACT <y>(3)
   4 <xxxy> <yabcd, and>     |  3:REG_ANY(4)
   5 <xxxyy> <abcd, and >    |  4:EXACT <abcd>(6)
   9 <yabcd> <, and the >    |  6:END(0)
Match successful!
Freeing REx: "y.abcd"
OUT
    ['the trie walks of the start search and of the matcher: legal, failing and accepting steps', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0x400 }
use re 'debug';
"xabd" =~ /abc|bd/;
"ab-cd1" =~ /(?:ab|cd)\d/;
IN
Matching REx "abc|bd" against "xabd"
   0 <> <xabd>               | Scanning for legal start char...
   1 <x> <abd>               | Charid:  1 CP:  61 State:    1, word=0 - legal
   2 <xa> <bd>               | Charid:  2 CP:  62 State:    2, word=0 - legal
   3 <xab> <d>               | Charid:  4 CP:  64 State:    3, word=0 - fail
   3 <xab> <d>               | Fail transition to State:    5, word=0 - legal
   4 <xabd> <>               |State:    6, word=2 - accepting
Matches word #2 at position 2. Trying full pattern...
   2 <xa> <bd>               |  1:TRIE-EXACT[ab](7)
                                  State:    1 Accepted:    0 Charid:  2 CP:  62 After State:    5
                                  State:    5 Accepted:    0 Charid:  4 CP:  64 After State:    6
                                  got 1 possible matches
                                  only one match left: #2 <bd>
   4 <xabd> <>               |  7:END(0)
Match successful!
Matching REx "(?:ab|cd)\d" against "ab-cd1"
   0 <> <ab-cd1>             | Charid:  1 CP:  61 State:    1, word=0 - legal
   1 <a> <b-cd1>             | Charid:  2 CP:  62 State:    2, word=0 - legal
   2 <ab> <-cd1>             |State:    3, word=1 - accepting
Matches word #1 at position 0. Trying full pattern...
   0 <> <ab-cd1>             |  1:TRIE-EXACT[ac](8)
                                  State:    1 Accepted:    0 Charid:  1 CP:  61 After State:    2
                                  State:    2 Accepted:    0 Charid:  2 CP:  62 After State:    3
                                  got 1 possible matches
                                  only one match left: #1 <ab>
   2 <ab> <-cd1>             |  8:DIGIT(9)
                                  failed...
Pattern failed. Looking for new start point...
   1 <a> <b-cd1>             | Scanning for legal start char...
   3 <ab-> <cd1>             | Charid:  3 CP:  63 State:    1, word=0 - legal
   4 <ab-c> <d1>             | Charid:  4 CP:  64 State:    4, word=0 - legal
   5 <ab-cd> <1>             |State:    5, word=2 - accepting
Matches word #2 at position 3. Trying full pattern...
   3 <ab-> <cd1>             |  1:TRIE-EXACT[ac](8)
                                  State:    1 Accepted:    0 Charid:  3 CP:  63 After State:    4
                                  State:    4 Accepted:    0 Charid:  4 CP:  64 After State:    5
                                  got 1 possible matches
                                  only one match left: #2 <cd>
   5 <ab-cd> <1>             |  8:DIGIT(9)
   6 <ab-cd1> <>             |  9:END(0)
Match successful!
OUT
    ['where the text of each node lies in the pattern: atoms, quantifiers, groups and a trie', <<'IN', <<'OUT'],
BEGIN { ${^RE_DEBUG_FLAGS} = 0x20008 }
use re 'debug';
my $r = qr/ab(c|de)*f{2,3}$/;
my $s = qr/x[yz]+?\d/;
my $t = qr/(?x) a (?=b) c/;
IN
Compiling REx "ab(c|de)*f{2,3}$"
Got 180 bytes for offset annotations.
Final program:
   1: EXACT <ab> (3)
   3: CURLYX[0] {0,32767} (16)
   5:   OPEN1 (7)
   7:     TRIE-EXACT[cd] (13)
          <c> 
          <de> 
  13:   CLOSE1 (15)
  15: WHILEM[1/1] (0)
  16: NOTHING (17)
  17: CURLY {2,3} (21)
  19:   EXACT <f> (0)
  21: EOL (22)
  22: END (0)
anchored "ab" at 0 floating "ff"$ at 2..2147483647 (checking floating) minlen 4 
Offsets: [22]
	1:1[2] 3:9[1] 5:3[1] 7:4[4] 13:8[1] 15:10[0] 16:10[0] 17:11[5] 19:10[1] 21:16[1] 22:17[0] 
Compiling REx "x[yz]+?\d"
Got 140 bytes for offset annotations.
Final program:
   1: EXACT <x> (3)
   3: MINMOD (4)
   4: PLUS (16)
   5:   ANYOF[yz][] (0)
  16: DIGIT (17)
  17: END (0)
anchored "x" at 0 (checking anchored) minlen 3 
Offsets: [17]
	1:1[1] 3:7[1] 4:6[1] 5:2[4] 16:8[2] 17:10[0] 
Compiling REx "(?x) a (?=b) c"
Got 92 bytes for offset annotations.
Final program:
   1: EXACT <a> (3)
   3: IFMATCH[0] (9)
   5:   EXACT <b> (7)
   7:   SUCCEED (0)
   8:   TAIL (9)
   9: EXACT <c> (11)
  11: END (0)
anchored "ac" at 0 (checking anchored) minlen 2 
Offsets: [11]
	1:6[2] 3:8[6] 5:11[1] 7:12[0] 8:12[0] 9:14[1] 11:15[0] 
Freeing REx: "ab(c|de)*f{2,3}$"
Freeing REx: "x[yz]+?\d"
Freeing REx: "(?x) a (?=b) c"
OUT
);

plan(scalar(@cases) + 2);
for my $c (@cases) {
    my ($name, $program, $want) = @$c;
    is(trace($program), $want, $name);
}

# Each record is also reported as a warning, with the line of the compiler
# that made it (not compared).
(my $records = trace(<<'IN')) =~ s/^\*\* \(\d+\)/** (N)/mg;
BEGIN { ${^RE_DEBUG_FLAGS} = 0x40000 }
use re 'debug';
my $r = qr/a*b/;
IN
is($records, <<'OUT', 'the records as they are made: a star inserted before its atom');
** (N) offset of node 1 is 1.
** (N) size of node 1 is 0.
** (N) offset of node 1 is 1.
** (N) size of node 1 is 1.
** (N) offset of node 1 is 3.
** (N) size of node 1 is 0.
** (N) offset of node 1 is 2.
** (N) size of node 1 is 1.
** (N) offset of node 4 is 3.
** (N) size of node 4 is 0.
** (N) offset of node 4 is 3.
** (N) size of node 4 is 1.
** (N) offset of node 6 is 4.
** (N) size of node 6 is 0.
OUT

# With the flags unset, the first traced operation sets the default.
is(trace(<<'IN'), "65288\n", 'the default flags word');
use re 'debug';
BEGIN { ${^RE_DEBUG_FLAGS} = undef; open STDERR, '>', '/dev/null' }
my $r = qr/a/;
print STDOUT ${^RE_DEBUG_FLAGS}, "\n";
IN
