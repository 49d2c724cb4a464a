# Line reads that copy a line out of the handle's buffer in blocks as they scan
# it; this runs readline-blocks.zv with and without the specialised run
# functions and compares against the lines it must print.
use Check;

my $prog = 'readline-blocks.zv';
my $expected = <<'END';
growing loop: 85 of 85 right
growing defined loop: 85 of 85 right
growing assignments: 85 of 85 right, then eof
growing list: same 85
shrinking loop: 85 of 85 right
shrinking defined loop: 85 of 85 right
shrinking assignments: 85 of 85 right, then eof
shrinking list: same 85
refilled: 2 65528 9 70000 4
turns: 300 6/6 8/8 8/100 8/-
after a closed handle: 2 3000
END

for my $env ('', 'ZORV_SPECIALISE=0') {
    my $out = `$env '$^X' $prog 2>&1`;
    is($? >> 8, 0, "the program runs $env");
    is($out, $expected, "the lines read $env");
}

done_testing();
