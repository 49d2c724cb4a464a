# Word frequencies over several files, most frequent first.
{
    line = $0
    while (match(line, /[A-Za-z]+/)) {
        w = substr(line, RSTART, RLENGTH)
        freq[w]++
        line = substr(line, RSTART + RLENGTH)
    }
}
END { for (w in freq) print freq[w], w | "sort -k1,1nr -k2"; close("sort -k1,1nr -k2") }
