# Sums a numeric column and counts the records.
{ total += $3 }
END { print NR, total }
