#!/bin/bash
# Runs the recorder in a fresh device root, plays the GUI's side of the
# queue and checks one event path end to end.
#   event_e2e.sh SIMDEV AVIDUMP impact   an impact makes an EVT clip
#   event_e2e.sh SIMDEV AVIDUMP manual   the manual key makes a CAM clip
#   event_e2e.sh SIMDEV AVIDUMP gps      GPS sentences reach the clip's frame headers
#   event_e2e.sh SIMDEV AVIDUMP motion   parked, motion in front makes a MOT clip
set -u
SIMDEV=$1
AVIDUMP=$2
CASE=$3
HERE=$(cd "$(dirname "$0")" && pwd)

E2E_NAME=event E2E_LABEL=$CASE E2E_KEY_BASE=0x400000
. "$HERE/../../../tests/e2e_device_root.sh"

"$SIMDEV" init "$ROOT" >/dev/null || fail "simdev init"
# The clips' frame times are checked against the host's clock below.
"$SIMDEV" clock set host >/dev/null || fail "clock set host"
"$SIMDEV" gsensor setup || fail "gsensor setup"
(cd "$ROOT/app" && exec ./bin/vidrec >"$ROOT/vidrec.out" 2>"$ROOT/vidrec.err") &
PID=$!

# The recorder opens the handshake with its own MSG_UI_CFG_COMPLETE; what is
# sent before that may go with a queue it resets.
wait_id 2000 20000
ACC=1
[ "$CASE" = motion ] && ACC=0    # parked
send 2002 $ACC   # MSG_UI_SET_ACC
send 2017 30     # MSG_UI_SET_FRONT_FPS
send 2018 30     # MSG_UI_SET_REAR_FPS
send 2028 2      # MSG_UI_SET_CAMERA_COUNT
send 2014 3      # MSG_UI_GSENSOR_SENSORTIVITY
send 2013 3      # MSG_UI_SET_MOTION_SENSITIVITY
send 2000        # MSG_UI_CFG_COMPLETE
wait_id 2057 20000   # MSG_UI_REC_READY
if [ "$CASE" = motion ]; then
    # The recorder starts driving; with ACC low it says so and the GUI
    # switches it to parking and confirms.
    wait_id 2004 10000   # MSG_UI_ACC_NOTEQUAL
    send 2039 1          # MSG_UI_SWITCH_RECMODE_RRESTART_PARK
    wait_id 2040 30000   # MSG_UI_SWITCH_PARK_CFM
    send 2040            # confirmed: the record hold is released
fi
# The detectors arm about five seconds after the mode is set.
sleep 7

case "$CASE" in
impact)
    start=$(date +%s)
    "$SIMDEV" gsensor impact 600 x || fail "impact"
    ;;
manual)
    start=$(date +%s)
    send 2026    # MSG_UI_MANUAL_EVENT
    ;;
gps)
    python3 "$HERE/nmea_drive.py" 30 >"$ROOT/drive.nmea" || fail "drive log"
    "$SIMDEV" gps play "$ROOT/drive.nmea" --interval-ms 250 >/dev/null || fail "gps play"
    sleep 2
    start=$(date +%s)
    send 2026
    ;;
motion)
    "$SIMDEV" camera motion on || fail "camera motion"
    ;;
*)
    fail "unknown case"
    ;;
esac

# The clip runs for the 31 s post-event time; once it is open the board's
# clock is moved on past its end, so the clip ends without that wait.
if [ "$CASE" = motion ]; then
    wait_id 2060 15000   # MSG_UI_REC_MOT
    start=$(date +%s)
    # The scene stills again so the trigger runs out and the clip ends.
    "$SIMDEV" camera motion off || fail "camera still"
    "$SIMDEV" clock advance 40 || fail "clock advance"
    wait_id 2061 30000   # MSG_UI_REC_MOTEND
else
    wait_id 2062 10000   # MSG_UI_REC_EVT
    "$SIMDEV" clock advance 40 || fail "clock advance"
    wait_id 2063 30000   # MSG_UI_REC_EVTEND
fi
# Impacts are kept as EVT clips, manual events (also with GPS) as CAM clips,
# parked motion as MOT clips.
case "$CASE" in
impact) folder=Event; tag=EVT ;;
motion) folder=Motion; tag=MOT ;;
*) folder=Camcorder; tag=CAM ;;
esac
clip=$(ls "$ROOT/mnt/SD0/$folder/" 2>/dev/null | grep -E "^[0-9]{8}-[0-9]{6}_${tag}_[DP][12]\.avi$" | head -n 1)
[ -n "$clip" ] || fail "no finished $tag clip: $(ls -R "$ROOT"/mnt/SD0/ | tr "\n" " ")"
"$AVIDUMP" --check "$ROOT/mnt/SD0/$folder/$clip" >/dev/null || fail "clip does not check"
python3 "$HERE/fsh_check.py" "$ROOT/mnt/SD0/$folder/$clip" "$CASE" "$start" || fail "frame headers"
echo "ok ($CASE): $clip"
