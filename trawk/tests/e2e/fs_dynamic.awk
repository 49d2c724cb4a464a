# FS changed while reading applies from the next record; " " is the
# default splitting, a tab or other single character is literal, longer
# ones are patterns.
NR == 1 { FS = "\t" }
NR == 2 { FS = " " }
NR == 3 { FS = "[0-9]+" }
NR == 4 { FS = "." }
{ printf "%d %d:", NR, NF; for (i = 1; i <= NF; i++) printf " [%s]", $i; print "" }
