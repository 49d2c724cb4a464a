# NAME=value operands set variables whose names the translation renames
# because they are words of the target language.
{ print FILENAME ":" s, m, y, x, tr, keys, q }
