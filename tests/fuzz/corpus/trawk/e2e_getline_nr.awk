# Reading from a file leaves NR and FNR alone; plain getline advances them.
NR == 1 { getline x < "data/people.txt"; print NR, FNR, x }
NR == 2 { getline; print NR, FNR, $0 }
