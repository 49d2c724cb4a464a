# Word counts: lines, words and characters, the most frequent words, and
# a column of lengths summed.
{
    chars += length($0) + 1; words += NF
    for (i = 1; i <= NF; i++) { w = tolower($i); gsub(/[^a-z]/, "", w); if (w != "") freq[w]++ }
}
END {
    print NR, words, chars
    for (w in freq) if (freq[w] > 1) print w, freq[w] | "sort"
    close("sort")
    print "done"
}
