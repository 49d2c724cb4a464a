# A field number past the largest int: never split into, so empty, as in awk
{ print $2, $3000000000, $99999999999 }
