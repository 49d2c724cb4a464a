# An empty RS reads paragraphs: records separated by blank lines.
BEGIN { RS = "" }
{ print NR ": " $1 " (" NF " fields)" }
