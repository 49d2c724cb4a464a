{
    print length($0), length($1), length()
    print substr($0, 3), substr($0, 2, 4), substr($1, 10)
    print index($0, "o"), index($0, "zz")
}
