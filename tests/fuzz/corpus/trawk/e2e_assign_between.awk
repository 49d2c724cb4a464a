# An assignment between two files takes effect for the second one.
{ print tag, $1 }
