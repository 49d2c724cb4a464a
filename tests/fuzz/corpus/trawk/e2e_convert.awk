# Strings become numbers by their leading numeric part; unset values are 0 and "".
{ print $1 + 0, $1 * 2, "[" unset "]", unset + 0 }
END { print "3abc" + 1, " 12 " + 0, "1e3" * 1, ".5" + 0, "abc" + 0, -"4" }
