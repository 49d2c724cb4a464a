# Group numbers and counts too large for 32 bits: never read as a small or
# negative number (a backreference to a group past the end, or x{1}).
use Check;

for my $n ('8188888888', '2147483648', '99999999999') {
    my $re = eval { qr/(x)\\$n/ };
    ok(!defined $re || !("x" =~ $re), "\\$n refers to no group of one") or diag($@);
}
for my $q ('{4294967297}', '{2,4294967297}', '{99999999999}') {
    ok(!defined eval { qr/x$q/ } && $@ =~ /^Quantifier in \{,\} bigger than 32766/, "x$q is too big")
        or diag($@);
}
done_testing();
