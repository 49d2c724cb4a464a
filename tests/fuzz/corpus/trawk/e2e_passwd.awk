# Accounts with a login shell, their home directories, and the highest uid.
$7 !~ /nologin$/ { printf "%s:%s\n", $1, $6 }
$3 + 0 > maxuid { maxuid = $3; maxname = $1 }
END { print "highest uid", maxuid, "for", maxname }
