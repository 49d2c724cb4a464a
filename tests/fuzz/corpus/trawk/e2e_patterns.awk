/fox/
$2 == "over" { print "over at", NR }
NR == 1, NR == 2 { print "first two:", $1 }
!/the/ { print "no the:", $0 }
length($0) > 20 { print "long:", NR }
$1 ~ /^[Tt]he$/ && NF > 3 { print "starts with the:", NR }
