# Counts each word of the records; the order of the output is the hash's, so
# it is compared sorted.
{ for (i = 1; i <= NF; i++) count[$i]++ }
END { for (w in count) print w, count[w] }
