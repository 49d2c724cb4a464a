#!/usr/bin/env bash
# Checks the script-test runner's verdicts with a fake zorv: a shell script that
# prints the test file's text (the TAP it is to "produce"), and to stderr what
# the environment names, and exits with the status named there.
set -u
runner=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/zorv" <<'FAKE'
#!/usr/bin/env bash
# The last argument is the program; switches before it are echoed to stderr.
for a in "$@"; do last=$a; done
[ $# -gt 1 ] && echo "switches: ${*:1:$#-1}" >&2
grep -v '^# ' "$last"
printf '%b' "${FAKE_STDERR:-}" >&2
exit "${FAKE_STATUS:-0}"
FAKE
chmod +x "$tmp/zorv"

failures=0
# expect VERDICT NAME TEXT [STATUS [STDERR]]: VERDICT is pass or fail.
expect() {
  printf '%b' "$3" >"$tmp/$2"
  if FAKE_STATUS=${4:-0} FAKE_STDERR=${5:-} "$runner" "$tmp/zorv" "$tmp/$2" >"$tmp/log" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$1" ]; then
    echo "$2: expected $1, got $got"
    cat "$tmp/log"
    failures=$((failures + 1))
  fi
}

expect pass plan-first.t '1..2\nok 1 - a\nok 2 - b\n'
expect pass plan-last.t 'ok 1\nok 2\n1..2\n'
expect pass unnumbered.t '1..2\nok\nok - b\n'
expect pass diagnostics.t '1..1\n# a note\nok 1\n'
expect fail no-plan.t 'ok 1\n'
expect fail short.t '1..3\nok 1\nok 2\n'
expect fail long.t '1..1\nok 1\nok 2\n'
expect fail two-plans.t '1..1\nok 1\n1..1\n'
expect fail not-ok.t '1..2\nok 1\nnot ok 2 - b\n'
expect fail out-of-order.t '1..2\nok 2\nok 1\n'
expect fail status.t '1..1\nok 1\n' 255
expect fail wrong-kind.zv 'ok 1\n'
expect pass warned.t '1..1\nok 1\n' 0 'a warning\n'
expect fail scalars-leaked.t '1..1\nok 1\n' 0 'Scalars leaked: 1\n'
expect fail key-held.t '1..1\nok 1\n' 0 'Unbalanced string table refcount: (1) for "k" during global destruction.\n'
expect fail scopes-held.t '1..1\nok 1\n' 0 'Unbalanced scopes: 1 more ENTERs than LEAVEs\n'

expect pass quiet.run '# nothing to say\n'
expect pass out.run '# stdout: hi\n# stdout:\nhi\n\n'
expect fail out-differs.run '# stdout: hi\nho\n'
expect pass status.run '# status: 255\n' 255
expect fail status-differs.run '# status: 2\n' 255
expect fail unexpected-stdout.run 'noise\n'
expect pass args.run '# args: -w -Ifoo\n# stderr: switches: -w -Ifoo\n'
expect pass env.run '# env: FAKE_STATUS=3\n# status: 3\n'
expect fail env-differs.run '# env: FAKE_STATUS=3\n'

[ "$failures" -eq 0 ] && echo "runner verdicts all as expected"
exit "$failures"
