# NAME=value arguments are set before the file after them is read.
{ print pre $0 * mult }
