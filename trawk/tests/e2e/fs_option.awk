# The separator from -F, and split() with and without a separator.
{
    n = split($0, parts)
    m = split($2, words, " ")
    k = split($0, bits, /[,;]/)
    print NF, n, m, k, "[" $NF "]", "[" words[m] "]", "[" bits[k] "]"
}
