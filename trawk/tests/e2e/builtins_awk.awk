# Built-ins with awk's values: substr's starts, match's failure, % with
# the sign of the left operand, length, tolower/toupper, system's status.
{
    print substr($1, 0, 2) "|" substr($1, 2) "|" substr($1, 1.9, 2) "|" substr($1, 9, 1) "|"
    m = match($0, /z+/); print m, RSTART, RLENGTH
    m = match($0, /[a-c]+/); print m, RSTART, RLENGTH
    print $2 % 3, -$2 % 3, $2 % -3, ($2 + 0.5) % 2, length($1), length(), length(none)
    print toupper($1) tolower("MiXed"), system("exit " $2)
}
