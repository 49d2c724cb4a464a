# A match that dies part way through a //g list leaves no capture array behind
# (the sanitizer build checks for leaks at exit).
use Check;

for (1 .. 3) {
    my @got = eval { 'b' =~ /|\p{NoSuchProp}/g };
    ok(index($@, 'Can\'t find Unicode property definition "NoSuchProp"') == 0,
       'a property that is not there dies while matching') or diag($@);
}
for (1 .. 3) {
    my $n = 0;
    my @got = eval { 'aaa' =~ /(a)(?{ die "stop\n" if $n++ })/g };
    is($@, "stop\n", 'a code block dies in a later match');
}
done_testing();
