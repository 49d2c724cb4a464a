# Binding arguments of every kind into fresh lexicals gives what the general
# ops give: strings copied whole, references strong and counted.
use Check;

my $prog = 'bind-copies.zv';
sub run_with { my $env = shift; my $out = `$env '$^X' $prog 2>&1`; return ($out, $? >> 8) }
my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with specialisation');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, <<'END', 'which is the expected one');
ab!:2 abcdefg!:7 abcdefgh!:8 abcdefghijklmno!:15 abcdefghijklmnop!:16 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx!:40 !:0 ☺ab!:3 key!:3 defghij!:7 12!:2 five!:4 ō!:3
wab!:2 wabcdefg!:7 wabcdefgh!:8 wabcdefghijklmno!:15 wabcdefghijklmnop!:16 wxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx!:40 w!:0 w☺ab!:3 wkey!:3 wdefghij!:7 w12!:2 wfive!:4 wō!:3
ab!:2 abcdefg!:7 abcdefgh!:8 abcdefghijklmno!:15 abcdefghijklmnop!:16 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx!:40 !:0 ☺ab!:3 key!:3 defghij!:7 12!:2 five!:4 ō!:3
ab!:2 abcdefg!:7 abcdefgh!:8 abcdefghijklmno!:15 abcdefghijklmnop!:16 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx!:40 !:0 ☺ab!:3 key!:3 defghij!:7 12!:2 five!:4 ō!:3
wab!:2 wabcdefg!:7 wabcdefgh!:8 wabcdefghijklmno!:15 wabcdefghijklmnop!:16 wxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx!:40 w!:0 w☺ab!:3 wkey!:3 wdefghij!:7 w12!:2 wfive!:4 wō!:3
ab!:2 abcdefg!:7 abcdefgh!:8 abcdefghijklmno!:15 abcdefghijklmnop!:16 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx!:40 !:0 ☺ab!:3 key!:3 defghij!:7 12!:2 five!:4 ō!:3
ab abcdefg abcdefgh abcdefghijklmno abcdefghijklmnop xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx 
55five
1.22.3331.22.333
y!:1y!:1
f0!:2f1!:2f2!:2
bound D1 1 bound D3 3 bound D2 2 bound D4 4
D5 alive5 freed D7 alive7 freed D6 alive6 freed D8 alive8 freed
2,ov7,8,6 1,ov7,8,5
str!:3 longer string value!:19
sabc,ARRAY,sdefg,HASH,sxxxxxxxxxxxxxxxxxxxx,SCALAR,s3,SCALAR,s18446744073709551615,ARRAY
END

done_testing();
