# A bare exit in END keeps the status of the exit that led there.
{ exit 5 }
END { print "end"; exit }
