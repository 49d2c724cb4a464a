# café
/naïve/ { print "olé", "�", $2 }
