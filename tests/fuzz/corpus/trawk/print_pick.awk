{ print $1 > $2; print >> "x" ; close($2) }
