# Fields compared with each other: numbers when both look numeric.
{ if ($1 < $2) print $1, "<", $2; else print $1, ">=", $2 }
