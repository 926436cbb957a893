#!/usr/bin/env bash
# Runs one command that drives Wine, inside a with-wine.sh session, so that a
# Wine that fails to start a program neither fails the build by chance nor
# leaves a half-made file behind:
#   - the command runs with the session's server up;
#   - when it fails, or with --output writes nothing, the server is stopped,
#     waited for and started afresh, and the command runs once more, with the
#     Wine debug channels that tell why a program did not run or died
#     (err, +process, +loaddll, +seh);
#   - when that fails too, it prints what each attempt saw: exit code, size
#     of output, standard error with the channels' lines;
#   - with --output FILE, standard output lands in FILE only on success, by
#     way of FILE.partial and mv.
#   wine_step.sh [--output FILE] COMMAND...
set -uo pipefail
output=
if [ "${1:-}" = --output ]; then
  output=$2
  shift 2
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DebugChannels=err+all,+process,+loaddll,+seh

# Runs the command once with WINEDEBUG=$1; true when it did its work.
run_once() {
  local debug=$1
  shift
  WINEDEBUG=$debug "$@" >"$scratch/out" 2>"$scratch/err"
  code=$?
  [ "$code" -eq 0 ] && { [ -z "$output" ] || [ -s "$scratch/out" ]; }
}

restart_server() {
  wineserver -k 2>/dev/null
  timeout 60 wineserver -w 2>/dev/null
  wineserver -p 2>/dev/null
  wine cmd /c exit >/dev/null 2>&1
}

report() {
  echo "wine_step: attempt $1 of '$2' failed: exit code $code, $(wc -c <"$scratch/out") bytes on standard output" >&2
  echo "--- standard error (last 60 lines):" >&2
  tail -n 60 "$scratch/err" >&2
  echo "---" >&2
}

finish() {
  cat "$scratch/err" >&2
  if [ -z "$output" ]; then
    cat "$scratch/out"
  else
    mv -f "$scratch/out" "$output.partial" && mv -f "$output.partial" "$output"
  fi
}

if run_once "${WINEDEBUG:--all}" "$@"; then
  finish
  exit 0
fi
report 1 "$*"
echo "wine_step: restarting the wineserver and trying once more, with WINEDEBUG=$DebugChannels" >&2
restart_server
if run_once "$DebugChannels" "$@"; then
  finish
  exit 0
fi
report 2 "$*"
[ "$code" -ne 0 ] || code=1
exit "$code"
