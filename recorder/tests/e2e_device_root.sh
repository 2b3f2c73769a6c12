# Sourced by the recorder's end-to-end scripts: a fresh device root with
# IPC keys of its own (removed, with the root, at exit; KEEP_ROOT=1 keeps
# the root), the recorder's PID killed at exit when still set, and the
# helpers to fail with the recorder's last lines, send to the recorder
# and wait for a message to the GUI (kept in $ROOT/last.msg).
#   E2E_NAME=NAME E2E_LABEL=TEXT E2E_KEY_BASE=N SIMDEV=PATH . e2e_device_root.sh
ROOT=$(mktemp -d "/tmp/$E2E_NAME-e2e-XXXXXX")
export SIM_ROOT=$ROOT
export SIM_IPC_KEY_OFFSET=$(( E2E_KEY_BASE + (($$ & 0x7fff) << 5) ))
PID=

cleanup() {
    if [ -n "$PID" ]; then
        kill "$PID" 2>/dev/null
        wait "$PID" 2>/dev/null
    fi
    ipcrm -Q $(( 4753 + SIM_IPC_KEY_OFFSET )) 2>/dev/null
    [ -n "${KEEP_ROOT:-}" ] || rm -rf "$ROOT"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($E2E_LABEL): $*"
    echo "---- recorder output (last lines) ----"
    tail -n 40 "$ROOT/vidrec.out"
    tail -n 10 "$ROOT/vidrec.err"
    exit 1
}

send() { "$SIMDEV" msg send "$@" >/dev/null || fail "send $*"; }
wait_id() { "$SIMDEV" msg wait "$1" "$2" >"$ROOT/last.msg" || fail "no message $1 within $2 ms"; }
