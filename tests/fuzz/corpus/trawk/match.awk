{ if (match($0, /ab+/) && ok) print RSTART, RLENGTH }
