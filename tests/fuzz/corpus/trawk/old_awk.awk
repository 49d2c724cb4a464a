BEGIN { s = sprintf "%d", 42; print s }
