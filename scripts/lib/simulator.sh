# Sourced by the scripts that run the application against the service simulator.
# start_simulator STATE_DIR [SIM_LOG]: starts korvane-sim on free ports (capture on 5000, where
# the application looks for it by default), waits until it is ready and writes an installation
# INI for the application into STATE_DIR/xdg. Sets SIM_PID, SIM_READY and SIM_XDG_DIRS.
# SIM_CAPTURE_PORT moves the simulator's capture service elsewhere (0: a free port), for when
# korvane-capture takes port 5000.
# The simulator's log goes to SIM_LOG, or to stderr when none is given.
# sim_control METHOD PATH [JSON]: calls the control endpoint of the simulator started here.

sim_field() { sed -n "s/.*\"$1\":\"\{0,1\}\([^\",}]*\).*/\1/p" <<< "$SIM_READY"; }
sim_account() { sed -n "/^\[$1\]/,/^\[/{s/^$2=//p}" "$(sim_field accountFile)" | head -n1; }

sim_control() {
    local method=$1 path=$2 body=${3:-}
    local data=()
    [ -z "$body" ] || data=(--data-binary "$body")
    # The secret reaches curl through a file descriptor, never on a command line others can see.
    curl -fsS --max-time 30 -X "$method" -H 'Content-Type: application/json' \
        -H @<(printf 'X-Korvane-Control-Secret: %s\n' "$(< "$(sim_field controlSecretFile)")") \
        "${data[@]}" "http://127.0.0.1:$(sim_field control)$path"
}

stop_simulator() {
    [ -n "${SIM_PID:-}" ] || return 0
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
    SIM_PID=""
}

start_simulator() {
    local state_dir=$1 sim_log=${2:-} log_fd
    mkdir -p "$state_dir"
    chmod 700 "$state_dir"
    local sim_out="$state_dir/sim.out"
    : > "$sim_out"
    # Share our stderr rather than reopening /dev/stderr, which would write over a log file
    # that stderr is redirected to.
    if [ -n "$sim_log" ]; then exec {log_fd}>> "$sim_log"; else exec {log_fd}>&2; fi
    "$BUILD_DIR/tools/korvane-sim/korvane-sim" serve --state-dir "$state_dir" \
        --backend-port 0 --storage-port 0 --support-port 0 --control-port 0 --capture-port "${SIM_CAPTURE_PORT:-5000}" \
        > "$sim_out" 2>&"$log_fd" &
    SIM_PID=$!
    exec {log_fd}>&-

    SIM_READY=""
    for _ in $(seq 1 600); do
        SIM_READY=$(grep -m1 '^KORVANE-SIM READY ' "$sim_out" || true)
        [ -n "$SIM_READY" ] && break
        kill -0 "$SIM_PID" 2>/dev/null || { echo "The simulator did not start." >&2; return 1; }
        sleep 0.1
    done
    [ -n "$SIM_READY" ] || { echo "The simulator did not get ready in time." >&2; return 1; }

    SIM_XDG_DIRS="$state_dir/xdg"
    mkdir -p "$SIM_XDG_DIRS/Korvane"
    (
        umask 077
        cat > "$SIM_XDG_DIRS/Korvane/korvane-photo.ini" <<INI
[services]
backendHost=localhost:$(sim_field backend)
storageHost=localhost:$(sim_field storage)
uploadHost=localhost:$(sim_field storage)
supportHost=127.0.0.1:$(sim_field support)
storageApiKey=$(sim_account storage apiKey)
extraCaFile=$(sim_field ca)

[testAccount]
userName=$(sim_account demo user)
password=$(sim_account demo password)
INI
    )
}
