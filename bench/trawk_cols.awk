# Swaps two columns and rewrites the record.
BEGIN { FS = "," }
{ print $2 "," $1 "," length($4) }
