# printf and print to the same command share one pipe until it is closed.
{ printf "%s=%d\n", $1, $2 | "sort -t= -k2 -n" }
END { close("sort -t= -k2 -n"); print "sorted" }
