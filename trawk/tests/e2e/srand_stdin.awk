# srand gives the seed it replaces; "-" as getline's file is the standard
# input.
BEGIN {
    srand(5); x = srand(7); y = srand(); print x, y
    r = rand(); print (r >= 0 && r < 1)
    while ((getline line < "-") > 0) n++
    print n, line
}
