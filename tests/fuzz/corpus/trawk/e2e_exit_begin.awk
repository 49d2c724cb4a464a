BEGIN { print "before"; exit 3; print "never" }
{ print "no input read" }
END { print "end runs" }
