# Changing $0 splits it again.
{ gsub(/ /, ":"); $0 = $0; print $1 }
{ sub(/^[a-z]+ /, ""); print $1 }
