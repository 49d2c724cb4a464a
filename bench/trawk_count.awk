# Counts the records per key of the second field.
{ n[$2]++ }
END { for (k in n) print k, n[k] | "sort"; close("sort") }
