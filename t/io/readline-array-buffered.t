# `@a = <FH>` straight from the handle's buffer; this runs
# readline-array-buffered.zv with and without the specialised run functions,
# with and without taint mode, and compares against the lines it must print.
use Check;

my $prog = 'readline-array-buffered.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
<: 6001 same 6001
  PV cur 1 len 8: 206
  PV cur 10 len 16: 207
  PV cur 11 len 16: 207
  PV cur 12 len 16: 207
  PV cur 13 len 16: 206
  PV cur 14 len 16: 206
  PV cur 15 len 16: 206
  PV cur 16 len 24: 207
  PV cur 17 len 24: 207
  PV cur 18 len 24: 207
  PV cur 19 len 24: 206
  PV cur 2 len 8: 206
  PV cur 20 len 24: 206
  PV cur 21 len 24: 208
  PV cur 22 len 24: 207
  PV cur 23 len 24: 207
  PV cur 24 len 32: 207
  PV cur 25 len 32: 206
  PV cur 26 len 32: 206
  PV cur 27 len 32: 206
  PV cur 28 len 32: 206
  PV cur 29 len 32: 206
  PV cur 3 len 8: 206
  PV cur 4 len 8: 207
  PV cur 5 len 8: 207
  PV cur 6 len 8: 207
  PV cur 7 len 8: 206
  PV cur 8 len 16: 206
  PV cur 9 len 16: 206
  PV cur long len 1: 4
  PV cur long len 2: 1
  PV cur long len 3: 2
  PV cur long len 4: 2
  PV cur long len 5: 1
  PV cur long len 7: 1
  PV cur long len 8: 2
  eof
<:raw: 6001 same 6001
  eof
<:crlf: 6001 same 6001
  eof
<:mmap: 6001 same 6001
  eof
<:utf8: 6001 same 6001
  eof
after three: 5998 same 6001
  PV cur 1 len 8: 206
  PV cur 10 len 16: 207
  PV cur 11 len 16: 207
  PV cur 12 len 16: 207
  PV cur 13 len 16: 206
  PV cur 14 len 16: 206
  PV cur 15 len 16: 206
  PV cur 16 len 24: 207
  PV cur 17 len 24: 207
  PV cur 18 len 24: 207
  PV cur 19 len 24: 206
  PV cur 2 len 8: 205
  PV cur 20 len 24: 206
  PV cur 21 len 24: 208
  PV cur 22 len 24: 207
  PV cur 23 len 24: 207
  PV cur 24 len 32: 207
  PV cur 25 len 32: 206
  PV cur 26 len 32: 206
  PV cur 27 len 32: 206
  PV cur 28 len 32: 206
  PV cur 29 len 32: 206
  PV cur 3 len 8: 205
  PV cur 4 len 8: 207
  PV cur 5 len 8: 207
  PV cur 6 len 8: 207
  PV cur 7 len 8: 206
  PV cur 8 len 16: 206
  PV cur 9 len 16: 206
  PV cur long len 1: 3
  PV cur long len 2: 1
  PV cur long len 3: 2
  PV cur long len 4: 1
  PV cur long len 5: 1
  PV cur long len 6: 1
  PV cur long len 7: 1
  PV cur long len 8: 2
at the end: 0 same 6001
after read: 3665 at a line 3665
argv: 12002 12002
count: 6001
sorted: 17,36,49991,100001 PVNV 2600 16 6000
END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch);
    is($on_status, 0, "the program runs with specialised reads $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    # (tainted lines hold magic, which the shapes leave out)
    is($on, $expected, "which is the expected one") if !$switch;
}

done_testing();
