# Numeric functions: abs, int, sqrt, log, exp, hex, oct.
use Check;

is(abs(-3.5), 3.5, 'abs of a negative');
is(abs(4), 4, 'abs of a positive');
is(abs('-7'), 7, 'abs of a string');
is(int(3.7), 3, 'int truncates');
is(int(-3.7), -3, 'int truncates toward zero');
is(int('42abc'), 42, 'int of a numeric prefix');
is(sqrt(16), 4, 'sqrt');
is(sqrt(0), 0, 'sqrt of 0');
is(exp(0), 1, 'exp');
is(log(1), 0, 'log of 1');
ok(abs(log(exp(2)) - 2) < 1e-12, 'log inverts exp');
is(hex('ff'), 255, 'hex');
is(hex('0xFF'), 255, 'hex with a prefix');
is(hex('1_0'), 16, 'hex with an underscore');
is(hex(''), 0, 'hex of empty');
is(oct('755'), 493, 'oct');
is(oct('0x1f'), 31, 'oct of a hex string');
is(oct('0b101'), 5, 'oct of a binary string');
is(oct(' 12'), 10, 'oct skips leading space');
is(oct('789'), 7, 'oct stops at a bad digit');
is(hex('ffffffff'), 4294967295, 'hex of 32 bits');
is(int(1e15 + 0.5), 1000000000000000, 'int of a large value');
is(abs(-0), 0, 'abs of zero');
done_testing();
