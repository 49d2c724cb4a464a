# Operands are assigned when the reading reaches them: not before BEGIN,
# across an empty file, before END when they come last, with escapes.
BEGIN { print "begin [" tag "]" }
{ print FNR, tag, $0 }
END { print "end [" tag "] [" sep "]" }
