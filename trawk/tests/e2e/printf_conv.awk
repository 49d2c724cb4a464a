# printf's %s of a number takes its text by CONVFMT, as string conversion
# does; the other conversions take the value.
BEGIN {
    x = 3.14159265; n = 42; s = "3.14159265"
    printf "%s|%d|%.3f|%s|%s|%5s|\n", x, x, x, n, s, 1 / 4
    CONVFMT = "%.2f"
    printf "%s|%s|%s|%-6s|%c\n", x, 2 / 3, n, x, 65
    t = sprintf("%s/%s", x, 10 / 4); print t
    OFMT = "%.1f"; printf "%s ", x; print x
}
{ printf "%s %s %s\n", $3 / 1000, $1, $3 }
