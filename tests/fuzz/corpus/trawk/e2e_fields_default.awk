# Default splitting: runs of blanks separate fields.
{ print NF ": " $1 " / " $NF " / " $(NF-1) }
END { print NR " records" }
