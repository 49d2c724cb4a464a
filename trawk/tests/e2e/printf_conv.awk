# printf's conversions as awk has them: %c of numbers, fields and strings,
# %d and %i truncating, widths, %% and * taken from the list.
{
    printf "%c%c%c|%-3c|%3c|%c\n", $1, $1 + 1, "xyz", $2, 66.9, 321
    printf "[%d|%i|%d|%d|%5s|%-5s|%%|%*d|%.2s]\n", $3, -$3, $2, "12abc", $2, "ab", 4, 7, "xyz"
    s = sprintf("%c-%c-%5.1f", 97, $2, $3)
    print s
}
