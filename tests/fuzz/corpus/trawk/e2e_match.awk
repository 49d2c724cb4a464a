{
    if (match($0, /[a-z]+o[a-z]*/)) print RSTART, RLENGTH, substr($0, RSTART, RLENGTH)
}
