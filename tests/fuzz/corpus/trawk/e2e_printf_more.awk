BEGIN {
    printf "%c%c%c\n", 72, 105, 33
    printf "%5.1e|%-8.3g|%+d|% d\n", 1234.5, 3.14159, 5, 7
    printf "%*d|%-*s|\n", 6, 42, 4, "ab"
}
