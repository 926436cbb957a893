#!/usr/bin/env bash
# Makes the release twice with `make dist`, from two clones of HEAD, one after
# the other, and compares their SHA256SUMS (the zip, the .deb and the npm
# tarball). The second build varies what Debian's reprotest varies: the time
# (a year ahead, through faketime), the time zone, the locale, the umask, the
# number of parallel jobs, the host and domain names (in a UTS namespace of
# its own, which needs root) and the build path. When they differ, names each
# file that differs and what inside it, with diffoscope's account where
# diffoscope is installed.
#   tests/dist/reproducible_test.sh
set -euo pipefail
repo=$(git rev-parse --show-toplevel)
commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "reproducible_test: builds commit ${commit:0:12}; uncommitted changes are not in it"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# FOLDER JOBS COMMAND...: clones the commit into FOLDER and runs `make dist`
# there with JOBS parallel jobs, through COMMAND, which sets the build's
# surroundings and runs the command line it is given.
release() {
  local folder=$1 jobs=$2
  shift 2
  git clone -q --no-checkout "$repo" "$folder"
  git -C "$folder" checkout -q --detach "$commit"
  if ! (cd "$folder" && "$@" make -j"$jobs" dist DIST_JOBS="$jobs") >"$folder.log" 2>&1; then
    tail -20 "$folder.log"
    echo "reproducible_test: make dist failed in $folder"
    exit 1
  fi
}
# A script for bash -c: sets umask MASK, says what the build will see, then
# runs the rest of its command line.
with_umask() {
  echo "umask $1 && echo \"surroundings: \$(date +%Y) \$(hostname) \$TZ \$LC_ALL \$(umask)\" && exec \"\$@\""
}

# A locale other than C, made here as glibc's locales package would.
export LOCPATH=$work/locale
mkdir -p "$LOCPATH"
localedef -i fr_CH -f UTF-8 "$LOCPATH/fr_CH.UTF-8" 2>/dev/null || [ -d "$LOCPATH/fr_CH.UTF-8" ]

other_host=()
if unshare --uts true 2>/dev/null; then
  other_host=(unshare --uts -- bash -c 'hostname reprotest-host && domainname reprotest.invalid && exec "$@"' bash)
else
  echo "reproducible_test: the host name is not varied: unshare --uts needs root (CAP_SYS_ADMIN)"
fi

first=$work/a
second=$work/second-checkout/with/a/longer/path
mkdir -p "${second%/*}"
release "$first" 2 env TZ=UTC LANG=C.UTF-8 LC_ALL=C.UTF-8 bash -c "$(with_umask 022)" bash
# Monotonic clocks stay true: programs that time themselves with them
# (make, node) are not fooled into waiting.
release "$second" 1 "${other_host[@]}" env FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f +365d \
  env TZ=Pacific/Kiritimati LANG=fr_CH.UTF-8 LC_ALL=fr_CH.UTF-8 bash -c "$(with_umask 002)" bash
# The second build did see other surroundings (year, host, time zone,
# locale, umask).
seen() { sed -n 's/^surroundings: //p' "$1.log"; }
echo "reproducible_test: first build's year, host, time zone, locale, umask: $(seen "$first")"
echo "reproducible_test: second build's: $(seen "$second")"
read -ra a <<<"$(seen "$first")"
read -ra b <<<"$(seen "$second")"
for i in 0 1 2 3 4; do
  if [ "${a[i]-}" = "${b[i]-}" ] && { [ "$i" != 1 ] || [ ${#other_host[@]} -gt 0 ]; }; then
    echo "reproducible_test: FAIL: the second build saw the same ${a[i]-nothing} as the first"
    exit 1
  fi
done

# What differs inside a zip or .deb: members and their recorded modes, owners and times.
inside() {
  mkdir -p "$2"
  case $1 in
    *.zip | *.xpi) zipinfo -l "$1" | sed 1d && unzip -q "$1" -d "$2" ;;
    *.deb) dpkg-deb --contents "$1" && dpkg-deb -x "$1" "$2" && dpkg-deb -e "$1" "$2/DEBIAN" ;;
    *.tgz) tar -tvzf "$1" && tar -xzf "$1" -C "$2" ;;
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
