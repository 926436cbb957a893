#!/usr/bin/env bash
# Checks the release files that packaging/dist.sh made, as a user gets them:
# their names and checksums, and the README's check of a download folder; the
# zip's files, CR LF texts, and its
# LinkConverter.exe showing its window under Wine (one window test run
# against the unpacked copy); the .deb's fields, files, owners and times, its
# Depends and Installed-Size against dpkg-shlibdeps and dpkg-gencontrol, an
# install into a throw-away root and lintian with every tag; the npm package's
# files, installed and used in Node; and the hook that adds the npm package.
# Run under tests/windows/with-wine.sh, from the checkout the files came from.
#   tests/dist/dist_test.sh DIST_DIR WINDOWS_BUILD_DIR
set -euo pipefail
dist=$(realpath "$1")
windows_build=$(realpath "$2")
checkout=$(pwd)
# Wine keeps the locale of with-wine.sh, which sets code page 936; the rest
# sorts and matches in a plain UTF-8 one.
wine_locale=${LC_ALL:-}
export LC_ALL=C.UTF-8
wine() { LC_ALL=$wine_locale command wine "$@"; }
# shellcheck source=tests/dist/checks.sh
source "$(dirname "$0")/checks.sh"
# Compares two listings; on a difference fails with `what` and the lines.
same() {
  local what=$1 expected=$2 actual=$3
  [ "$expected" = "$actual" ] || fail "$what (< expected, > actual):
$(diff <(echo "$expected") <(echo "$actual") | grep '^[<>]')"
}

version=$(sed -n 's/^#define LINKCONV_VERSION_TEXT "\(.*\)"$/\1/p' "$windows_build/generated/version.h")
architecture=$(dpkg --print-architecture)
folder=link-converter-$version-windows-x64
zip=$dist/$folder.zip
deb=$dist/linkconv_${version}_$architecture.deb
npm_tarball=$dist/linkconv-$version.tgz
chromium_zip=$dist/linkconv-extension-$version-chromium.zip
firefox_xpi=$dist/linkconv-extension-$version-firefox.xpi
epoch=$(git log -1 --format=%ct)

# --- Names and checksums ------------------------------------------------------
same "files in $dist" "$(printf '%s\n' SHA256SUMS "${deb##*/}" "${zip##*/}" "${npm_tarball##*/}" \
  "${chromium_zip##*/}" "${firefox_xpi##*/}" | sort)" \
  "$(find "$dist" -type f -printf '%f\n' | sort)"
(cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not match the files"
same "files named in SHA256SUMS" "$(find "$dist" -type f ! -name SHA256SUMS -printf '%f\n' | sort)" \
  "$(sed 's/^[0-9a-f]\{64\}  //' "$dist/SHA256SUMS" | sort)"

# The README's check, in a download folder that holds only some of the files:
# it passes with the zip and SHA256SUMS alone, and fails on a damaged zip.
downloads=$work/downloads
mkdir "$downloads"
cp "$zip" "$dist/SHA256SUMS" "$downloads/"
(cd "$downloads" && sha256sum --ignore-missing -c SHA256SUMS) >"$work/check.txt" 2>&1 ||
  fail "the README's check fails on a folder of the zip and SHA256SUMS: $(cat "$work/check.txt")"
same "what the README's check says" "${zip##*/}: OK" "$(cat "$work/check.txt")"
printf x >>"$downloads/${zip##*/}"
! (cd "$downloads" && sha256sum --ignore-missing -c SHA256SUMS) >/dev/null 2>&1 ||
  fail "the README's check passes a damaged zip"

# --- The Windows zip -------------------------------------------------------------
same "files in the zip" "$(printf "$folder/%s\n" LICENSE.txt LinkConverter.exe README.txt linkconv.exe linkconvw.exe)" \
  "$(unzip -Z1 "$zip" | sort)"
unzip -q "$zip" -d "$work/zip"
unpacked=$work/zip/$folder
for text in README.txt LICENSE.txt; do
  # Every line ends with CR LF, the last one too.
  if grep -q $'[^\r]$\|^$' "$unpacked/$text" || [ "$(tail -c 2 "$unpacked/$text" | od -An -tx1 | tr -d ' ')" != 0d0a ]; then
    fail "$text has a line that does not end with CR LF"
  fi
done
cmp -s <(sed 's/$/\r/' LICENSE) "$unpacked/LICENSE.txt" || fail "LICENSE.txt is not LICENSE with CR LF ends"
readme=$(tr -d '\r' <"$unpacked/README.txt")
exit_page=$(sed -n 's/^ExitPageAddress:STRING=//p' "$windows_build/CMakeCache.txt")
[ "$(head -c 3 "$unpacked/README.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "README.txt has no UTF-8 byte order mark"
grep -q "Link Converter $version" <<<"$readme" || fail "README.txt does not name version $version"
grep -qF "$exit_page" <<<"$readme" || fail "README.txt does not name the exit page $exit_page"
chinese=$(grep -n -m1 -P '[\x{4e00}-\x{9fff}]' <<<"$readme" | cut -d: -f1)
english=$(grep -n -m1 '^\[English\]' <<<"$readme" | cut -d: -f1)
if [ -z "$chinese" ] || [ -z "$english" ] || [ "$chinese" -gt "$english" ]; then
  fail "README.txt is not Chinese first, then English"
fi

same "times in the programs' headers and resources (program, header, resources)" \
  "$(printf '%s 0 0\n' LinkConverter.exe linkconv.exe linkconvw.exe)" \
  "$(python3 tests/dist/pe_times.py "$unpacked/LinkConverter.exe" "$unpacked/linkconv.exe" "$unpacked/linkconvw.exe")"
[ "$(wine "$unpacked/linkconv.exe" --version | tr -d '\r')" = "linkconv $version" ] ||
  fail "linkconv.exe from the zip does not print linkconv $version"
# The window test program starts LinkConverter.exe from its own folder.
cp "$windows_build/bin/window_tests.exe" "$unpacked/"
wine "$unpacked/window_tests.exe" --gtest_brief=1 \
  --gtest_filter='Window.IsCentredFixedAndCaptioned:ProgramFile.*' >"$work/window.txt" 2>&1 ||
  fail "window tests on LinkConverter.exe from the zip:
$(tr -d '\r' <"$work/window.txt")"
rm "$unpacked/window_tests.exe"

# --- The Debian package ----------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
same "package fields" "linkconv $version $architecture" "$(field Package) $(field Version) $(field Architecture)"
listing=$(dpkg-deb --contents "$deb")
same "files in the .deb (mode, owner, path)" "-rwxr-xr-x root/root ./usr/bin/linkconv
-rw-r--r-- root/root ./usr/share/applications/linkconv-open.desktop
-rw-r--r-- root/root ./usr/share/bash-completion/completions/linkconv
-rw-r--r-- root/root ./usr/share/doc/linkconv/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/linkconv/copyright
-rw-r--r-- root/root ./usr/share/locale/zh_CN/LC_MESSAGES/linkconv.mo
-rw-r--r-- root/root ./usr/share/man/man1/linkconv.1.gz
-rw-r--r-- root/root ./usr/share/man/zh_CN/man1/linkconv.1.gz" \
  "$(awk '$1 !~ /^d/ { print $1, $2, $6 }' <<<"$listing" | sort -k3)"
same "folders in the .deb that are not root's with mode 755" "" \
  "$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' <<<"$listing")"
same "times in the .deb other than the last commit's" "" \
  "$(TZ=UTC awk -v t="$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M')" '$4 " " $5 != t' <<<"$listing")"

# Depends names exactly the packages of the libraries that linkconv loads.
dpkg-deb -x "$deb" "$work/deb"
needed=$(objdump -p "$work/deb/usr/bin/linkconv" | awk '$1 == "NEEDED" { print $2 }')
providers=$(for library in $needed; do
  dpkg -S "*/$library" 2>/dev/null | awk -F: '!/^diversion/ && !found { print $1; found = 1 }'
done | sort -u)
same "packages in Depends against those of linkconv's libraries" "$providers" \
  "$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u)"

copyright=$work/deb/usr/share/doc/linkconv/copyright
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "copyright is not in the machine-readable format"
same "the licence text in copyright" "$(sed -n '/^Permission/,$p' LICENSE)" \
  "$(sed -n '/^License: Expat$/,$p' "$copyright" | sed -n '/^ Permission/,$ { s/^ //; s/^\.$//; p }')"

# A throw-away root with a dpkg database of its own; the libraries come from
# this machine.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
in_root() { dpkg --root="$root" --force-depends --force-script-chrootless --force-not-root --log=/dev/null "$@"; }
# The desktop's database is refreshed by dpkg's triggers, with no script of
# the package's: desktop-file-utils watches /usr/share/applications, and a
# package that puts a file there sets it off. A watcher of the same folder,
# installed first, logs each time it is set off.
grep -qx 'interest-noawait /usr/share/applications' /var/lib/dpkg/info/desktop-file-utils.triggers ||
  fail "desktop-file-utils does not watch /usr/share/applications with a trigger"
watcher=$work/watcher
mkdir -p "$watcher/DEBIAN"
printf '%s\n' 'Package: applications-watcher' 'Version: 1' 'Architecture: all' \
  'Maintainer: Link Converter authors <linkconv@example.com>' 'Description: logs the applications trigger' \
  >"$watcher/DEBIAN/control"
echo 'interest-noawait /usr/share/applications' >"$watcher/DEBIAN/triggers"
printf '#!/bin/sh\n[ "$1" != triggered ] || echo "$2" >>"$DPKG_ROOT/triggered"\n' >"$watcher/DEBIAN/postinst"
chmod 755 "$watcher/DEBIAN/postinst"
dpkg-deb --root-owner-group --build "$watcher" "$work/watcher.deb" >/dev/null
in_root -i "$work/watcher.deb" >"$work/dpkg.txt" 2>&1 || fail "dpkg --root -i watcher: $(cat "$work/dpkg.txt")"
in_root -i "$deb" >"$work/dpkg.txt" 2>&1 || fail "dpkg --root -i: $(cat "$work/dpkg.txt")"
same "the applications trigger after the install" "/usr/share/applications" "$(cat "$root/triggered" 2>&1)"
grep -q '^MimeType=x-scheme-handler/thunder;x-scheme-handler/flashget;x-scheme-handler/qqdl;' \
  "$root/usr/share/applications/linkconv-open.desktop" || fail "linkconv-open.desktop takes no thunder: links"
grep -qx 'Exec=/usr/bin/linkconv --open %u' "$root/usr/share/applications/linkconv-open.desktop" ||
  fail "linkconv-open.desktop does not run /usr/bin/linkconv: $(grep '^Exec' "$root/usr/share/applications/linkconv-open.desktop")"
desktop-file-validate "$root/usr/share/applications/linkconv-open.desktop" >"$work/validate.txt" 2>&1 ||
  fail "desktop-file-validate: $(cat "$work/validate.txt")"
grep -q '^Status: install ok installed$' <<<"$(dpkg --root="$root" -s linkconv 2>/dev/null)" ||
  fail "linkconv is not installed in the throw-away root"
address=http://server/file.zip
[ "$("$root/usr/bin/linkconv" -t qqdl "$address")" = "qqdl://$(printf %s "$address" | base64 -w0)" ] ||
  fail "linkconv from the .deb does not convert $address"
for page in man1/linkconv.1.gz zh_CN/man1/linkconv.1.gz; do
  MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/$page" >/dev/null 2>"$work/man.txt" ||
    echo "man failed" >>"$work/man.txt"
  [ ! -s "$work/man.txt" ] || fail "man -l on the .deb's $page: $(cat "$work/man.txt")"
done
# The .deb's linkconv finds its Chinese messages where the package put them.
mkdir -p "$work/locale"
localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" 2>/dev/null || [ -d "$work/locale/zh_CN.UTF-8" ]
same "the .deb's linkconv under LANG=zh_CN.UTF-8" "linkconv: 未知的形式 'nope'" \
  "$(LOCPATH=$work/locale LANG=zh_CN.UTF-8 LC_ALL= LANGUAGE= "$root/usr/bin/linkconv" -t nope 2>&1 | head -1)"

# Every tag, down to the pedantic ones, and overrides are shown too: none may
# be reported.
lintian -I -E --pedantic --show-overrides "$deb" >"$work/lintian.txt" 2>&1 || fail "lintian failed"
same "lintian -I -E --pedantic tags" "" "$(grep -v 'running with root privileges' "$work/lintian.txt")"

# Installed-Size and the other fields are those dpkg-gencontrol gives for the
# package's files and packaging/debian/control, with DEBIAN made beforehand
# as Debian's own packaging does.
mkdir -p "$work/gencontrol/debian"
cp packaging/debian/control "$work/gencontrol/debian/"
gunzip -c "$work/deb/usr/share/doc/linkconv/changelog.gz" >"$work/gencontrol/debian/changelog"
cp -a "$work/deb" "$work/gencontrol/debian/linkconv"
mkdir "$work/gencontrol/debian/linkconv/DEBIAN"
(cd "$work/gencontrol" && dpkg-gencontrol -plinkconv -Pdebian/linkconv -V"shlibs:Depends=$(field Depends)" -O) \
  >"$work/control.txt" 2>&1 || fail "dpkg-gencontrol: $(cat "$work/control.txt")"
same "control fields against dpkg-gencontrol's" "$(cat "$work/control.txt")" "$(dpkg-deb --field "$deb")"

# Removed, the package takes its handler away and sets the trigger off again.
in_root -r linkconv >"$work/dpkg.txt" 2>&1 || fail "dpkg --root -r: $(cat "$work/dpkg.txt")"
[ ! -e "$root/usr/share/applications/linkconv-open.desktop" ] || fail "dpkg -r leaves linkconv-open.desktop"
same "the applications trigger after the removal" "/usr/share/applications
/usr/share/applications" "$(cat "$root/triggered" 2>&1)"

# --- No folder of the checkout in any file ---------------------------------------
for file in "$unpacked"/* "$work/deb/usr/bin/linkconv"; do
  ! grep -q -a -F "$checkout" "$file" || fail "${file##*/} holds the checkout's folder $checkout"
done

# --- The web module's npm package ------------------------------------------------
same "files in the npm package" \
  "$(printf 'package/%s\n' LICENSE README.md linkconv.cjs linkconv.d.cts linkconv.d.ts linkconv.js package.json)" \
  "$(tar -tzf "$npm_tarball" | sort)"
mkdir "$work/npm"
if (cd "$work/npm" && npm install --silent --offline --no-audit --no-fund "$npm_tarball") >"$work/npm.txt" 2>&1; then
  same "linkconv from the npm package: version, qqdl link" "$version qqdl://YWJj" "$(cd "$work/npm" && node --input-type=module -e '
    import { version, convertLink } from "linkconv";
    console.log(version, new TextDecoder().decode(convertLink(new TextEncoder().encode("abc"), "qqdl")));' 2>&1)"
  same "linkconv from the npm package through require: qqdl link" "qqdl://YWJj" "$(cd "$work/npm" && node -e '
    const { convertText } = require("linkconv");
    console.log(convertText("abc", "qqdl").text);' 2>&1)"
else
  fail "npm install of ${npm_tarball##*/}: $(cat "$work/npm.txt")"
fi

# --- The browser extension's packages ----------------------------------------------
# Each holds its unpacked build as it is, the manifest at the top, with the
# release's time on every file and no folder entries.
for package in "$chromium_zip" "$firefox_xpi"; do
  platform=${package%.*} platform=${platform##*-}
  mkdir -p "$work/extension/$platform"
  unzip -q "$package" -d "$work/extension/$platform" || fail "${package##*/} does not unzip"
  diff -r "$checkout/build/extension/$platform" "$work/extension/$platform" >"$work/extension.txt" ||
    fail "${package##*/} differs from build/extension/$platform: $(head -5 "$work/extension.txt")"
  # The listing is read whole first: grep -q stops at its first match, and
  # under pipefail the listing's broken pipe would count as a failure.
  entries=$(zipinfo -1 "$package")
  grep -qx manifest.json <<<"$entries" || fail "${package##*/} has no manifest.json at its top"
  ! grep -q '/$' <<<"$entries" || fail "${package##*/} has folder entries"
  # A zip keeps times in steps of two seconds, rounded up.
  [ "$(zipinfo -T -l "$package" | awk '/^-/ { print $8 }' | sort -u)" = \
    "$(TZ=UTC date -d "@$(((epoch + 1) / 2 * 2))" +%Y%m%d.%H%M%S)" ] ||
    fail "${package##*/}: files with times other than the release's"
done

# --- The hook for the web module's npm package -----------------------------------
# A package of the header's version is released and summed, made again with
# other file times and modes it is the same, and one of another version stops
# the release.
if command -v npm >/dev/null; then
  package=$work/web
  mkdir -p "$package"
  printf 'export const answer = 42;\n' >"$package/index.js"
  pack() {  # VERSION OUT_DIR
    printf '{"name": "link-converter-hook-check", "version": "%s", "files": ["index.js"]}\n' "$1" >"$package/package.json"
    LINKCONV_WEB_PACKAGE=$package bash packaging/dist.sh "$2" >"$2.log" 2>&1
  }
  tarball=link-converter-hook-check-$version.tgz
  if pack "$version" "$work/out1"; then
    grep -q "  $tarball$" "$work/out1/SHA256SUMS" || fail "the npm package is not in SHA256SUMS"
    touch -d '2001-02-03 04:05:06' "$package"/*
    chmod 664 "$package"/*
    pack "$version" "$work/out2" || fail "dist with an npm package, again: $(tail -5 "$work/out2.log")"
    cmp -s "$work/out1/$tarball" "$work/out2/$tarball" || fail "the npm package differs after a change of file times and modes"
  else
    fail "dist with an npm package: $(tail -5 "$work/out1.log")"
  fi
  ! pack "$version-other" "$work/out3" || fail "dist takes an npm package of version $version-other"
else
  echo "dist_test: npm not found, the npm package hook is not checked"
fi

finish dist_test
