{ print > "out.txt"; print $1 >> "log"; printf "%s\n", $2 | "sort -u"; print "a", "b" > "out.txt" }
