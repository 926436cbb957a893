#!/usr/bin/env bash
# Builds the release files: the Windows zip, the Debian package, the web
# module's npm package, and SHA256SUMS over them. Their bytes depend only on
# the sources of the last commit: not on the time, the checkout's folder, the
# umask, the user, the host name, the locale, the time zone or the number of
# parallel jobs. `make dist` builds the web module's package folder and the
# unpacked browser extension first.
#   packaging/dist.sh [OUT_DIR]        (default build/dist)
# LINKCONV_WEB_PACKAGE names the web module's package folder (default
# build/web/package), LINKCONV_EXTENSION the extension's folder (default
# build/extension); DIST_JOBS the parallel jobs of the builds (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/dist}")
web_package=${LINKCONV_WEB_PACKAGE:-build/web/package}
extension=${LINKCONV_EXTENSION:-build/extension}
jobs=${DIST_JOBS:-2}
[ -f "$web_package/package.json" ] ||
  { echo "dist: no npm package in $web_package; make dist builds it" >&2; exit 1; }

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022

# Release builds of their own, from the presets' settings, without the tests.
# The Debian package's linkconv gets Debian's hardening flags (fortified
# functions, read-only relocations bound at start), as a Debian build would.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake --preset linux -B build/dist-linux -DLINKCONV_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build/dist-linux -j"$jobs" --target linkconv
cmake --preset windows -B build/dist-windows -DLINKCONV_TESTS=OFF >/dev/null
cmake --build build/dist-windows -j"$jobs" --target LinkConverter linkconv linkconvw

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
# In a source package's layout, as dpkg-shlibdeps and dpkg-gencontrol expect
# it: debian/control and debian/changelog beside the package's tree.
deb=$stage/debian/linkconv
architecture=$(dpkg --print-architecture)
DESTDIR=$deb cmake --install build/dist-linux --prefix /usr --strip >/dev/null
# The compiler's version notes: nothing a user of the program needs.
objcopy --remove-section=.comment "$deb/usr/bin/linkconv"
doc=$deb/usr/share/doc/linkconv
# Debian keeps the licence in the machine-readable copyright file.
rm "$doc/LICENSE"
{
  cat packaging/debian/copyright.in
  sed -n '/^Permission/,$ { s/^$/./; s/^/ /; p }' LICENSE
} >"$doc/copyright"
sed "s/@VERSION@/$version/; s/@DATE@/$(date -R -d "@$SOURCE_DATE_EPOCH")/" packaging/debian/changelog.in \
  >"$stage/debian/changelog"
gzip -9nc "$stage/debian/changelog" >"$doc/changelog.gz"
gzip -9n "$deb/usr/share/man/man1/linkconv.1" "$deb/usr/share/man/zh_CN/man1/linkconv.1"
cp packaging/debian/control "$stage/debian/control"

mkdir "$deb/DEBIAN"
# dpkg-shlibdeps works out Depends from the libraries that linkconv loads;
# dpkg-gencontrol writes the control file, with Installed-Size, from
# debian/control, the version of debian/changelog and the package's tree.
(cd "$stage" && dpkg-shlibdeps debian/linkconv/usr/bin/linkconv &&
  dpkg-gencontrol -plinkconv -Pdebian/linkconv)
grep -q '^Depends: .*libc6' "$deb/DEBIAN/control" || { echo "dist: dpkg-shlibdeps gave no Depends" >&2; exit 1; }
(cd "$deb" && find usr -type f | sort | xargs md5sum) >"$deb/DEBIAN/md5sums"
settle "$deb"
# One compression thread: xz's output depends on the number of threads.
dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$deb" "$out/linkconv_${version}_$architecture.deb" >/dev/null

# --- npm package of the web module ---------------------------------------------
# npm fixes the tarball's times and order itself; the version must be the one
# of the version header.
tarball=$(cd "$web_package" && npm pack --silent --pack-destination "$out")
case $tarball in
  *-"$version".tgz) ;;
  *) echo "dist: the npm package $tarball is not of version $version" >&2; exit 1 ;;
esac

# --- Browser extension: a zip for Chromium, the same kind of file as .xpi -----
for platform in chromium firefox; do
  [ -f "$extension/$platform/manifest.json" ] ||
    { echo "dist: no extension in $extension/$platform; make dist builds it" >&2; exit 1; }
  grep -q "\"version\": \"$version\"" "$extension/$platform/manifest.json" ||
    { echo "dist: the $platform extension is not of version $version" >&2; exit 1; }
  suffix=$([ "$platform" = firefox ] && echo xpi || echo zip)
  rm -rf "$stage/$platform" && cp -r "$extension/$platform" "$stage/$platform"
  settle "$stage/$platform"
  (cd "$stage/$platform" && find . -type f | sed 's#^\./##' | sort |
    zip -q -X -D -9 "$out/linkconv-extension-$version-$platform.$suffix" -@)
done

(cd "$out" && sha256sum -- *.zip *.deb *.tgz *.xpi >SHA256SUMS)
echo "dist: $out"
(cd "$out" && stat -c '  %s	%n' -- *)
