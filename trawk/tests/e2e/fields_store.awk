# Storing a field joins $0 again by OFS, past NF too; storing $0, sub and
# gsub on it and getline split the fields again; NF truncates or extends.
BEGIN { OFS = "-" }
{
    $2 = "X"; print; print NF
    $6 = "far"; print; print NF
    $0 = "p q r"; print $2, NF
    sub(/q/, "s t"); print $2, $3, NF
    gsub(/ /, ":"); print $1, NF
    $0 = "a b c d e"; NF = 3; print; print $NF
    NF = 5; print; $(NF - 1) = "y"; print
    $3++; $(0) = $(0) " z"; print $(2 * 3), NF
    i = 0; print $(i), $(i + 1)
}
