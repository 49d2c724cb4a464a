{ print "abc }
