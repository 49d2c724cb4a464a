# A field keeps the kind of what is stored into it until the record is split
# again: a string compares as a string and is true unless empty, a number
# prints by OFMT and joins the record by CONVFMT, ++ and -- make numbers.
function show(v) { return (v < 9) " " (v ? "t" : "f") }
BEGIN { OFMT = "%.2f"; CONVFMT = "%.3g" }
{
    $2 = "10"; print ($2 < 9), ($2 ? "t" : "f"), show($2)
    $3 = "0"; print ($3 ? "t" : "f"), ($3 == 0), !$3
    $4 = $1 * 1.123456; print $4; print $4 ""; print
    x = $4; print x, (x > 3); $5 = $4; print $5, $0
    i = 4; print $i, $(i - 2) < 9
    $6 = 7; print $4
    $4++; print $4; print
    n = split("a", arr); $7 = "az"; y = $7++; print y, $7, ++$7, $7--, $7, --$7; print
    sub(/1/, "1", $1); print ($1 < 9)
    NF = 2; print NF, ($2 < 9); $4 = "z"; print; print $3 "|" $4
    print (NF = 3), NF; print
    $0 = "10 10 10 10"; print ($2 < 9), $4
    getline; print ($2 < 9), $2
    getline $2 < "data/fields_kinds.txt"; print ($2 < 9), $2
    printf "%c%c\n", $2, "65"
}
