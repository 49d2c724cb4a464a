BEGIN { print length(unset), length(""), length(12) }
