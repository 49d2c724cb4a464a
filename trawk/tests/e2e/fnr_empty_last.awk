# An empty last file leaves FILENAME and FNR at its own name and 0.
{ n++ }
END { print FILENAME, FNR, NR, n }
