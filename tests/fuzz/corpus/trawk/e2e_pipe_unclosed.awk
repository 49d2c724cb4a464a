# A pipe left open is closed at the end, and its command is waited for.
BEGIN { print "to sort" | "sleep 1; sort"; print "main" }
