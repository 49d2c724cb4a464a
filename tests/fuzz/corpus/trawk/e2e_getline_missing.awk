# getline from a file that cannot be opened yields -1.
BEGIN { print (getline x < "data/none.txt") }
