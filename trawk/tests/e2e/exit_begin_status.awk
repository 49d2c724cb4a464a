# exit in BEGIN skips the input and the rest of BEGIN, runs END, and its
# status stays when END ends with a bare exit.
BEGIN { print "begin"; if (1) exit 3; print "not reached" }
{ print "never" }
END { print "end with NR " NR; exit }
