# Record numbers run on across files; FNR starts again in each.
{ print FILENAME, NR, FNR, $1 }
FNR == 1 { files++ }
END { print files, NR }
