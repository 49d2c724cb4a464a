{ printf "%-6s|%4d|%8.2f|%s\n", $1, $2, $4, $3 }
END { printf("%d records, %s\n", NR, "ok"); printf "no newline" ; printf "\n" }
