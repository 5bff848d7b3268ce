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

# A hash of the screen's pixels in the rectangle x y width height, leaving
# out a second rectangle when one follows; the scripts take the tool's path
# as their last argument.
screen_hash() { "$screen_sum" "$@" 2>/dev/null; }

# Waits up to 3 seconds for the rectangle ($*) to hold still between two
# looks a tenth of a second apart; its hash goes to $settled.
settle() {
  local now tries
  settled=$(screen_hash "$@")
  for ((tries = 0; tries < 30; tries++)); do
    sleep 0.1
    now=$(screen_hash "$@")
    [ "$now" = "$settled" ] && return 0
    settled=$now
  done
}

# Waits up to $1 seconds for the rectangle $2... to differ from $settled,
# then for it to settle again; fails (status 1) when nothing changed.
await_change() {
  local tenths=$(($1 * 10)) tries
  shift
  for ((tries = 0; tries < tenths; tries++)); do
    if [ "$(screen_hash "$@")" != "$settled" ]; then
      settle "$@"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Moves the pointer to the screen point $1,$2, presses the left button
# there and holds it until the rectangle $3..$6 changes (apart from the
# pointer's picture), so the program has taken the press whatever its pace;
# after 3 seconds without a change (a press that draws nothing until its
# release) the button is let go all the same. Then waits for what the
# release does to show: up to 2 seconds after a press that showed, 10 after
# one that did not. The button events go to $button_window when it is set,
# else to the window under the pointer.
press_and_release() {
  local x=$1 y=$2
  shift 2
  local box=($((x - 2)) $((y - 2)) 24 24)
  local area=("$@" "${box[@]}") target=() press_drawn=1 before tries
  [ -n "${button_window:-}" ] && target=(--window "$button_window")
  # The pointer drawn at its new place, and so gone from the old one, which
  # would otherwise pass for what the press did. For a while after a
  # program sets the pointer's position the library reads motion relative
  # to the window's centre, and the pointer lands elsewhere: then it is
  # moved away and back again, at most five times.
  local moves
  for ((moves = 0; moves < 5; moves++)); do
    if [ $moves -gt 0 ]; then
      echo "e2e: the pointer is not drawn at $x,$y; moving it again"
      xdotool mousemove $((x + 40)) $((y + 40))
      sleep 0.5
    fi
    before=$(screen_hash "${box[@]}")
    xdotool mousemove "$x" "$y"
    for ((tries = 0; tries < 20; tries++)); do
      [ "$(screen_hash "${box[@]}")" != "$before" ] && break 2
      sleep 0.1
    done
  done
  settle "${area[@]}"
  xdotool mousedown "${target[@]}" 1
  await_change 3 "${area[@]}" || press_drawn=0
  xdotool mouseup "${target[@]}" 1
  if [ $press_drawn = 1 ]; then await_change 2 "${area[@]}"; else await_change 10 "${area[@]}"; fi
}
