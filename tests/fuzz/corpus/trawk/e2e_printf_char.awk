# %c with a string prints its first character.
BEGIN { printf "%c|%c\n", "hello", "" }
