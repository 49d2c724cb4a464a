{ n++ }
END { print n; exit n + 4 }
