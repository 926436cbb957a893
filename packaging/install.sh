#!/usr/bin/env bash
# `make install` and `make uninstall`. Install puts a Linux build under PREFIX
# (below DESTDIR when set) and keeps beside it, in
# PREFIX/share/linkconv/installed-files.txt, what it put there: the files and
# the folders that did not exist before. Uninstall reads that record of the
# PREFIX it is given and removes exactly those, a folder only when it is
# empty, the record last: nothing that was there before the install, and
# nothing of an install under another prefix. Where a prefix holds no record,
# uninstall cannot know what is linkconv's there: it says so and fails.
#   packaging/install.sh install BUILD_DIR PREFIX
#   packaging/install.sh uninstall PREFIX
# In the record a folder's line ends with "/".
set -euo pipefail

RecordPath=share/linkconv/installed-files.txt

install() {
  local build=$1 prefix=${2%/} stage
  local root=${DESTDIR-}
  local record=$root$prefix/$RecordPath
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' RETURN
  # A first install into a scratch folder lists what the real one writes, as
  # CMake's install_manifest.txt would (which leaves DESTDIR out, and which
  # any other install from the build overwrites): its files, and the folders
  # on their way, of which those missing now are the ones it makes. The
  # record's own folder is counted with them.
  DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
  mkdir -p "$stage$prefix/${RecordPath%/*}"
  local written
  written=$(cd "$stage" && find . -mindepth 1 -printf '%y %P\n' | while read -r type path; do
    if [ "$type" != d ]; then
      printf '%s\n' "$root/$path"
    elif [ ! -e "$root/$path" ]; then
      printf '%s/\n' "$root/$path"
    fi
  done)
  DESTDIR=$root cmake --install "$build" --prefix "$prefix"
  written+=$'\n'$(refresh_desktop_databases "$written")
  mkdir -p "${record%/*}"
  { [ ! -f "$record" ] || cat "$record"; printf '%s\n' "$written" "$record"; } | sed '/^$/d' | sort -u >"$record.new"
  mv "$record.new" "$record"
  echo "-- Recorded: $record"
}

# The desktop finds the handler of a URL scheme (xdg-mime, xdg-open) through
# the cache of each applications folder, which update-desktop-database makes.
# It is made anew in each folder of a .desktop file in LIST (paths, one a
# line) that is there, where that program is at hand; the caches that did
# not exist before are printed, for the record. With "cached", only where a
# cache is left: after an uninstall, one that the install made is gone.
refresh_desktop_databases() {
  command -v update-desktop-database >/dev/null || return 0
  local folder
  sed -n 's|/[^/]*\.desktop$||p' <<<"$1" | sort -u | while IFS= read -r folder; do
    [ -d "$folder" ] || continue
    [ "${2-}" != cached ] || [ -e "$folder/mimeinfo.cache" ] || continue
    [ -e "$folder/mimeinfo.cache" ] || printf '%s\n' "$folder/mimeinfo.cache"
    update-desktop-database -q "$folder" || echo "install: update-desktop-database $folder failed" >&2
  done
}

uninstall() {
  local prefix=${1%/}
  local top=${DESTDIR-}$prefix
  local record=$top/$RecordPath
  if [ ! -f "$record" ]; then
    echo "uninstall: no record of an install under $top ($record is missing); nothing removed" >&2
    return 1
  fi
  # Only what lies below the prefix, and the folders on the way to it that
  # the install made, whatever the record says.
  local line
  while IFS= read -r line; do
    case $line in
      "$top"/* | */) [[ $line != */ || $line == "$top"/* || $top/ == "$line"* ]] || {
        echo "uninstall: $record names $line, outside $top; nothing removed" >&2
        return 1
      } ;;
      *) echo "uninstall: $record names $line, outside $top; nothing removed" >&2; return 1 ;;
    esac
  done <"$record"
  local folders
  folders=$(sed -n '/\/$/p' "$record" | sort -r)  # the deepest first, each empty when its turn comes
  sed '/\/$/d' "$record" | grep -vxF -- "$record" | while IFS= read -r file; do
    rm -fv -- "$file"
  done
  refresh_desktop_databases "$(cat "$record")" cached
  rm -fv -- "$record"
  while IFS= read -r folder; do
    [ -z "$folder" ] || rmdir -v --ignore-fail-on-non-empty -- "$folder" 2>/dev/null || true
  done <<<"$folders"
}

"$@"
