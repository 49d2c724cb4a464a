# The four DBM filters, the same in every DBM module: what each one sees and
# changes, $_ and the program's values left alone, re-entry refused, a filter
# that dies, and the setters' results.
use Check;
use Fcntl;
use Tinytie;
use Unixtie;
use Classictie;
use Berktie;

my $dir = $ENV{TMPDIR};
my $n = 0;

sub open_db {
    my ($class, $h) = @_;
    my $file = "$dir/f" . ++$n;
    return $class eq 'Berktie'
        ? tie(%$h, $class, $file, O_RDWR | O_CREAT, 0644, $DB_HASH)
        : tie(%$h, $class, $file, O_RDWR | O_CREAT, 0644);
}

for my $class (qw(Tinytie Unixtie Classictie Berktie)) {
    my %h;
    open_db($class, \%h) or die "$class: $!";
    my $db = tied %h;
    my $berk = $class eq 'Berktie';

    # Store filters work on copies.
    $db->filter_store_key(sub { $_ = uc $_ });
    my $key = "abc";
    $h{$key} = 1;
    is($key, "abc", "$class: the program's key is not changed");
    $db->filter_store_key(undef);
    ok(defined $h{ABC} && !defined $h{abc}, "$class: the store-key filter's result is the key stored");

    $db->filter_store_value(sub { $_ = "<$_>" });
    $db->filter_fetch_value(sub { s/^<(.*)>\z/$1/s });
    my $value = "x";
    $h{v} = $value;
    is($value, "x", "$class: nor its value");
    is($h{v}, "x", "$class: the fetch-value filter undoes the store-value filter");
    $db->filter_store_value(undef);
    $db->filter_fetch_value(undef);
    is($h{v}, "<x>", "$class: what the database holds");
    $db->filter_store_value(sub { $_ = undef });
    $h{u} = "gone";
    $db->filter_store_value(undef);
    ok(defined $h{u} && $h{u} eq "", "$class: an undefined value after filtering stores zero bytes");

    # An absent key: the fetch-value filter still runs, with $_ undefined,
    # except in Berktie.
    my $seen = "not run";
    $db->filter_fetch_value(sub { $seen = defined $_ ? "defined" : "undef" });
    my $got = $h{absent};
    is($seen, $berk ? "not run" : "undef", "$class: the fetch-value filter on an absent key");
    $db->filter_fetch_value(undef);

    # The end of an iteration: the fetch-key filter sees undef, except in Berktie.
    my $calls = 0;
    $db->filter_fetch_key(sub { $calls++ });
    my @k = keys %h;
    is($calls, @k + ($berk ? 0 : 1), "$class: fetch-key filter runs per key" . ($berk ? "" : " and at the end"));
    $db->filter_fetch_key(undef);

    # $_ comes back; a filter may not re-enter its own object.
    {
        local $_ = "keep";
        $db->filter_fetch_value(sub { $_ .= "" });
        $db->filter_fetch_key(sub { my $x = $h{ABC} });
        ok(!eval { my @all = keys %h; 1 }, "$class: a fetch-key filter reading its own hash dies");
        ok($@ =~ /^recursion detected in filter_fetch_value at /, "$class: naming the filter re-entered");
        is($_, "keep", "$class: \$_ is restored");
        $db->filter_fetch_key(undef);
        is($h{ABC}, 1, "$class: and the object works again");
        $db->filter_fetch_value(undef);
    }

    # A filter that dies: the exception passes, nothing is written.
    $db->filter_store_key(sub { die "boom\n" });
    ok(!eval { $h{never} = 1; 1 } && $@ eq "boom\n", "$class: a dying filter's exception passes through");
    $db->filter_store_key(undef);
    ok(!defined $h{never}, "$class: and nothing was stored");
    $db->filter_store_key(sub { $_ .= "2" });
    $h{k} = 1;
    $db->filter_store_key(undef);
    is($h{k2}, 1, "$class: the next filter runs normally");

    # The setters answer the filter they replace.
    my $code = sub { };
    is($db->filter_store_key(undef), undef, "$class: removing a missing filter gives undef");
    is($db->filter_store_key($code), undef, "$class: installing one gives undef");
    is($db->filter_store_key(sub { }), $code, "$class: replacing it gives the old code");
    $db->filter_store_key(undef);
    my $undefined;
    $db->filter_store_key($undefined);
    ok(!eval { $h{y} = 1; 1 }, "$class: a filter set to an undefined variable stays set and dies when used");
    $db->filter_store_key(undef);
    $h{y} = 1;
    is($h{y}, 1, "$class: removed with a literal undef");

    undef $db;
    untie %h;
}

done_testing();
