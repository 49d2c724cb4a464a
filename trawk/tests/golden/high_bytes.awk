# café
/naïve/ { print "olé", "�" }
