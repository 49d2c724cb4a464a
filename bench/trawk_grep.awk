# Prints the records that match a pattern and one of whose fields is large.
/ab/ && $3 > 900 { hits++ }
END { print hits }
