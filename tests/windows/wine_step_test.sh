#!/usr/bin/env bash
# wine_step.sh in a with-wine.sh session: a step that fails once is retried on
# a fresh server and gives its output; a step that keeps failing, or that
# writes nothing, fails with what it saw and leaves no output file.
#   tests/windows/with-wine.sh BUILD_DIR bash tests/windows/wine_step_test.sh
set -uo pipefail
step="$(dirname "$(realpath "$0")")/wine_step.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL $1" >&2
  failures=$((failures + 1))
}

# Case, command, expected exit status (0 or not), expected output, expected words on standard error.
check() {
  local case=$1 expect_ok=$2 expected=$3 words=$4
  shift 4
  rm -f "$scratch/out.txt" "$scratch/marker"
  "$step" --output "$scratch/out.txt" "$@" 2>"$scratch/err"
  local code=$?
  if [ "$expect_ok" = yes ]; then
    [ "$code" -eq 0 ] || fail "$case: exit status $code, expected 0"
    local got
    got=$(tr -d '\r' <"$scratch/out.txt" 2>/dev/null)
    [ "$got" = "$expected" ] || fail "$case: output '$got', expected '$expected'"
  else
    [ "$code" -ne 0 ] || fail "$case: exit status 0, expected a failure"
    [ ! -e "$scratch/out.txt" ] || fail "$case: an output file was left"
  fi
  [ ! -e "$scratch/out.txt.partial" ] || fail "$case: a partial file was left"
  grep -q -- "$words" "$scratch/err" || fail "$case: standard error lacks '$words':
$(cat "$scratch/err")"
}

# A Wine command whose first run fails: it exits 1 until the marker exists.
once_failing="wine cmd /c if exist $(winepath -w "$scratch/marker") (echo made) else (echo.>$(winepath -w "$scratch/marker") & exit 1)"
# shellcheck disable=SC2086
check "fails once" yes made "attempt 1 of .* failed: exit code 1" $once_failing
check "writes nothing" no "" "attempt 2 of .* failed: exit code 0, 0 bytes" wine cmd /c exit 0
check "keeps failing" no "" "attempt 2 of .* failed: exit code 3" wine cmd /c exit 3
check "no retry needed" yes ok "^ok-err" bash -c 'echo ok; echo ok-err >&2'
echo "wine_step_test: $failures failure(s)"
[ "$failures" -eq 0 ]
