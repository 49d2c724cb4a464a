# Only END actions: awk still reads the input, so NR counts the lines.
END { print NR " lines" }
