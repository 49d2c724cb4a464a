{ n = NF; print n, "<" $2 ">" }
