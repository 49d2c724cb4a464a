{ while ((getline l < $1) > 0) print l; cmd | getline; close(cmd); "ls " dir | getline f }
