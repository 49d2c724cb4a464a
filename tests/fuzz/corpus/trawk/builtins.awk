{ a = length; b = length($1); c = substr($2, 3) substr($2, 3, 4); d = index($3, "x")
  e = int(n / 2) + sqrt(2) + exp(1) + log(n); f = sin(1) + cos(1) + atan2(1, 2)
  g = rand(); srand(7); system("ls"); h = sprintf("%d-%s", 3, "z") }
