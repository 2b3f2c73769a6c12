#!/usr/bin/env bash
# What scripts/stop_reason.sh says for the ways a run of the board ends,
# from small fixtures of a device root: the journal (with an earlier run's
# lines before the run's start), the console and the card's log files (an
# earlier run's file older than the start mark).
set -uo pipefail
script="$(dirname "$0")/../stop_reason.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# name | journal of the run | console of the run | card log of the run | how | why
cases=(
  "card removed|card: removed\nreport: 0x10\nmcu RESET\nmcu power cut||09:00:01 [RPT] V:12.4|reset frame|the card was taken out"
  "format|mcu RESET\nmcu power cut|\e[22;35msrc/system/card_format:format:151: info: Format Ending...\e[0m||reset frame|the card was formatted"
  "format failed|mcu RESET|error: the formatter failed (status 0x100)||reset frame|the card format failed"
  "low voltage parked|mcu POWEROFF\nmcu power cut||09:00:05 [POWER] LPSOF|power-off frame|low supply voltage while parked"
  "parking timer|mcu POWEROFF||09:10:00 [POWER] TSOF|power-off frame|the parking timer ran out"
  "power key|mcu POWEROFF||09:10:00 [POWER] KSOF|power-off frame|the power key was pressed"
  "heat|mcu POWEROFF||09:10:00 [POWER] TEMP-POWEROFF|power-off frame|the board was too hot"
  "recorder died|mcu power cut (board rebooted)|monitorRecord: Vidrec Process Died||/sbin/reboot|the recorder ended unasked"
  "supply removed|mcu power cut (supply removed)|||the supply was removed|no cause in the programs' logs"
  "program ended|mcu program ended (status 1)|||dashui ended on its own (status 1)|no cause in the programs' logs"
)

for c in "${cases[@]}"; do
  IFS='|' read -r name journal console card how why <<<"$c"
  root="$work/$name"
  mkdir -p "$root/sim" "$root/mnt/SD0/log"
  # An earlier run: its journal lines and its card log file.
  printf 'card: removed\nmcu POWEROFF\n' >"$root/sim/journal.log"
  printf '08:00:00 [POWER] KSOF\n' >"$root/mnt/SD0/log/20260101_080000.log"
  touch -d '1 hour ago' "$root/mnt/SD0/log/20260101_080000.log"
  from=$(stat -c %s "$root/sim/journal.log")
  touch -d '1 minute ago' "$root/run.start"
  printf "$journal\n" >>"$root/sim/journal.log"
  printf "$console\n" >"$root/console.log"
  [ -n "$card" ] && printf '%s\n' "$card" >"$root/mnt/SD0/log/20260101_090000.log"
  out=$(bash "$script" "$root" "$root/console.log" "$from" "$root/run.start")
  for want in "the board stopped: $how" "why: $why" "recordings: $root/mnt/SD0"; do
    if ! grep -qF -- "$want" <<<"$out"; then
      echo "FAIL $name: no \"$want\" in:"
      echo "$out"
      failed=1
    fi
  done
done
exit $failed
