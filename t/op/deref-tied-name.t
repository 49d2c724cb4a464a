# A tied scalar holding a symbol's name, dereferenced: one FETCH, and the
# symbol it named, not the one a second FETCH would name.
use Check;

package Names;
my $fetches = 0;
sub TIESCALAR { my ($class, @names) = @_; bless { names => \@names, n => 0 }, $class }
sub FETCH { my $self = shift; $fetches++; $self->{names}[ $self->{n}++ % 2 ] }
sub taken { my $n = $fetches; $fetches = 0; $n }

package main;
our (@first, %first, $first) = (1, 2);
%first = (k => 'f');
$first = 'sf';
our (@second, %second, $second);

tie my $name, 'Names', 'first', 'second';
my @cases = (
    [ 'array',   sub { "@$name" },           '1 2' ],
    [ 'hash',    sub { join ',', %$name },   'k,f' ],
    [ 'scalar',  sub { $$name },             'sf' ],
    [ 'element', sub { $name->[1] },         '2' ],
    [ 'glob',    sub { *$name{NAME} },       'first' ],
    [ 'strict',  sub { use strict; eval { my @x = @$name }; $@ =~ /\("(\w+)"\)/ && $1 }, 'first' ],
);
for my $case (@cases) {
    my ($what, $code, $want) = @$case;
    tied($name)->{n} = 0;
    Names::taken();
    is($code->(), $want, "$what through a tied name");
    is(Names::taken(), 1, "$what: one FETCH");
}

done_testing();
