/^noise/ { next }
{ print NR, $1 }
