#!/usr/bin/env bash
# Makes the release twice, from two clones of HEAD in different folders, one
# after the other, with different umasks, time zones and locales, and
# compares their SHA256SUMS. When they differ, names each file that differs
# and what inside it, with diffoscope's account where diffoscope is installed.
#   tests/dist/reproducible_test.sh
set -euo pipefail
repo=$(git rev-parse --show-toplevel)
commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "reproducible_test: builds commit ${commit:0:12}; uncommitted changes are not in it"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Clones the commit into FOLDER and makes the release there.
release() {
  local folder=$1 mask=$2 zone=$3 locale=$4
  git clone -q --no-checkout "$repo" "$folder"
  git -C "$folder" checkout -q --detach "$commit"
  if ! (cd "$folder" && umask "$mask" && TZ=$zone LC_ALL=$locale bash packaging/dist.sh) >"$folder.log" 2>&1; then
    tail -20 "$folder.log"
    echo "reproducible_test: make dist failed in $folder"
    exit 1
  fi
}
first=$work/a
second=$work/second-checkout/with/a/longer/path
mkdir -p "${second%/*}"
release "$first" 022 UTC C.UTF-8
release "$second" 002 Asia/Shanghai C

# What differs inside a zip or .deb: members and their recorded modes, owners and times.
inside() {
  mkdir -p "$2"
  case $1 in
    *.zip) zipinfo -l "$1" | sed 1d && unzip -q "$1" -d "$2" ;;
    *.deb) dpkg-deb --contents "$1" && dpkg-deb -x "$1" "$2" && dpkg-deb -e "$1" "$2/DEBIAN" ;;
  esac
}

if cmp -s "$first/build/dist/SHA256SUMS" "$second/build/dist/SHA256SUMS"; then
  cat "$first/build/dist/SHA256SUMS"
  echo "reproducible_test: the two releases are identical"
  exit 0
fi
diff "$first/build/dist/SHA256SUMS" "$second/build/dist/SHA256SUMS" || true
for file in $(cat "$first/build/dist/SHA256SUMS" "$second/build/dist/SHA256SUMS" | sort | uniq -u | awk '{ print $2 }' | sort -u); do
  echo "FAIL: $file differs between the two releases"
  a=$first/build/dist/$file b=$second/build/dist/$file
  if [ -f "$a" ] && [ -f "$b" ]; then
    diff <(inside "$a" "$work/inside-a/$file") <(inside "$b" "$work/inside-b/$file") | grep '^[<>]' | head -20 || true
    [ ! -d "$work/inside-a/$file" ] || diff -rq "$work/inside-a/$file" "$work/inside-b/$file" | sed "s|$work/inside-[ab]/||g" || true
    if command -v diffoscope >/dev/null; then
      diffoscope --text - "$a" "$b" | head -60 || true
    fi
  fi
done
echo "reproducible_test: the two releases differ"
exit 1
