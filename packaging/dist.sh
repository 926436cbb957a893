#!/usr/bin/env bash
# Builds the release files: the Windows zip, the Debian package, the npm
# package when the web module is built, and SHA256SUMS over them. Their bytes
# depend only on the sources of the last commit: not on the time, the
# checkout's folder, the umask, the user or the time zone.
#   packaging/dist.sh [OUT_DIR]        (default build/dist)
# LINKCONV_WEB_PACKAGE names the web module's package folder (default
# build/web/package).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/dist}")
web_package=${LINKCONV_WEB_PACKAGE:-build/web/package}

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022

# Release builds of their own, from the presets' settings, without the tests.
cmake --preset linux -B build/dist-linux -DLINKCONV_TESTS=OFF >/dev/null
cmake --build build/dist-linux -j2 --target linkconv
cmake --preset windows -B build/dist-windows -DLINKCONV_TESTS=OFF >/dev/null
cmake --build build/dist-windows -j2 --target LinkConverter linkconv

version=$(sed -n 's/^#define LINKCONV_VERSION_TEXT "\(.*\)"$/\1/p' build/dist-linux/generated/version.h)
[ -n "$version" ] || { echo "dist: no version in build/dist-linux/generated/version.h" >&2; exit 1; }
stage=build/dist-stage
rm -rf "$out" "$stage"
mkdir -p "$out" "$stage"

# Fixed times and modes for everything below a folder.
settle() {
  find "$1" -type d -exec chmod 755 {} +
  find "$1" -type f -perm /111 -exec chmod 755 {} +
  find "$1" -type f ! -perm /111 -exec chmod 644 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# --- Windows zip: one folder with the programs and their texts ---------------
name=link-converter-$version-windows-x64
cmake --install build/dist-windows --prefix "$stage/$name" >/dev/null
settle "$stage/$name"
# -X: no extra fields (owner, precise times); -D: no folder entries. The
# times stored are local times, hence TZ above.
(cd "$stage" && find "$name" -type f | sort | zip -q -X -D -9 "$out/$name.zip" -@)

# --- Debian package ------------------------------------------------------------
deb=$stage/debian/linkconv
architecture=$(dpkg --print-architecture)
DESTDIR=$deb cmake --install build/dist-linux --prefix /usr --strip >/dev/null
doc=$deb/usr/share/doc/linkconv
# Debian keeps the licence in the machine-readable copyright file.
rm "$doc/LICENSE"
{
  cat packaging/debian/copyright.in
  sed -n '/^Permission/,$ { s/^$/./; s/^/ /; p }' LICENSE
} >"$doc/copyright"
sed "s/@VERSION@/$version/; s/@DATE@/$(date -R -d "@$SOURCE_DATE_EPOCH")/" packaging/debian/changelog.in |
  gzip -9n >"$doc/changelog.gz"
gzip -9n "$deb/usr/share/man/man1/linkconv.1"

# dpkg-shlibdeps works out the packages of the libraries that linkconv needs,
# in a source package's layout: debian/control beside the package's tree.
mkdir "$deb/DEBIAN"
printf 'Source: linkconv\n\nPackage: linkconv\nArchitecture: any\n' >"$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O debian/linkconv/usr/bin/linkconv | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "dist: dpkg-shlibdeps gave no Depends" >&2; exit 1; }
installed_size=$(find "$deb" -type f -printf '%s\n' | awk '{ kib += int(($1 + 1023) / 1024) } END { print kib }')

sed "s/@VERSION@/$version/; s/@ARCHITECTURE@/$architecture/; s/@DEPENDS@/$depends/; s/@INSTALLED_SIZE@/$installed_size/" \
  packaging/debian/control.in >"$deb/DEBIAN/control"
(cd "$deb" && find usr -type f | sort | xargs md5sum) >"$deb/DEBIAN/md5sums"
settle "$deb"
# One compression thread: xz's output depends on the number of threads.
dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$deb" "$out/linkconv_${version}_$architecture.deb" >/dev/null

# --- npm package of the web module ---------------------------------------------
# HOOK for the web module: when its package folder has been built, its
# `npm pack` tarball is released with the rest. npm fixes the tarball's times
# and order itself; the version must be the one of the version header.
if [ -d "$web_package" ]; then
  tarball=$(cd "$web_package" && npm pack --silent --pack-destination "$out")
  case $tarball in
    *-"$version".tgz) ;;
    *) echo "dist: the npm package $tarball is not of version $version" >&2; exit 1 ;;
  esac
fi

shopt -s nullglob
(cd "$out" && sha256sum -- *.zip *.deb *.tgz >SHA256SUMS)
echo "dist: $out"
(cd "$out" && stat -c '  %s	%n' -- *)
