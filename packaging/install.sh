#!/usr/bin/env bash
# `make install` and `make uninstall`. Install puts a Linux build under PREFIX
# (below DESTDIR when set) and adds to RECORD what it put there: the files
# and the folders that did not exist before. Uninstall removes exactly those, a folder only when it is empty, and
# then RECORD: nothing that was there before the install.
#   packaging/install.sh install BUILD_DIR PREFIX RECORD
#   packaging/install.sh uninstall RECORD
# In RECORD a folder's line ends with "/".
set -euo pipefail

install() {
  local build=$1 prefix=$2 record=$3 stage
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' RETURN
  # A first install into a scratch folder lists what the real one writes, as
  # CMake's install_manifest.txt would (which leaves DESTDIR out, and which
  # any other install from the build overwrites): its files, and the folders
  # on their way, of which those missing now are the ones it makes.
  DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
  local root=${DESTDIR-} written
  written=$(cd "$stage" && find . -mindepth 1 -printf '%y %P\n' | while read -r type path; do
    if [ "$type" != d ]; then
      printf '%s\n' "$root/$path"
    elif [ ! -e "$root/$path" ]; then
      printf '%s/\n' "$root/$path"
    fi
  done)
  DESTDIR=$root cmake --install "$build" --prefix "$prefix"
  { [ ! -f "$record" ] || cat "$record"; printf '%s\n' "$written"; } | sed '/^$/d' | sort -u >"$record.new"
  mv "$record.new" "$record"
}

uninstall() {
  local record=$1
  [ -f "$record" ] || { echo "uninstall: nothing was installed (no $record)" >&2; return 0; }
  sed '/\/$/d' "$record" | while IFS= read -r file; do
    rm -fv -- "$file"
  done
  # The deepest folders first, so that a folder is empty when its turn comes.
  sed -n '/\/$/p' "$record" | sort -r | while IFS= read -r folder; do
    rmdir -v --ignore-fail-on-non-empty -- "$folder" 2>/dev/null || true
  done
  rm -- "$record"
}

"$@"
