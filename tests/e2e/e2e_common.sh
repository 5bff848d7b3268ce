# Start-up and shell helpers of the end-to-end scripts; sourced once the
# script has read its arguments. The program under test runs as $app_pid and
# the display as $xvfb_pid; both are stopped and $work is removed on exit.

# The programs keep their resource tables, images and console until they
# exit, on purpose; in the sanitizer build that must not count as a leak.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- stdout"; grep -av '^ALSA' "$work/out.txt" 2>/dev/null | tail -20
         echo "--- bootlog"; tail -30 "$work/bootlog.txt" 2>/dev/null; exit 1; }

# Waits up to $2 seconds for the command $1 to succeed.
wait_for() {
  local tries=$(( $2 * 10 ))
  for ((i = 0; i < tries; i++)); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

# Starts an Xvfb on a display number of its own choice and points DISPLAY
# at it; its process id goes to $xvfb_pid.
start_display() {
  local fifo=$work/displayfd
  mkfifo "$fifo"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local number
  read -r -t 10 number <"$fifo" || fail "Xvfb did not start"
  export DISPLAY=:$number
}

# Sends the keys one by one to $window, each once the program has taken the
# last.
keys() {
  for k in "$@"; do
    xdotool key --window "$window" "$k"
    sleep 0.3
  done
}

# Waits up to $2 tenths of a second for the process $1 to end; its exit
# status goes to $status.
wait_end() {
  local waited=0
  while kill -0 "$1" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
    [ $waited -gt "$2" ] && fail "the program did not end"
  done
  wait "$1"
  status=$?
}
