#!/usr/bin/env bash
# Says why the simulated board stopped, from what this run left behind:
#   stop_reason.sh ROOT CONSOLE JOURNAL_FROM START_MARK
# ROOT is the device root, CONSOLE the programs' console output of the run,
# JOURNAL_FROM the journal's size in bytes when the run began and
# START_MARK a file touched then (the card's log files of the run are
# newer).  Prints the micro controller's last word (power-off or reset
# frame, a reboot, or the program's own end), the cause the programs logged
# and where the recordings are.
set -uo pipefail
root=$1 console=$2 journal_from=$3 start_mark=$4

journal=$(tail -c +"$((journal_from + 1))" "$root/sim/journal.log" 2>/dev/null)
cards=$(find "$root/mnt/SD0/log" -name '*.log' -newer "$start_mark" -exec cat {} + 2>/dev/null)
said=$(sed 's/\x1b\[[0-9;]*m//g' "$console" 2>/dev/null)

# How the board went down: the last of the micro controller's lines.
stop=$(grep -oE 'mcu (RESET|POWEROFF|power cut \((board rebooted|supply removed)\)|program ended \(status [0-9]+\))' <<<"$journal" |
  tail -n 1)
case "$stop" in
  "mcu RESET") how="reset frame from dashui (the board restarts)" ;;
  "mcu POWEROFF") how="power-off frame from dashui (the board is off)" ;;
  "mcu power cut (board rebooted)") how="/sbin/reboot (the board restarts)" ;;
  "mcu power cut (supply removed)") how="the supply was removed (the board is off)" ;;
  "mcu program ended"*) how="dashui ended on its own (status ${stop//[^0-9]/})" ;;
  *) how="the micro controller logged no power-off or reset" ;;
esac

# Causes, first match wins: {where, pattern, words}.  The card's log lines
# are the power rules' own tags.
causes=(
  "journal|card: removed|the card was taken out"
  "console|Vidrec Process Died|the recorder ended unasked"
  "console|Format Ending|the card was formatted (memory card menu or factory reset)"
  "console|the formatter|the card format failed"
  "cards|[POWER] LPSOF|low supply voltage while parked (under the low-voltage cut-off)"
  "cards|[POWER] NPSOF|ignition off with parking recording switched off"
  "cards|[POWER] TSOF|the parking timer ran out"
  "cards|[POWER] KSOF|the power key was pressed"
  "cards|[POWER] TEMP-POWEROFF|the board was too hot"
  "cards|[POWER] DCUP|external power was lost"
)
why="no cause in the programs' logs (see $console)"
for cause in "${causes[@]}"; do
  IFS='|' read -r where pattern words <<<"$cause"
  case "$where" in
    journal) text=$journal ;;
    console) text=$said ;;
    cards) text=$cards ;;
  esac
  if grep -qF -- "$pattern" <<<"$text"; then
    why=$words
    break
  fi
done

echo "the board stopped: $how"
echo "why: $why"
echo "recordings: $root/mnt/SD0 (journal: $root/sim/journal.log, console: $console)"
