# A concatenation, substr or sprintf is a string however it reads, so a
# comparison with it compares strings, even against a number or a field.
{
    print NR ":" ($1 "" == 7) (($1 "") < 10) (substr($1, 1) == 7.0) \
        (sprintf("%d", $1) == $2) (sprintf("%.1f", $1) == $1) ($1 == $1 "")
}
END {
    x = 7
    print (x "" == 7.0) (x "" == 7) ("" x < 10) (substr("07", 1) == 7) (sprintf("%s", 10) < 9)
}
