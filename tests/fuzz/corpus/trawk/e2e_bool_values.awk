# Comparisons and logical operators have the values 1 and 0; division is exact.
BEGIN { a = 7; b = 3; print (a > b), (a < b), (a != 7), (!a), (!0), a / b }
