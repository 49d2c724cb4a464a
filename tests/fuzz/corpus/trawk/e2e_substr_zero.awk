# A start before the first character counts from position 1.
{ print substr($1, 0, 3), substr($1, -1, 3) }
