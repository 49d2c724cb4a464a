# A one-character FS keeps empty fields, at the ends too.
BEGIN { FS = ":" }
{ printf "%d:", NF; for (i = 1; i <= NF; i++) printf " [%s]", $i; print "" }
