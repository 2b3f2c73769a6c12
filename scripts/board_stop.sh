# Sourced by the scripts that start a board with `simdev mcu run`:
# end_board BOARD_PID TENTHS ends dashui in order (it tells the recorder to
# close its files first), waits up to TENTHS tenths of a second for the
# board to end with it, then stops the board.
end_board() {
  local board=$1 tenths=$2 gui
  gui=$(pgrep -P "$board" -x dashui || true)
  [ -n "$gui" ] && kill -TERM "$gui" 2>/dev/null || true
  for _ in $(seq 1 "$tenths"); do
    kill -0 "$board" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$board" 2>/dev/null || true
  wait "$board" 2>/dev/null || true
}
