# exit in a function ends the input and runs END; exit in a function
# called from END ends at once, keeping the earlier status.
function stop(code) { print "stopping at " NR; exit code }
function again() { print "in END"; exit }
$1 == "c" { stop(4) }
{ print "saw " $1 }
END { print "END after " NR; again(); print "not reached" }
