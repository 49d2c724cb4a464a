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
bound D1 1x undone bound D3 3 bound D2 2x undone bound D4 4
D5 alive5 freed D7 alive7 freed D6 alive6 freed D8 alive8 freed
2,ov7,8,6 1,ov7,8,5
str!:3 longer string value!:19
sabc,ARRAY,sdefg,HASH,sxxxxxxxxxxxxxxxxxxxx,SCALAR,s3,SCALAR,s18446744073709551615,ARRAY
5/5 5/5 U -1/-1 -1/-1 U 18446744073709551615/18446744073709551615 18446744073709551615/18446744073709551615 U 2.5/2.5 2.5/2.5 U 12/12 12/12 U 1.5/1.5 1.5/1.5 U U U U RARRAY RARRAY U xxxxxxxxxxxxxxxxxxxx/0 xxxxxxxxxxxxxxxxxxxx/0 U 7/7 7/7 U 1e+20/1e+20 1e+20/1e+20 U abcdef/0 abcdef/0 U RSCALAR RSCALAR U -3/-3 -3/-3 U 0.25/0.25 0.25/0.25 U /0 /0 U 9/9 9/9 U
5/5,-1/-1 5/5,U U,U -1/-1,18446744073709551615/18446744073709551615 -1/-1,U U,U 18446744073709551615/18446744073709551615,2.5/2.5 18446744073709551615/18446744073709551615,U U,U 2.5/2.5,12/12 2.5/2.5,U U,U 12/12,1.5/1.5 12/12,U U,U 1.5/1.5,U 1.5/1.5,U U,U U,RARRAY U,U U,U RARRAY,xxxxxxxxxxxxxxxxxxxx/0 RARRAY,U U,U xxxxxxxxxxxxxxxxxxxx/0,7/7 xxxxxxxxxxxxxxxxxxxx/0,U U,U 7/7,1e+20/1e+20 7/7,U U,U 1e+20/1e+20,abcdef/0 1e+20/1e+20,U U,U abcdef/0,RSCALAR abcdef/0,U U,U RSCALAR,-3/-3 RSCALAR,U U,U -3/-3,0.25/0.25 -3/-3,U U,U 0.25/0.25,/0 0.25/0.25,U U,U /0,9/9 /0,U U,U 9/9,U 9/9,U U,U
5/5,-1/-1,18446744073709551615/18446744073709551615 5/5,U,U U,U,U -1/-1,18446744073709551615/18446744073709551615,2.5/2.5 -1/-1,U,U U,U,U 18446744073709551615/18446744073709551615,2.5/2.5,12/12 18446744073709551615/18446744073709551615,U,U U,U,U 2.5/2.5,12/12,1.5/1.5 2.5/2.5,U,U U,U,U 12/12,1.5/1.5,U 12/12,U,U U,U,U 1.5/1.5,U,RARRAY 1.5/1.5,U,U U,U,U U,RARRAY,xxxxxxxxxxxxxxxxxxxx/0 U,U,U U,U,U RARRAY,xxxxxxxxxxxxxxxxxxxx/0,7/7 RARRAY,U,U U,U,U xxxxxxxxxxxxxxxxxxxx/0,7/7,1e+20/1e+20 xxxxxxxxxxxxxxxxxxxx/0,U,U U,U,U 7/7,1e+20/1e+20,abcdef/0 7/7,U,U U,U,U 1e+20/1e+20,abcdef/0,RSCALAR 1e+20/1e+20,U,U U,U,U abcdef/0,RSCALAR,-3/-3 abcdef/0,U,U U,U,U RSCALAR,-3/-3,0.25/0.25 RSCALAR,U,U U,U,U -3/-3,0.25/0.25,/0 -3/-3,U,U U,U,U 0.25/0.25,/0,9/9 0.25/0.25,U,U U,U,U /0,9/9,U /0,U,U U,U,U 9/9,U,U 9/9,U,U U,U,U
5/5,-1/-1,18446744073709551615/18446744073709551615,2.5/2.5,12/12 5/5,U,U,U,U U,U,U,U,U -1/-1,18446744073709551615/18446744073709551615,2.5/2.5,12/12,1.5/1.5 -1/-1,U,U,U,U U,U,U,U,U 18446744073709551615/18446744073709551615,2.5/2.5,12/12,1.5/1.5,U 18446744073709551615/18446744073709551615,U,U,U,U U,U,U,U,U 2.5/2.5,12/12,1.5/1.5,U,RARRAY 2.5/2.5,U,U,U,U U,U,U,U,U 12/12,1.5/1.5,U,RARRAY,xxxxxxxxxxxxxxxxxxxx/0 12/12,U,U,U,U U,U,U,U,U 1.5/1.5,U,RARRAY,xxxxxxxxxxxxxxxxxxxx/0,7/7 1.5/1.5,U,U,U,U U,U,U,U,U U,RARRAY,xxxxxxxxxxxxxxxxxxxx/0,7/7,1e+20/1e+20 U,U,U,U,U U,U,U,U,U RARRAY,xxxxxxxxxxxxxxxxxxxx/0,7/7,1e+20/1e+20,abcdef/0 RARRAY,U,U,U,U U,U,U,U,U xxxxxxxxxxxxxxxxxxxx/0,7/7,1e+20/1e+20,abcdef/0,RSCALAR xxxxxxxxxxxxxxxxxxxx/0,U,U,U,U U,U,U,U,U 7/7,1e+20/1e+20,abcdef/0,RSCALAR,-3/-3 7/7,U,U,U,U U,U,U,U,U 1e+20/1e+20,abcdef/0,RSCALAR,-3/-3,0.25/0.25 1e+20/1e+20,U,U,U,U U,U,U,U,U abcdef/0,RSCALAR,-3/-3,0.25/0.25,/0 abcdef/0,U,U,U,U U,U,U,U,U RSCALAR,-3/-3,0.25/0.25,/0,9/9 RSCALAR,U,U,U,U U,U,U,U,U -3/-3,0.25/0.25,/0,9/9,U -3/-3,U,U,U,U U,U,U,U,U 0.25/0.25,/0,9/9,U,U 0.25/0.25,U,U,U,U U,U,U,U,U /0,9/9,U,U,U /0,U,U,U,U U,U,U,U,U 9/9,U,U,U,U 9/9,U,U,U,U U,U,U,U,U
5/5 5/5 U -1/-1 -1/-1 U 18446744073709551615/18446744073709551615 18446744073709551615/18446744073709551615 U 2.5/2.5 2.5/2.5 U 12/12 12/12 U 1.5/1.5 1.5/1.5 U U U U RARRAY RARRAY U xxxxxxxxxxxxxxxxxxxx/0 xxxxxxxxxxxxxxxxxxxx/0 U 7/7 7/7 U 1e+20/1e+20 1e+20/1e+20 U abcdef/0 abcdef/0 U RSCALAR RSCALAR U -3/-3 -3/-3 U 0.25/0.25 0.25/0.25 U /0 /0 U 9/9 9/9 U
5/5,-1/-1,18446744073709551615/18446744073709551615 5/5,U,U U,U,U -1/-1,18446744073709551615/18446744073709551615,2.5/2.5 -1/-1,U,U U,U,U 18446744073709551615/18446744073709551615,2.5/2.5,12/12 18446744073709551615/18446744073709551615,U,U U,U,U 2.5/2.5,12/12,1.5/1.5 2.5/2.5,U,U U,U,U 12/12,1.5/1.5,U 12/12,U,U U,U,U 1.5/1.5,U,RARRAY 1.5/1.5,U,U U,U,U U,RARRAY,xxxxxxxxxxxxxxxxxxxx/0 U,U,U U,U,U RARRAY,xxxxxxxxxxxxxxxxxxxx/0,7/7 RARRAY,U,U U,U,U xxxxxxxxxxxxxxxxxxxx/0,7/7,1e+20/1e+20 xxxxxxxxxxxxxxxxxxxx/0,U,U U,U,U 7/7,1e+20/1e+20,abcdef/0 7/7,U,U U,U,U 1e+20/1e+20,abcdef/0,RSCALAR 1e+20/1e+20,U,U U,U,U abcdef/0,RSCALAR,-3/-3 abcdef/0,U,U U,U,U RSCALAR,-3/-3,0.25/0.25 RSCALAR,U,U U,U,U -3/-3,0.25/0.25,/0 -3/-3,U,U U,U,U 0.25/0.25,/0,9/9 0.25/0.25,U,U U,U,U /0,9/9,U /0,U,U U,U,U 9/9,U,U 9/9,U,U U,U,U
1/12/2,3/34/4 f0
12,2.55,z0
END

done_testing();
