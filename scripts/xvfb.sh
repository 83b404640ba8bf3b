# shellcheck shell=bash
# Sourced by the scripts that run the demo without a display. start_xvfb WORK starts Xvfb on
# a free display number, exports DISPLAY for it and stops it when the calling shell exits
# (removing WORK as well), after whatever EXIT trap the caller had set: that one still runs.
# -noreset, so that probes for the window, which come and go before the demo connects, cannot
# reset the server under it.
start_xvfb() {
  local work=$1
  local -a previous
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$work/display" 2>"$work/xvfb.log" &
  _xvfb_pid=$!
  _xvfb_work=$work
  # trap -p prints the caller's trap quoted for the shell: trap -- 'COMMAND' EXIT.
  eval "previous=($(trap -p EXIT))"
  trap -- "${previous[2]:+${previous[2]}; }_stop_xvfb" EXIT
  for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
  done
  [[ -s $work/display ]] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  DISPLAY=:$(<"$work/display")
  export DISPLAY
}

_stop_xvfb() {
  kill "$_xvfb_pid" 2>/dev/null || true
  wait "$_xvfb_pid" 2>/dev/null || true
  rm -rf "$_xvfb_work"
}
