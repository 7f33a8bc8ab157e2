#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh made: its control fields and dependencies,
# its exact file list, the desktop entry, that the INI template names every key the application
# reads, and that the unpacked binary starts headless with the system's Qt, reads an INI made
# from the template and reaches the login screen.
# Usage: scripts/check_package.sh [package.deb]   (default: the one in BUILD_DIR, build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-release}

deb=${1:-}
if [ -z "$deb" ]; then
    shopt -s nullglob
    found=("$BUILD_DIR"/korvane-photo_*.deb)
    shopt -u nullglob
    [ ${#found[@]} -eq 1 ] || { echo "check_package: no single package in $BUILD_DIR; run scripts/package.sh" >&2; exit 1; }
    deb=${found[0]}
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "check_package: FAIL: $*" >&2
    failures=$((failures + 1))
}

echo "== $deb ($(du -h "$deb" | cut -f1))"
dpkg-deb -I "$deb"

# Control fields.
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "korvane-photo" ] || fail "Package is \"$(field Package)\""
[ "$(field Version)" = "$version" ] || fail "Version is \"$(field Version)\", CMake says $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is \"$(field Architecture)\""
[ "$(basename "$deb")" = "korvane-photo_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
# The package names in Depends, one a line.
depends_names=$(tr ',|' '\n\n' <<< "$depends" | sed 's/(.*//; s/[[:space:]]//g' | sed '/^$/d')
grep -q '^fonts-' <<< "$depends_names" && fail "depends on a font package: the fonts are built in"
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work" ./conffiles 2>/dev/null || true
grep -qx '/etc/xdg/Korvane/korvane-photo.ini.example' "$work/conffiles" 2>/dev/null ||
    fail "the INI template is not a conffile"

# Exactly these files (directories aside): nothing missing, nothing of the other programs.
echo "== Files"
dpkg-deb -c "$deb" | grep -v '^d' | tee "$work/contents.txt"
awk '{print $NF}' "$work/contents.txt" | sed 's|^\./|/|' | sort > "$work/files.txt"
sort > "$work/expected.txt" <<'EOF'
/etc/xdg/Korvane/korvane-photo.ini.example
/usr/bin/korvane-photo
/usr/share/applications/korvane-photo.desktop
/usr/share/doc/korvane-photo/fonts/MaterialIcons.copyright
/usr/share/doc/korvane-photo/fonts/Roboto.copyright
/usr/share/icons/hicolor/128x128/apps/korvane-photo.png
/usr/share/icons/hicolor/48x48/apps/korvane-photo.png
EOF
diff -u "$work/expected.txt" "$work/files.txt" || fail "the file list differs from the expected one (above)"

root="$work/root"
dpkg-deb -x "$deb" "$root"
binary="$root/usr/bin/korvane-photo"

# Every library the binary links comes from a package it depends on.
echo "== Libraries"
file -b "$binary"
ldconfig -p > "$work/ldconfig.txt"
while read -r library; do
    path=$(awk -v lib="$library" '$1 == lib && /x86-64/ {print $NF}' "$work/ldconfig.txt" | head -n1)
    [ -n "$path" ] || { fail "$library is not on this system"; continue; }
    package=$(dpkg -S "$(realpath "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null || true)
    package=${package%%:*}
    echo "$library -> ${package:-?}"
    grep -qx "$package" <<< "$depends_names" || fail "$library comes from \"$package\", which Depends lacks"
done < <(objdump -p "$binary" | awk '$1 == "NEEDED" {print $2}')

# The desktop entry is valid, starts the installed binary and names the installed icon.
desktop="$root/usr/share/applications/korvane-photo.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=korvane-photo' "$desktop" || fail "the desktop entry does not start korvane-photo"
grep -qx 'Icon=korvane-photo' "$desktop" || fail "the desktop entry's icon is not korvane-photo"
for size in 48 128; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/korvane-photo.png"
    [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x${size}" ] ||
        fail "the ${size}x${size} icon is not ${size}x${size}"
done

# The template names every key the application reads, commented out.
template="$root/etc/xdg/Korvane/korvane-photo.ini.example"
keys=$(sed -n 's/.*overrideFrom(settings, "\([A-Za-z]*\)".*/\1/p' src/config/app_config.cpp)
[ -n "$keys" ] || fail "found no keys in src/config/app_config.cpp"
for key in $keys; do
    grep -q "^;$key=" "$template" || fail "the template does not document \"$key\""
done
grep -q '^[A-Za-z]' "$template" && fail "the template sets a key; all are to be commented out"

# Start the unpacked binary headless, with the system's Qt and an INI made from the template
# the way IT would (every key set), until it reaches the login screen. This build has no
# service addresses of its own, so a start without a line about unset keys proves the INI was
# read.
echo "== Start"
sed 's/^;\([A-Za-z]*=\)/\1/' "$template" > "$root/etc/xdg/Korvane/korvane-photo.ini"
status=0
env -u LD_LIBRARY_PATH -u QT_PLUGIN_PATH -u QT_QPA_PLATFORM_PLUGIN_PATH \
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CONFIG_DIRS="$root/etc/xdg" \
    QT_QPA_PLATFORM=offscreen KORVANE_QUIT_AT_ROUTE=login \
    timeout 60 "$binary" > "$work/app.log" 2>&1 || status=$?
cat "$work/app.log"
[ "$status" -eq 0 ] || fail "the binary ended with status $status"
grep -qx 'Reached route login' "$work/app.log" || fail "the binary did not reach the login screen"
grep -q '^Configuration incomplete' "$work/app.log" &&
    fail "the binary did not read the installation INI"

if [ "$failures" -gt 0 ]; then
    echo "check_package: $failures failure(s)" >&2
    exit 1
fi
echo "check_package: $(basename "$deb") OK"
