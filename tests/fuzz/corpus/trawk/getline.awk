BEGIN { while ((getline line < "data") > 0) n++ }
{ getline; getline x; "date" | getline; "who" | getline w }
