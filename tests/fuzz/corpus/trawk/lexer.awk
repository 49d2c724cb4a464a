BEGIN { s = "a$b"; t = "it's"; u = "tab\there"; v = "back\.slash"; w = "e@mail\t" \ }
$0 ~ /[/]x\/y/ { print keys, _z \
    "end" }   # trailing
/a\123b/
