{ sub(/a/, "b"); gsub(/x+/, "[&]"); gsub(/\//, "$1", $2); n = sub(/q/, r, s); sub(pat, "y"); gsub($1 "z", "w") }
