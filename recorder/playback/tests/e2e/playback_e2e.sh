#!/bin/bash
# Records 25 s in a fresh device root, restarts the recorder and plays the
# recording as the GUI's player does: rate and frame count, every front
# frame decoded and shown on the LCD, pause, seek, camera switch, a second
# play timed against the clip's length, stop, a path off the card, and a
# stop right behind a switch followed by the orderly power-off; each
# power-off leaves no close for the disk manager of the next run.
#   playback_e2e.sh SIMDEV
set -u
SIMDEV=$1
HERE=$(cd "$(dirname "$0")" && pwd)

E2E_NAME=playback E2E_LABEL=playback E2E_KEY_BASE=0x500000
. "$HERE/../../../tests/e2e_device_root.sh"

# The value of the last message waited for.
value() { grep -o "<< $1 [A-Z_]* value=-\?[0-9]*" "$ROOT/last.msg" | tail -n 1 | sed 's/.*value=//'; }
lcd() { python3 "$HERE/lcd_digest.py" "$ROOT"; }

start_recorder() {
    (cd "$ROOT/app" && exec ./bin/vidrec >>"$ROOT/vidrec.out" 2>>"$ROOT/vidrec.err") &
    PID=$!
    wait_id 2000 20000   # the recorder opens the handshake
    send 2002 1          # MSG_UI_SET_ACC: driving
    send 2017 30         # MSG_UI_SET_FRONT_FPS
    send 2018 30         # MSG_UI_SET_REAR_FPS
    send 2028 2          # MSG_UI_SET_CAMERA_COUNT
    send 2000            # MSG_UI_CFG_COMPLETE
    wait_id 2057 20000   # MSG_UI_REC_READY
}

"$SIMDEV" init "$ROOT" >/dev/null || fail "simdev init"
start_recorder
sleep 25
send 201                 # MSG_POWER_OFF: the recording is closed
wait_id 2012 30000       # MSG_UI_CLOSED_VIDREC
wait "$PID"
PID=
grep -q ">>MSG_DISK_MAN_CLOSE" "$ROOT/vidrec.out" || fail "the power-off ended before the disk manager took its close"
second_run=$(( $(stat -c %s "$ROOT/vidrec.out") + 1 ))
clip=$(ls "$ROOT/mnt/SD0/Drive/" | grep -E "^[0-9]{8}-[0-9]{6}_DRV_D2\.avi$" | head -n 1)
[ -n "$clip" ] || fail "no finished recording: $(ls -R "$ROOT"/mnt/SD0/ | tr "\n" " ")"
path=/mnt/SD0/Drive/$clip
frames=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(52); print(struct.unpack_from("<I", d, 48)[0])' \
         "$ROOT$path")
[ "$frames" -gt 600 ] || fail "only $frames frames recorded"

start_recorder
"$SIMDEV" msg flush >/dev/null
send 2043 0 "$path"      # MSG_UI_PLAYER_START
wait_id 2051 10000       # MSG_UI_PLAYER_FPS, after MSG_UI_PLAYER_FRAMES
[ "$(value 2051)" = 30 ] || fail "rate $(value 2051), not 30"
[ "$(value 2052)" = "$frames" ] || fail "frame count $(value 2052), not the header's $frames"
sleep 4
a=$(lcd); sleep 1; b=$(lcd)
[ -n "$a" ] && [ "$a" != "$b" ] || fail "the LCD picture does not move while playing"

send 2048                # MSG_UI_PLAYER_PAUSE
sleep 1
a=$(lcd); sleep 1; b=$(lcd)
[ "$a" = "$b" ] || fail "the LCD picture moves while paused"
send 2048                # resume
sleep 1
b=$(lcd)
[ "$a" != "$b" ] || fail "the LCD picture does not move after the pause"

send 2050 50             # MSG_UI_PLAYER_SEEK
sleep 1
send 2049                # MSG_UI_PLAYER_POS
wait_id 2049 5000
pos=$(value 2049)
[ "$pos" -ge 45 ] && [ "$pos" -le 65 ] || fail "position $pos after seeking to 50 %"

send 2044                # MSG_UI_PLAYER_SWITCH
wait_id 2045 10000
[ "$(value 2045)" = 1 ] || fail "switched to channel $(value 2045), not 1"
sleep 1
a=$(lcd); sleep 1; b=$(lcd)
[ "$a" != "$b" ] || fail "the rear picture does not move"

# The same file again from its start, front camera: played at its pace,
# never faster; a loaded machine may only make it late, so the upper
# bound only tells a replay that ends from one that stalls.
send 2047                # MSG_UI_PLAYER_STOP
wait_id 2047 10000
grep -q "vpu_dec: stop" "$ROOT/sim/journal.log" || fail "the decoder was not stopped"
speaker() { stat -c %s "$ROOT/sim/speaker.raw" 2>/dev/null || echo 0; }
heard=$(speaker)
started=$(date +%s.%N)
send 2043 0 "$path"
wait_id 2046 $(( frames * 1000 / 10 + 20000 ))   # MSG_UI_PLAYER_END
ended=$(date +%s.%N)
python3 -c "import sys; t=float(sys.argv[2])-float(sys.argv[1]); c=int(sys.argv[3])/30.0; \
sys.exit(0 if 0.9*c <= t <= 3*c+10 else 1)" "$started" "$ended" "$frames" \
    || fail "the clip of $frames frames ended after $(python3 -c "print(round($ended-$started,1))") s"
# The recording's sound reaches the speaker (22050 Hz, 16-bit mono).
played=$(( $(speaker) - heard ))
[ "$played" -ge $(( frames * 44100 / 30 / 2 )) ] || fail "only $played bytes of sound reached the speaker"
send 2047
wait_id 2047 10000
shown=$(grep -o "vpu_dec: stop, [0-9]* pictures shown" "$ROOT/sim/journal.log" | tail -n 1 | grep -o "[0-9]\+")
[ "$shown" = "$frames" ] || fail "$shown front pictures decoded, the file has $frames"

# A path off the card's recording folders plays nothing; the recorder answers on.
send 2043 0 "/mnt/SD0/../etc/passwd"
send 2049
wait_id 2049 5000
grep -q "<< 2051" "$ROOT/last.msg" && fail "a path off the card was played"
[ "$(value 2049)" = 0 ] || fail "position $(value 2049) without a playback"

# A stop right behind a camera switch ends the playback; the recorder
# answers on, and its disk manager took no close of the run before.
send 2043 0 "$path"
wait_id 2051 10000
send 2044                # MSG_UI_PLAYER_SWITCH
sleep 1
send 2047
wait_id 2047 10000
tail -c +"$second_run" "$ROOT/vidrec.out" | grep -q ">>MSG_DISK_MAN_CLOSE" \
    && fail "the second run's disk manager ended on a close of the first"
send 201
wait_id 2012 30000
wait "$PID"
PID=
echo "ok: $clip, $frames frames"
