# Assigning a field rebuilds the record with the output separator.
BEGIN { OFS = "-" }
{ $2 = $2 * 2; print; print $0 }
