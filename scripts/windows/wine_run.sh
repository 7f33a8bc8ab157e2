#!/usr/bin/env bash
# Runs a Windows program of the cross-build under Wine; ctest uses it as the emulator
# (cmake/toolchains/mingw-w64-x86_64.cmake). Usage: wine_run.sh [--prefix DIR] PROGRAM [ARGS...]
#
# The Wine prefixes (a pool in KORVANE_WINEPREFIX, else --prefix) are made on first use and kept:
# a private CA for the tests is made in each and trusted in its Root store, because Wine's
# Schannel refuses the extra CAs a TLS configuration brings along; the tests take it from
# KORVANE_TEST_CA_DIR.
# Wine hides QT_* variables from Windows programs unless they come as WINEQT_*: they are passed
# on that way, so each test keeps its own. A QtTest program (tst_*) writes its results to a file,
# printed here, since Wine loses its standard output; the exit status is the program's.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=
if [ "${1:-}" = --prefix ]; then
    prefix=$2
    shift 2
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [--prefix DIR] PROGRAM [ARGS...]" >&2
    exit 2
fi
program=$1
shift
# A pool of prefixes: each program runs alone in one, so tests that run at once share no registry
# (the per-user store lives there on Windows). The first free slot is taken, held by flock (which
# keeps its descriptor from Wine's server) and this script run again inside it.
pool=${KORVANE_WINEPREFIX:-${prefix:-${TMPDIR:-/tmp}/korvane-wine-$(id -u)}}
slot_busy=250
if [ -z "${KORVANE_WINE_SLOT:-}" ]; then
    mkdir -p "$pool" || exit 1
    export KORVANE_WINEPREFIX=$pool
    for slot in $(seq 0 31); do
        KORVANE_WINE_SLOT=$slot flock -n -o -E $slot_busy "$pool/$slot.lock" "$BASH" "$0" "$program" "$@"
        status=$?
        [ "$status" -eq $slot_busy ] || exit "$status"
    done
    echo "wine_run: every prefix of $pool is busy" >&2
    exit 1
fi
export WINEPREFIX=$pool/$KORVANE_WINE_SLOT
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko download prompts when the prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
ca_dir=$WINEPREFIX/korvane-test-ca

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

make_test_ca() {
    # The certificates the tests' own authority makes elsewhere (tools/peers), once.
    rm -rf "$ca_dir" && mkdir -p "$ca_dir" && chmod 700 "$ca_dir" || return 1
    (
        cd "$ca_dir" || exit 1
        cat > openssl.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid,issuer
[self_signed_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
subjectKeyIdentifier = hash
CNF
        # RSA rather than the P-256 of the tests' own authority: Wine imports no EC private
        # key, so a server certificate with one does not load into its Schannel.
        key=(-newkey rsa:2048 -nodes)
        serial() { printf '0x%s' "$(openssl rand -hex 8 | sed 's/^./7/')"; }
        openssl req -x509 -config openssl.cnf -extensions ca_ext "${key[@]}" -keyout ca-key.pem \
            -out ca.pem -days 7 -subj "/CN=Korvane Test CA" &&
            openssl req -new -config openssl.cnf "${key[@]}" -keyout server-key.pem \
                -out server.csr -subj "/CN=localhost" &&
            openssl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -set_serial "$(serial)" \
                -days 7 -extfile openssl.cnf -extensions server_ext -out server.pem &&
            openssl req -x509 -config openssl.cnf -extensions self_signed_ext "${key[@]}" \
                -keyout untrusted-key.pem -out untrusted.pem -days 7 -subj "/CN=localhost" &&
            for name in ca server untrusted; do
                # The form whose header names the algorithm (CertificateMaker::loadKey).
                openssl rsa -traditional -in "$name-key.pem" -out "$name-key.pem" || exit 1
            done &&
            openssl x509 -in ca.pem -outform der -out ca.der &&
            rm server.csr
    ) > "$WINEPREFIX/korvane-test-ca.log" 2>&1 || return 1
    local helper=$WINEPREFIX/trust_test_ca.exe
    if [ ! -f "$helper" ]; then
        x86_64-w64-mingw32-gcc-posix -municode -O2 -o "$helper" "$here/trust_test_ca.c" \
            -lcrypt32 || return 1
    fi
    wine "$helper" "$(windows_path "$ca_dir/ca.der")"
}

set_up_prefix() {
    if [ ! -f "$WINEPREFIX/.korvane-ready" ]; then
        echo "Setting up the Wine prefix $WINEPREFIX" >&2
        mkdir -p "$WINEPREFIX"
        wineboot -i > "$WINEPREFIX/wineboot.log" 2>&1 || return 1
        touch "$WINEPREFIX/.korvane-ready"
    fi
    # Made again when it is about to expire (a prefix kept for days).
    if ! openssl x509 -in "$ca_dir/ca.pem" -noout -checkend 86400 > /dev/null 2>&1; then
        make_test_ca || { echo "The test CA could not be made (see $WINEPREFIX)" >&2; return 1; }
    fi
}

set_up_prefix || exit 1
# Each program starts with an empty per-user store, as it does elsewhere (AppHarness).
wine reg delete 'HKCU\Software\Korvane' /f > /dev/null 2>&1

export KORVANE_TEST_CA_DIR=$(windows_path "$ca_dir")
# The offscreen platform reads fonts from a folder (Qt's lib/fonts unless told): the host's.
export QT_QPA_FONTDIR=${QT_QPA_FONTDIR:-$(windows_path /usr/share/fonts/truetype/dejavu)}
while IFS= read -r name; do
    export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_')

# The DLLs the programs link: Qt's (the plugins are found beside it) and the compiler's runtime.
qt_bin=$(dirname "$(dirname "$program")")
for candidate in "$(dirname "$program")" "$qt_bin" "$qt_bin/.."; do
    if [ -f "$candidate/qt6.4.2-mingw64/bin/Qt6Core.dll" ]; then
        qt_bin=$candidate/qt6.4.2-mingw64/bin
        break
    fi
done
dll_path=
for folder in "${KORVANE_QT_MINGW_BIN:-$qt_bin}" \
    "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")" \
    /usr/x86_64-w64-mingw32/lib; do
    dll_path+="$(windows_path "$(realpath "$folder")");"
done
export WINEPATH="$dll_path${WINEPATH:-}"

# Wine's Schannel cannot be a TLS server (its CertFindChainInStore is a stub), so the test peers
# listen plain there and a relay on this side presents their certificates (scripts/windows/
# tls_relay, built by build.sh). One relay per test program, on free ports: it ends with this
# script, when its standard input closes.
start_tls_relay() {
    local relay=
    for candidate in "${KORVANE_TLS_RELAY_PROGRAM:-}" \
        "$(dirname "$program")/../tls-relay/korvane-tls-relay" \
        "$(dirname "$program")/tls-relay/korvane-tls-relay"; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            relay=$candidate
            break
        fi
    done
    if [ -z "$relay" ]; then
        echo "wine_run: no TLS relay built (scripts/windows/build.sh): the TLS peers cannot serve" >&2
        return
    fi
    coproc TLS_RELAY { exec "$relay"; }
    local port
    if read -r -t 10 port <&"${TLS_RELAY[0]}"; then
        export KORVANE_TLS_RELAY=$port
    else
        echo "wine_run: the TLS relay did not start" >&2
    fi
}

results=
arguments=("$@")
case "$(basename "$program")" in
    *tst_*)
        results=$(mktemp "${TMPDIR:-/tmp}/korvane-results.XXXXXX")
        arguments+=(-o "$(windows_path "$results"),txt")
        start_tls_relay
        ;;
esac

wine "$program" "${arguments[@]}" &
child=$!
trap 'kill "$child" 2> /dev/null' TERM INT
wait "$child"
status=$?
if [ -n "$results" ]; then
    cat "$results"
    rm -f "$results"
fi
exit "$status"
