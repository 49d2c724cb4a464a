# Dereferencing a tied scalar runs its FETCH once each time and uses what it
# gave, with and without the specialised run functions.
use Check;

my $prog = 'deref-tied.zv';
my $expected = <<'END';
list: a1 b1 (1)
count: 2 a3 (2)
boolean: y a5 (2)
element: a6 (1)
element in a block: b7 (1)
last index: 1 b9 (2)
slice: a10,b10 (1)
package scalar: p1 (1)
push:  (1)
element store:  (1)
foreach: a13b13 (1)
hash list: k,h1 (1)
hash element: h2 (1)
hash element in a block: h3 (1)
keys: k (1)
exists: y (1)
nested store:  (1)
scalar: s1 (1)
scalar in a block: s2 (1)
call: c1 (1)
arrow call: c2 (1)
method: m1 (1)
glob: *main::STDOUT (1)
list: a14 b14 (1)
count: 2 a16 (2)
boolean: y a18 (2)
element: a19 (1)
element in a block: b20 (1)
last index: 1 b22 (2)
slice: a23,b23 (1)
package scalar: p2 (1)
push:  (1)
element store:  (1)
foreach: a26b26 (1)
hash list: k,h7 (1)
hash element: h8 (1)
hash element in a block: h9 (1)
keys: k (1)
exists: y (1)
nested store:  (1)
scalar: s3 (1)
scalar in a block: s4 (1)
call: c3 (1)
arrow call: c4 (1)
method: m2 (1)
glob: *main::STDERR (1)
END

for my $env ('', 'ZORV_SPECIALISE=0') {
    my $out = `$env '$^X' $prog 2>&1`;
    is($?, 0, "the program runs $env");
    is($out, $expected, "one FETCH for each dereference $env");
}

done_testing();
