{ print $1 > "names.txt"; print $3 >> "cities.txt" }
$2 > 30 { print $1, $2 | "sort -r" }
END {
    close("sort -r")
    close("names.txt")
    while ((getline n < "names.txt") > 0) print "read back", n
    printf "%s done\n", NR > "names.txt"
}
