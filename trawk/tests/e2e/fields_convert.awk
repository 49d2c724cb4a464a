# A number stored in a field is text by CONVFMT, also by an assignment
# operator; % and %= are C's fmod; log and sqrt outside their domain give
# awk's infinities and NaNs; substr with a length below 0 is empty; length
# with no argument is that of the record, 0 before any.
BEGIN { print length(), length }
{
    $4 = 1000 * $3 / 7; $2 *= 1.1; $5 = $3 / 4; $6 = 10
    print; print $4 + 0
    n = -7; n %= 3; m = 7.5; m %= 2; print n, m, -7 % 3
    $3 %= 4; print $3
    print substr($1, 2, -1) "|" substr($1, 0, 2) "|" substr($1, 2, 1.5) "|" substr($1, 2)
}
END { print log(0), log(1), sqrt(16), exp(0); x = 0; print log(x), -log(x) }
