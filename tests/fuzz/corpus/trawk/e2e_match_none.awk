# A failed match sets RSTART to 0 and RLENGTH to -1.
{ if (match($0, /o[a-z]/)) print RSTART, RLENGTH; else print "none", RSTART, RLENGTH }
