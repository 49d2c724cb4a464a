{ if (alpha == 1 && beta == 2 && gamma == 3 && delta == 4 && epsilon == 5 && zeta == 6) print }
{ gsub(/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/, "b") }
