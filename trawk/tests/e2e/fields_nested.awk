# A field index that reads fields itself, nested: $$1 and deeper, where an
# index of 0 names the whole record.
{ print $$1, $($1 + 0), $$$2, $$$$1 }
