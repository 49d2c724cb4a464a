# A pattern held in a variable or built at run time.
BEGIN { pat = "^[a-c]" }
$0 ~ pat { print "starts a-c:", $1 }
$3 ~ ("^" "l") { print "l city:", $3 }
