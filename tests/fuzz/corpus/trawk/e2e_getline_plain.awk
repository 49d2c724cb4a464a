# getline and getline var read the next record of the main input.
/^BEGIN/ { getline; print "after BEGIN:", $0, NR }
/^END/ { getline nxt; print "after END:", nxt, NR, $0 }
