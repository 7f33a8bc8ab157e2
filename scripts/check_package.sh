#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh made. All: lintian (errors fail, warnings
# are shown), the control fields and dependencies, the exact file list (root's, 0755/0644), the
# copyright file (machine-readable) and the changelog (an entry for this version), and that
# every library a binary links comes from a package it depends on. korvane-photo: the desktop
# entry, that the INI template names every key the application reads, and that the unpacked
# binary starts headless with the system's Qt, reads an INI made from the template and reaches
# the login screen. korvane-capture: its systemd user unit (systemd-analyze verify, where
# installed) and that the unpacked binary answers --help without a camera.
# Usage: scripts/check_package.sh [package.deb...]   (default: both in BUILD_DIR, build-release)
set -euo pipefail
debs=()
for deb in "$@"; do
    debs+=("$(realpath "$deb")")
done
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-release}

if [ ${#debs[@]} -eq 0 ]; then
    shopt -s nullglob
    for package in korvane-photo korvane-capture; do
        found=("$BUILD_DIR/${package}"_*.deb)
        [ ${#found[@]} -eq 1 ] ||
            { echo "check_package: no single $package package in $BUILD_DIR; run scripts/package.sh" >&2; exit 1; }
        debs+=("${found[0]}")
    done
    shopt -u nullglob
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "check_package: FAIL: $*" >&2
    failures=$((failures + 1))
}

version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
ldconfig -p > "$work/ldconfig.txt"

# check_common DEB PACKAGE ROOT EXPECTED_FILES: what every package must have. Unpacks DEB into
# ROOT; EXPECTED_FILES lists its files (directories aside), one a line.
check_common() {
    local deb=$1 package=$2 root=$3 expected=$4
    field() { dpkg-deb -f "$deb" "$1"; }

    [ "$(field Package)" = "$package" ] || fail "$package: Package is \"$(field Package)\""
    [ "$(field Version)" = "$version" ] || fail "$package: Version is \"$(field Version)\", CMake says $version"
    [ "$(field Architecture)" = "$arch" ] || fail "$package: Architecture is \"$(field Architecture)\""
    [ "$(basename "$deb")" = "${package}_${version}_${arch}.deb" ] || fail "$package: file name $(basename "$deb")"
    [ -n "$(field Maintainer)" ] || fail "$package: no Maintainer"
    [ -n "$(field Section)" ] || fail "$package: no Section"
    [ "$(field Priority)" = "optional" ] || fail "$package: Priority is \"$(field Priority)\""
    # A synopsis and an extended description below it.
    [ "$(field Description | wc -l)" -ge 2 ] || fail "$package: the Description has no extended part"
    depends_names=$(field Depends | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g' | sed '/^$/d')
    [ -n "$depends_names" ] || fail "$package: no Depends"

    # Exactly these files, each root's, binaries 0755 and the rest 0644; folders 0755.
    echo "== Files of $package"
    dpkg-deb -c "$deb" | tee "$work/$package.contents"
    awk '$1 !~ /^d/ {print $NF}' "$work/$package.contents" | sed 's|^\./|/|' | sort > "$work/$package.files"
    sort <<< "$expected" > "$work/$package.expected"
    diff -u "$work/$package.expected" "$work/$package.files" ||
        fail "$package: the file list differs from the expected one (above)"
    awk '$2 != "root/root" {print "not root'\''s: " $NF}
         $1 ~ /^d/ && $1 != "drwxr-xr-x" {print "folder not 0755: " $NF}
         $1 ~ /^-/ && $NF ~ /\/bin\// && $1 != "-rwxr-xr-x" {print "binary not 0755: " $NF}
         $1 ~ /^-/ && $NF !~ /\/bin\// && $1 != "-rw-r--r--" {print "file not 0644: " $NF}' \
        "$work/$package.contents" > "$work/$package.modes"
    [ ! -s "$work/$package.modes" ] || { cat "$work/$package.modes"; fail "$package: owners or modes (above)"; }

    dpkg-deb -x "$deb" "$root"
    local doc=$root/usr/share/doc/$package
    head -n1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$package: the copyright file is not machine-readable"
    # The changelog is valid and its newest entry is this version.
    zcat "$doc/changelog.gz" > "$work/$package.changelog" || fail "$package: changelog.gz is not gzip"
    [ "$(dpkg-parsechangelog -l "$work/$package.changelog" -S Version 2>/dev/null)" = "$version" ] ||
        fail "$package: the changelog's newest entry is not version $version"

    # Every library a binary links comes from a package it depends on.
    local binary library path owner
    for binary in "$root"/usr/bin/*; do
        echo "== Libraries of ${binary#"$root"}"
        file -b "$binary"
        file -b "$binary" | grep -q 'stripped$' && ! file -b "$binary" | grep -q 'not stripped' ||
            fail "$package: ${binary#"$root"} is not stripped"
        while read -r library; do
            path=$(awk -v lib="$library" '$1 == lib && /x86-64/ {print $NF}' "$work/ldconfig.txt" | head -n1)
            [ -n "$path" ] || { fail "$package: $library is not on this system"; continue; }
            owner=$(dpkg -S "$(realpath "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null || true)
            owner=${owner%%:*}
            echo "$library -> ${owner:-?}"
            grep -qx "$owner" <<< "$depends_names" || fail "$package: $library comes from \"$owner\", which Depends lacks"
        done < <(objdump -p "$binary" | awk '$1 == "NEEDED" {print $2}')
    done
}

# An environment with the system's libraries and plugins only, as on a station.
run_unpacked() {
    env -u LD_LIBRARY_PATH -u QT_PLUGIN_PATH -u QT_QPA_PLATFORM_PLUGIN_PATH "$@"
}

check_photo() {
    local deb=$1 root=$work/photo
    check_common "$deb" korvane-photo "$root" "/etc/xdg/Korvane/korvane-photo.ini.example
/usr/bin/korvane-photo
/usr/share/applications/korvane-photo.desktop
/usr/share/doc/korvane-photo/changelog.gz
/usr/share/doc/korvane-photo/copyright
/usr/share/doc/korvane-photo/fonts/MaterialIcons.copyright
/usr/share/doc/korvane-photo/fonts/Roboto.copyright
/usr/share/icons/hicolor/128x128/apps/korvane-photo.png
/usr/share/icons/hicolor/48x48/apps/korvane-photo.png"
    if grep -q '^fonts-' <<< "$depends_names"; then
        fail "korvane-photo depends on a font package: the fonts are built in"
    fi
    dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work" ./conffiles 2>/dev/null || true
    grep -qx '/etc/xdg/Korvane/korvane-photo.ini.example' "$work/conffiles" 2>/dev/null ||
        fail "the INI template is not a conffile"

    # The desktop entry is valid, starts the installed binary and names the installed icon.
    local desktop=$root/usr/share/applications/korvane-photo.desktop size icon
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
    grep -qx 'Exec=korvane-photo' "$desktop" || fail "the desktop entry does not start korvane-photo"
    grep -qx 'Icon=korvane-photo' "$desktop" || fail "the desktop entry's icon is not korvane-photo"
    for size in 48 128; do
        icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/korvane-photo.png"
        [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x${size}" ] ||
            fail "the ${size}x${size} icon is not ${size}x${size}"
    done

    # The template names every key the application reads, commented out.
    local template=$root/etc/xdg/Korvane/korvane-photo.ini.example keys key
    keys=$(sed -n 's/.*overrideFrom(settings, "\([A-Za-z]*\)".*/\1/p' src/config/app_config.cpp)
    [ -n "$keys" ] || fail "found no keys in src/config/app_config.cpp"
    for key in $keys; do
        grep -q "^;$key=" "$template" || fail "the template does not document \"$key\""
    done
    if grep -q '^[A-Za-z]' "$template"; then
        fail "the template sets a key; all are to be commented out"
    fi

    # Start the unpacked binary headless, with the system's Qt and an INI made from the
    # template the way IT would (every key set), until it reaches the login screen. This build
    # has no service addresses of its own, so a start without a line about unset keys proves
    # the INI was read.
    echo "== Start korvane-photo"
    sed 's/^;\([A-Za-z]*=\)/\1/' "$template" > "$root/etc/xdg/Korvane/korvane-photo.ini"
    local status=0
    run_unpacked HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CONFIG_DIRS="$root/etc/xdg" \
        QT_QPA_PLATFORM=offscreen KORVANE_QUIT_AT_ROUTE=login \
        timeout 60 "$root/usr/bin/korvane-photo" > "$work/app.log" 2>&1 || status=$?
    cat "$work/app.log"
    [ "$status" -eq 0 ] || fail "korvane-photo ended with status $status"
    grep -qx 'Reached route login' "$work/app.log" || fail "korvane-photo did not reach the login screen"
    if grep -q '^Configuration incomplete' "$work/app.log"; then
        fail "korvane-photo did not read the installation INI"
    fi
}

check_capture() {
    local deb=$1 root=$work/capture
    check_common "$deb" korvane-capture "$root" "/usr/bin/korvane-capture
/usr/lib/systemd/user/korvane-capture.service
/usr/share/doc/korvane-capture/changelog.gz
/usr/share/doc/korvane-capture/copyright"

    # The user unit starts the installed binary. systemd-analyze checks the executable on this
    # machine, so it verifies a copy that names the unpacked one; it answers 0 for a misspelt key
    # or value too, so any line it prints fails.
    local unit=$root/usr/lib/systemd/user/korvane-capture.service
    grep -qx 'ExecStart=/usr/bin/korvane-capture' "$unit" || fail "the unit does not start /usr/bin/korvane-capture"
    if command -v systemd-analyze > /dev/null; then
        echo "== systemd-analyze verify --user korvane-capture.service"
        mkdir -p "$work/unit" "$work/runtime"
        chmod 700 "$work/runtime"
        sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" > "$work/unit/korvane-capture.service"
        local output status=0
        output=$(XDG_RUNTIME_DIR="$work/runtime" systemd-analyze verify --user \
            "$work/unit/korvane-capture.service" 2>&1) || status=$?
        [ -z "$output" ] || echo "$output"
        [ "$status" -eq 0 ] && [ -z "$output" ] || fail "systemd-analyze verify finds fault with the unit (above)"
    else
        echo "== systemd-analyze is not installed: the unit is not verified"
    fi

    # --help needs no camera, no settings and no network.
    echo "== korvane-capture --help"
    local status=0
    run_unpacked HOME="$work/home" XDG_CONFIG_DIRS="$root/etc/xdg" timeout 30 \
        "$root/usr/bin/korvane-capture" --help > "$work/capture-help.txt" 2>&1 || status=$?
    cat "$work/capture-help.txt"
    [ "$status" -eq 0 ] || fail "korvane-capture --help ended with status $status"
    grep -q -- '--fake-camera' "$work/capture-help.txt" || fail "korvane-capture --help does not list its options"
}

# One lintian run for all: most of its time is its start. Errors fail; warnings and notes are
# shown for a person to judge.
echo "== lintian"
lintian --fail-on error --display-info "${debs[@]}" || fail "lintian found errors (above)"

for deb in "${debs[@]}"; do
    echo "== $deb ($(du -h "$deb" | cut -f1))"
    dpkg-deb -I "$deb"
    case "$(dpkg-deb -f "$deb" Package)" in
        korvane-photo) check_photo "$deb" ;;
        korvane-capture) check_capture "$deb" ;;
        *) fail "$deb is none of our packages" ;;
    esac
done

if [ "$failures" -gt 0 ]; then
    echo "check_package: $failures failure(s)" >&2
    exit 1
fi
echo "check_package: $(for deb in "${debs[@]}"; do basename "$deb"; done | paste -sd' ') OK"
