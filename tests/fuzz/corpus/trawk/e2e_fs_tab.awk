BEGIN { FS = "\t" }
NR > 1 { print NR ": [" $2 "] " $3 + 1 }
