/start/, /stop/
$1 == "x" { print $2 }
NR == 1 || NF > 2 && !/#/ { n++ }
! ($3 ~ "a") { next }
$2 !~ /y/ && $3 <= "m" { print }
