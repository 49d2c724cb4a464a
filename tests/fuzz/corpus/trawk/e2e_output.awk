{ print $1 > "names.txt"; print $3 >> "cities.txt" }
$2 > 30 { print $1, $2 | "sort -r" }
END {
    close("sort -r")
    close("names.txt")
    print "names:"
    system("cat names.txt")
    printf "%d records\n", NR >> "cities.txt"
}
