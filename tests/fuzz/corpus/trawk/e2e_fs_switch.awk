# The separator comes from -F.
$3 >= 8 { print $1 " uses " $7 }
