# A loop exit or goto with a label that the op mask refuses gives the mask's
# error and leaves no op behind (the sanitizer build checks for leaks at exit).
use Check;
use Opcode qw(opset);

# Compiled here, outside any mask; the string is compiled inside.
package Jail;
sub make_code { my $src = shift; return sub { eval $src } }
package main;

Opcode::_safe_pkg_prep('Jail');
for my $op ('goto', 'next', 'last', 'redo', 'dump') {
    for (1 .. 3) {
        Opcode::_safe_call_sv('Jail', opset($op), Jail::make_code("L: { $op L } 1"));
    }
    is(substr($@, 0, index($@, ' at ')), "'$op' trapped by operation mask", "a masked $op with a label");
}
done_testing();
