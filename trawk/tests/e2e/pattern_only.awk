# A pattern without an action prints the record and ORS; a subscript may be
# a comparison or a match without parentheses.
$3 > 0
/an/ || NR == 1
NR == 2, NR == 3
{ t[$3 > 10 ? "many" : "few"]++; u[$1 ~ /^[A-M]/]++ }
END { print t["many"], t["few"], u[1], u[0] }
