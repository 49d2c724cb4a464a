{ print NF, $NF, $(NF-1), $i, NR, FNR, FILENAME
  OFS = "-"; ORS = "\n"; RS = ""; x = SUBSEP OFMT
  $3 = "new"; print }
