#!/usr/bin/env bash
# make install as a user runs it, from the source tree into a fresh build
# folder: it asks for no Debian package beyond the compiler, CMake, msgfmt
# and libidn2's headers, prints no CMake warning, builds the program and nothing else (no
# test program), and what it installs runs; make uninstall under that prefix
# then removes it.
#   tests/dist/make_install_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
# shellcheck source=tests/dist/checks.sh
source "$(dirname "$0")/checks.sh"

build=$work/build
prefix=$work/prefix
make=(make --no-print-directory -C "$source_dir" INSTALL_BUILD="$build" PREFIX="$prefix")

# The packages the deps step would check, as its recipe names them.
packages=$("${make[@]}" -n install | sed -n 's/.*for p in \(.*\); do.*/\1/p' | head -1)
[ -n "$packages" ] || fail "make -n install names no packages"
for needed in cmake g++ gettext libidn2-dev; do
  [[ " $packages " == *" $needed "* ]] || fail "make install does not ask for $needed: $packages"
done
for extra in $packages; do
  case $extra in cmake | make | g++ | gettext | libidn2-dev) ;; *) fail "make install asks for $extra" ;; esac
done

if ! "${make[@]}" install >"$work/install.txt" 2>&1; then
  fail "make install fails: $(tail -20 "$work/install.txt")"
fi
! grep -n -i -B1 -A3 "cmake.*warning" "$work/install.txt" || fail "make install prints a CMake warning (above)"
programs=$(cd "$build/bin" && ls)
[ "$programs" = linkconv ] || fail "make install builds more than linkconv: $(echo $programs)"
[ ! -e "$build/googletest" ] || fail "make install configures GoogleTest"
[ "$("$prefix/bin/linkconv" -t original qqdl://YWJj)" = abc ] || fail "the installed linkconv does not run"

"${make[@]}" uninstall >"$work/uninstall.txt" 2>&1 || fail "make uninstall fails: $(cat "$work/uninstall.txt")"
[ ! -e "$prefix" ] || fail "make uninstall leaves $(cd "$prefix" && find . ! -type d)"

finish make_install_test
