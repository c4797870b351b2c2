#!/usr/bin/env bash
# Builds the Debian package from a configured build directory and checks what a user gets:
# the program, the menu entry and the icon in their places, a valid menu entry that points at
# them, a Depends line that pulls in the Qt libraries and libvterm the program links, the
# copyright file, changelog, manual page and AppStream metainfo Debian expects, and lintian
# without errors or warnings.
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
doc=usr/share/doc/$name
copyright=$doc/copyright
changelog=$doc/changelog.gz
manpage=usr/share/man/man1/$name.1.gz
appid=io.github.seed61c9e96f.serial_communikation
metainfo=usr/share/metainfo/$appid.metainfo.xml
for path in "$bin" "$entry" "$icon" "$copyright" "$changelog" "$manpage" "$metainfo"; do
    grep -Eq " \./$path\$" <<<"$listing" || fail "$path missing from the package"
done
grep -Eq "^-rwxr-xr-x .* \./$bin\$" <<<"$listing" || fail "$bin is not executable"
for path in "$entry" "$icon" "$copyright" "$changelog" "$manpage" "$metainfo"; do
    grep -Eq "^-rw-r--r-- root/root .* \./$path\$" <<<"$listing" || fail "$path is not 0644 root"
done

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

# Gzipped files carry no name and no time stamp in their header, so rebuilds are identical:
# FLG (byte 3) has no FNAME bit and MTIME (bytes 4-7) is zero.
for path in "$changelog" "$manpage"; do
    gzip -t "$root/$path" || fail "$path is not a valid gzip file"
    read -r flags mtime < <(od -An -tu1 -j3 -N5 "$root/$path" |
        awk '{ print $1, $2 + $3 + $4 + $5 }')
    [ $((flags & 8)) -eq 0 ] || fail "$path keeps a file name in its gzip header"
    [ "$mtime" -eq 0 ] || fail "$path keeps a time stamp in its gzip header"
done

head -1 "$root/$copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$copyright is not in the machine-readable format"
grep -qx 'Copyright: 2026 Seed 61c9e96f' "$root/$copyright" || fail "$copyright misses the holder"
grep -qx 'License: Expat' "$root/$copyright" || fail "$copyright does not name the MIT licence"

gzip -dc "$root/$changelog" >"$root/changelog"
version=$(dpkg-deb -f "$deb" Version)
[ "$(dpkg-parsechangelog -l "$root/changelog" -S Source)" = "$name" ] ||
    fail "$changelog names another package"
[ "$(dpkg-parsechangelog -l "$root/changelog" -S Version)" = "$version" ] ||
    fail "$changelog has no entry for $version"

# The manual page renders without a single warning from man or groff (all groff warnings on).
man_warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings=w -E UTF-8 -l "$root/$manpage" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "$manpage renders with warnings: $man_warnings"
lexgrog "$root/$manpage" | grep -qF "\"$name - " || fail "$manpage has no NAME line for $name"
# Justified lines: runs of blanks count as one.
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$root/$manpage" 2>/dev/null | tr -s ' ')
for text in dialout "usermod -aG dialout" "Unauthorized Access" "fuser -v"; do
    grep -qF -- "$text" <<<"$rendered" || fail "$manpage does not mention \"$text\""
done

# AppStream: valid without network access, not even a hint left, and pointing at the packaged
# menu entry.
appstream_rc=0
appstream_out=$(appstreamcli validate --no-net --pedantic "$root/$metainfo" 2>&1) || appstream_rc=$?
echo "appstreamcli: $appstream_out"
[ "$appstream_rc" -eq 0 ] || fail "$metainfo does not validate"
! grep -Eq '^[EWIP]: ' <<<"$appstream_out" || fail "$metainfo draws remarks from appstreamcli"
grep -q "<id>$appid</id>" "$root/$metainfo" || fail "$metainfo does not carry the id $appid"
grep -q "<launchable type=\"desktop-id\">$name.desktop</launchable>" "$root/$metainfo" ||
    fail "$metainfo does not launch $entry"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6serialport6 libqt6widgets6 libvterm0; do
    grep -Eq "(^|, )$lib( |,|\$)" <<<"$depends" || fail "Depends does not name $lib"
done

# Debian's own checker, with every tag shown (overridden ones too, marked O:). Errors and
# warnings fail: each one this package can meet is fixed, and the one deliberate wording
# ("Recive", the window's own label) is overridden in the package with its reason.
lintian_rc=0
lintian_out=$(lintian --allow-root --tag-display-limit 0 --display-info --pedantic \
    --display-experimental --show-overrides "$deb" 2>&1) || lintian_rc=$?
echo "lintian:"
echo "$lintian_out"
[ "$lintian_rc" -le 1 ] || fail "lintian did not run (exit status $lintian_rc)"
! grep -q '^E: ' <<<"$lintian_out" || fail "lintian reports errors"
! grep -q '^W: ' <<<"$lintian_out" || fail "lintian reports warnings"
echo "package OK"
