function fill(n, arr,    i) {
    for (i = 1; i <= n; i++) arr[i] = i * i
    return n
}
{ m = fill($1, squares); print m, squares[2]; k = split($0, parts) }
