# "-" among the files names standard input.
{ print FNR, $1 }
