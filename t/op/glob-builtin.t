# The built-in glob: expanded in process with csh's rules, on the cases of
# glob.t. File::Glob counts as loaded, so that glob.t's globs compile to the
# built-in op rather than to that module's override.
BEGIN { $INC{"File/Glob.zm"} = 1 }
do './glob.t';
die $@ if $@;
