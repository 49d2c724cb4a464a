BEGIN { r = system("false"); print "status", r }
