# Shell helpers of the end-to-end scripts; sourced. The script sets $work
# and defines fail before it sources this file.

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
