# A tied handle hears open, close, eof, seek and tell through its methods.
use Check;

package Recorder;
my @calls;
sub TIEHANDLE { my $class = shift; return bless {}, $class }
sub OPEN { shift; push @calls, "OPEN(@_)"; return "opened" }
sub CLOSE { push @calls, "CLOSE(" . (@_ - 1) . ")"; return "closed" }
sub EOF { shift; push @calls, "EOF(@_)"; return "at end" }
sub SEEK { shift; push @calls, "SEEK(@_)"; return "sought" }
sub TELL { push @calls, "TELL(" . (@_ - 1) . ")"; return 42 }
sub READLINE { return "line\n" }

package main;

tie *FH, 'Recorder';
is(open(FH, "<", "some", "more"), "opened", "open calls OPEN");
is(open(FH, ">x"), "opened", "two-argument open calls OPEN");
is(close(FH), "closed", "close calls CLOSE");
is(eof(FH), "at end", "eof(FH) calls EOF");
my $l = <FH>;
is(eof, "at end", "eof without operand calls EOF of the last handle read");
is(seek(FH, 10, 1), "sought", "seek calls SEEK");
is(sysseek(FH, 3, 0), "sought", "sysseek calls SEEK too");
is(tell(FH), 42, "tell calls TELL");
is(tell, 42, "tell without operand calls TELL of the last handle read");
is(join(" ", @calls),
   "OPEN(< some more) OPEN(>x) CLOSE(0) EOF(1) EOF(0) SEEK(10 1) SEEK(3 0) TELL(0) TELL(0)",
   "each method got the op's operands");
untie *FH;

@calls = ();
tie *ARGV, 'Recorder';
is(eof(), "at end", "eof() calls EOF of ARGV");
is("@calls", "EOF(2)", "with 2");
untie *ARGV;

done_testing();
