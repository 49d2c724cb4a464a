BEGIN { FS = ":" }
{ n = split($0, a); split($2, b, ","); split($3, c, "."); split($4, d, / +/); split($5, e, " "); split($6, f, x); split($1, g) }
