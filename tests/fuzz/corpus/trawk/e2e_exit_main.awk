{ print; if ($1 == 1) exit 2 }
END { print "end", NR }
