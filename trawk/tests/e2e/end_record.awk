# END sees the last record and its fields, as the main actions left them;
# FNR and a getline in END read no further.
{ n = NR }
$1 == "last" { $0 = "changed " $0 }
END {
    print $0, NF, $1, $NF, FNR
    if ((getline line) <= 0)
        print "no more", NR, line == ""
}
