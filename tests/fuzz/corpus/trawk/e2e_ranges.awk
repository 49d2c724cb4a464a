/^BEGIN/, /^END/ { print NR ": " $0 }
$1 == "value", $2 == "20" { sum += $2 }
END { print "sum", sum }
