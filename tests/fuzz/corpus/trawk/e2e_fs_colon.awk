BEGIN { FS = ":" }
{ print $1, $3, $NF }
