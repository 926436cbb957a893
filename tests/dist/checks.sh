# shellcheck shell=bash
# What the release tests share: a scratch folder that is removed on exit, and
# failures that are counted, so that every check runs and the test fails at
# the end. Sourced by the tests.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Says how many checks of test $1 failed; fails when any did.
finish() {
  echo "$1: $failures failure(s)"
  [ "$failures" -eq 0 ]
}
