#!/usr/bin/env bash
# Builds the Debian package from a configured build directory and checks what a user gets:
# the program, the menu entry and the icon in their places, a valid menu entry that points at
# them, and a Depends line that pulls in the Qt libraries the program links.
# Usage: packaging/check_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
name=serial-communikation

fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$build"
rm -f package/*.deb
cpack -G DEB
shopt -s nullglob
debs=(package/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one .deb in $build/package, found ${#debs[@]}"
deb=${debs[0]}
echo "package: $deb ($(stat -c %s "$deb") bytes)"

listing=$(dpkg-deb -c "$deb")
echo "$listing"
bin=usr/bin/$name
entry=usr/share/applications/$name.desktop
icon=usr/share/icons/hicolor/scalable/apps/$name.svg
for path in "$bin" "$entry" "$icon"; do
    grep -Eq " \./$path\$" <<<"$listing" || fail "$path missing from the package"
done
grep -Eq "^-rwxr-xr-x .* \./$bin\$" <<<"$listing" || fail "$bin is not executable"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

file -b "$root/$bin" | grep -q '^ELF' || fail "$bin is not an ELF program"
! readelf -d "$root/$bin" | grep -Eq 'R(UN)?PATH' || fail "$bin keeps an RPATH from the build"
file -b "$root/$icon" | grep -q 'SVG' || fail "$icon is not an SVG image"

desktop-file-validate "$root/$entry" || fail "$entry does not validate"
grep -qx "Exec=$name" "$root/$entry" || fail "$entry does not start /$bin"
grep -qx "Icon=$name" "$root/$entry" || fail "$entry does not name the packaged icon"
grep -qx "Name=Serial Communikation" "$root/$entry" || fail "$entry has the wrong name"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6serialport6 libqt6widgets6; do
    grep -Eq "(^|, )$lib( |,|\$)" <<<"$depends" || fail "Depends does not name $lib"
done
echo "package OK"
