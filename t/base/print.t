print "1..3\n";
print "ok 1\n";
print "ok", " ", 2, "\n";
print "ok ", 3, "\n";
