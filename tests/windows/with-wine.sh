#!/usr/bin/env bash
# Runs a command with Wine set up as on a Simplified Chinese Windows: its own
# prefix in the build folder, code page 936 in force (GetACP() is 936), CJK
# fonts, and a virtual X display when none is given.
#   tests/windows/with-wine.sh [--test-prefix] BUILD_DIR COMMAND...
# Each step of its own that drives Wine runs through wine_step.sh (one retry on
# a fresh server, and what it saw when that fails too); so can COMMAND's.
# The plain prefix (BUILD_DIR/wineprefix) is the one `make run` uses: nothing
# is changed in it, so the program shows what it really does. Tests and
# benchmarks take --test-prefix (BUILD_DIR/wineprefix-test), where the shell's
# "open" on an http or https address runs BUILD_DIR/bin/url_recorder.exe, which
# logs the address to BUILD_DIR/bin/opened.log, instead of a browser.
set -euo pipefail
test_prefix=
if [ "${1:-}" = --test-prefix ]; then
  test_prefix=1
  shift
fi
build=$(realpath "$1")
shift

export WINEPREFIX="$build/wineprefix${test_prefix:+-test}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Wine takes the ANSI code page from the locale, so the locale must exist.
# en_US is for programs that the tests start with an English user locale
# (LC_MESSAGES) on the Chinese system.
export LOCPATH="$build/locale"
for locale in zh_CN en_US; do
  if [ ! -d "$LOCPATH/$locale.UTF-8" ]; then
    mkdir -p "$LOCPATH"
    localedef -i "$locale" -f UTF-8 "$LOCPATH/$locale.UTF-8" 2>/dev/null || [ -d "$LOCPATH/$locale.UTF-8" ]
  fi
done
# (This shell itself cannot load the locale; Wine, started afresh, can.)
{ export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8; } 2>/dev/null

step="$(dirname "$(realpath "$0")")/wine_step.sh"

# A server of this prefix that an earlier session stopped may still be on its
# way out: a program started meanwhile can fail without a word.
stop_server() {
  wineserver -k 2>/dev/null || true
  timeout 60 wineserver -w 2>/dev/null || echo "with-wine.sh: the wineserver of $WINEPREFIX did not stop" >&2
}
timeout 60 wineserver -w 2>/dev/null || stop_server

xvfb_pid=
stop() {
  stop_server
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap stop EXIT

if [ -z "${DISPLAY:-}" ] || [ -n "${LINKCONV_OWN_DISPLAY:-}" ]; then
  # Xvfb picks a free display itself and names it once it is ready: two of
  # these scripts started at once never pick the same.
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  display=$(tr -d '[:space:]' <"$display_file")
  rm -f "$display_file"
  [ -n "$display" ] || { echo "with-wine.sh: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$display"
fi

# A prefix is made aside and put in place whole, so that one whose making
# failed is never taken for a made one.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  prefix=$WINEPREFIX
  export WINEPREFIX="$prefix.partial"
  rm -rf "$WINEPREFIX" "$prefix"
  "$step" wine wineboot -i >/dev/null
  # Wine draws the frame itself: the window is exactly its outer size on screen.
  "$step" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
  # Crisp 12 px glyphs for the default GUI font.
  "$step" wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /t REG_SZ /d 'WenQuanYi Zen Hei Sharp' /f >/dev/null
  ln -sf /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  stop_server
  mv "$WINEPREFIX" "$prefix"
  export WINEPREFIX="$prefix"
fi

# A persistent server and one warm-up start keep every later start fast.
wineserver -p 2>/dev/null || true
"$step" wine cmd /c exit >/dev/null
if [ -n "$test_prefix" ]; then
  recorder="\"$(winepath -w "$build/bin/url_recorder.exe" 2>/dev/null)\" \"%1\""
  for scheme in http https; do
    "$step" wine reg add "HKCR\\$scheme\\shell\\open\\command" /ve /t REG_SZ /d "$recorder" /f >/dev/null
  done
fi
"$@"
