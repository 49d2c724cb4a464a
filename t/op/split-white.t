# split ' ' of byte strings gives the same fields with and without the
# specialised run functions, and the expected ones.
use Check;

my $expected = <<'END';
1640 cases, 0 wrong
ab<0b>!cd<00>!ef|gh<85>ij<a0>kl|mnopqrstuvw|x
<01>!!!!!!!|!<01>!!!!!!!!
one|two<20>three<20>four
one|two|
3
15001 w1 w10000 end
10000
58894
[x],[yy],[zzzzzzzzzz]
p|q|r
4|1|1|1
END

for my $env ('', 'ZORV_SPECIALISE=0') {
    my $out = `$env '$^X' split-white.zv 2>&1`;
    is($?, 0, "the program runs ($env)");
    is($out, $expected, "and gives the expected fields ($env)");
}

done_testing();
