# Fields that look like numbers compare as numbers; others as strings.
$2 > 30 { print $1, "over 30" }
$3 < "m" { print $1, "early city" }
$4 == 980 { print $1, "exactly 980" }
