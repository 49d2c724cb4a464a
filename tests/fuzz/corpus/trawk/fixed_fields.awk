{ $2 = "x"; print; print length() }
