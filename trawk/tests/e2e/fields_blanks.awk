# Default splitting ignores leading and trailing blanks; $NF and the
# patterns see the record without its newline.
{ print NR ": NF=" NF " first=[" $1 "] last=[" $NF "]" }
/beta$/ { print "never: the record ends in blanks, not newline" }
/gamma  $/ { print "ends in blanks" }
NF == 0 { print "empty or blank record " NR }
