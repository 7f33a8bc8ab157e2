#!/usr/bin/env bash
# Makes the Windows installer (CPack NSIS) from the cross-build and checks it under Wine in a
# prefix of its own: a silent install, the files and the INI template where they belong, the
# version information in the exe, a start of the installed exe to the login screen reading an
# installation INI made from the template, a silent uninstall, and what is left after it.
# Usage: scripts/windows/check_installer.sh   (BUILD_DIR as for build.sh; SKIP_BUILD=1 uses the
# build as it is)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-win}
if [ "${SKIP_BUILD:-0}" != 1 ]; then
    BUILD_TARGETS=korvane-photo bash scripts/windows/build.sh
fi
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
installer=$BUILD_DIR/korvane-photo-$version-win64.exe

echo "== Installer"
rm -f "$installer"
(cd "$BUILD_DIR" && cpack -G NSIS > cpack.log 2>&1) || { cat "$BUILD_DIR/cpack.log"; exit 1; }
[ -f "$installer" ] || { echo "check_installer: cpack made no $installer" >&2; exit 1; }
chmod +x "$installer"
ls -l "$installer"

failures=0
fail() {
    echo "check_installer: FAIL: $*" >&2
    failures=$((failures + 1))
}

export WINEPREFIX=$BUILD_DIR/installer-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k 2> /dev/null || true
rm -rf "$WINEPREFIX"
wineboot -i > /dev/null 2>&1
drive_c=$WINEPREFIX/drive_c
target="$drive_c/Program Files/Korvane Photo Station"
data=$drive_c/ProgramData/Korvane
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane Photo Station'

echo "== Silent install"
wine "$installer" /S
wineserver -w
find "$target" -type f | sed "s|^$target/||" | sort | tee "$BUILD_DIR/installed-files.txt"
for file in bin/korvane-photo.exe Uninstall.exe LICENSE.txt korvane-photo.ini.example \
    bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Network.dll bin/Qt6Concurrent.dll \
    bin/platforms/qwindows.dll bin/imageformats/qjpeg.dll bin/tls/qschannelbackend.dll \
    bin/libstdc++-6.dll bin/libgcc_s_seh-1.dll bin/libwinpthread-1.dll \
    licenses/fonts/LICENSE-Apache-2.0.txt; do
    [ -f "$target/$file" ] || fail "not installed: $file"
done
[ -f "$data/korvane-photo.ini.example" ] || fail "no INI template in C:\\ProgramData\\Korvane"
wine reg query "$uninstall_key" /v DisplayVersion 2> /dev/null | grep -q "$version" ||
    fail "no uninstall entry for version $version"
# Every DLL the exe links is beside it or comes with Windows.
x86_64-w64-mingw32-objdump -p "$target/bin/korvane-photo.exe" |
    awk '/DLL Name:/ {print $3}' | while read -r dll; do
    if [ -z "$(find "$target/bin" "$drive_c/windows/system32" -maxdepth 1 -iname "$dll" -print -quit)" ]; then
        echo "check_installer: FAIL: $dll is neither installed nor a system DLL" >&2
        exit 1
    fi
done || failures=$((failures + 1))
# (Whole outputs into grep: with pipefail, grep -q leaving early would fail the pipe.)
version_strings=$(strings -el "$target/bin/korvane-photo.exe")
grep -qx "$version" <<< "$version_strings" || fail "the exe carries no version information $version"

echo "== Start to the login screen"
# An INI made from the template the way IT would (every key set): without a line about unset
# keys, the exe read it.
sed 's/^;\([A-Za-z]*=\)/\1/' "$data/korvane-photo.ini.example" > "$data/korvane-photo.ini"
# Wine's desktop process, started without a display by the install, would not serve this one.
wineserver -k 2> /dev/null || true
# As a station runs it: with the windows platform (the only one installed), here on a virtual
# X display. Its processes go with that display. Three starts: an exit that hung on the C++
# runtime's unload did so in one of 3 to 9.
for start in 1 2 3; do
    status=0
    KORVANE_QUIT_AT_ROUTE=login timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" \
        wine "$target/bin/korvane-photo.exe" > "$BUILD_DIR/installed-start.log" 2>&1 || status=$?
    wineserver -k 2> /dev/null || true
    [ "$status" -eq 0 ] || break
done
cat "$BUILD_DIR/installed-start.log"
[ "$status" -eq 0 ] || fail "the installed exe ended with status $status (start $start of 3)"
grep -q 'Reached route login' "$BUILD_DIR/installed-start.log" ||
    fail "the installed exe did not reach the login screen"
grep -q 'Configuration incomplete' "$BUILD_DIR/installed-start.log" &&
    fail "the installed exe did not read C:\\ProgramData\\Korvane\\korvane-photo.ini"

echo "== Silent uninstall"
wine "$target/Uninstall.exe" /S
wineserver -w
left=$(find "$target" 2> /dev/null || true)
[ -z "$left" ] || fail "left in the installation folder: $left"
[ -f "$data/korvane-photo.ini.example" ] && fail "the INI template is left in ProgramData"
# The station's own INI is IT's, and stays.
[ -f "$data/korvane-photo.ini" ] || fail "the uninstaller removed the station's korvane-photo.ini"
wine reg query "$uninstall_key" > /dev/null 2>&1 && fail "the uninstall entry is left"
shortcuts=$(find "$drive_c" -iname '*Korvane*.lnk' 2> /dev/null || true)
[ -z "$shortcuts" ] || fail "shortcuts left: $shortcuts"
echo "Left after the uninstall (expected: the station's INI and the user's settings):"
find "$drive_c" -ipath '*korvane*' | sed "s|^$drive_c|C:|"
wine reg query 'HKCU\Software\Korvane' /s 2> /dev/null || true

wineserver -k 2> /dev/null || true
if [ "$failures" -gt 0 ]; then
    echo "check_installer: $failures failure(s)" >&2
    exit 1
fi
echo "check_installer: $(basename "$installer") OK"
