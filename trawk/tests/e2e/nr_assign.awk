# NR set by the program counts on from the value given, in BEGIN as in a
# rule; FNR keeps counting the file's records; getline from a file leaves
# NR alone, plain getline counts.
BEGIN { NR = 10; print NR, FNR }
{ print NR, FNR }
FNR == 2 { NR = 100 }
FNR == 3 { x = NR++; print x, NR; NR += 5; print ++NR, NR--, NR; getline line < "data/nr_b.txt"; print NR, line }
FNR == 4 { getline; print NR, FNR, $0 }
END { print NR, FNR }
