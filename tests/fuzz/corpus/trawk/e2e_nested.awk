# Nested loops, arrays of counts and string building.
{
    for (i = 1; i <= NF; i++) {
        w = $i
        for (j = 1; j <= length(w); j++) {
            c = substr(w, j, 1)
            if (c ~ /[aeiou]/) vowels[c]++
            else other++
        }
    }
}
END {
    s = ""
    for (v in vowels) s = s v "=" vowels[v] " "
    print other
    print s | "tr ' ' '\\n' | sort"
    close("tr ' ' '\\n' | sort")
    print "end"
}
