#!/usr/bin/env bash
# Plays the demo game end to end: starts its own Xvfb, runs kav on a copy of
# the demo with standard input closed, sends real keys to its window and
# checks what the run left behind.
# Usage: kav_e2e.sh <case> <kav> <demogen> <source directory> [view_check [screen_sum]]
set -uo pipefail
case_name=$1 kav=$2 demogen=$3 source=$4 view_check=${5:-} screen_sum=${6:-}
. "$(dirname "$0")/e2e_common.sh"

# Starts kav with the options $3... in the background and waits up to $1
# seconds for the command $2 to succeed. Now and then, with many cases
# starting at once, the library finds no system driver in a display that has
# just started (cause not found; it happens before kav does anything of its
# own): kav is then started again, at most three times.
launch_kav() {
  local seconds=$1 ready=$2 start
  shift 2
  for start in 1 2 3; do
    (cd "$work" && exec timeout 60 "$kav" "$@" </dev/null >out.txt 2>&1) &
    app_pid=$!
    wait_for "$ready || grep -q '^No system driver' '$work/out.txt'" "$seconds" || return 1
    grep -q '^No system driver' "$work/out.txt" || return 0
    wait "$app_pid"
    app_pid=
    echo "e2e: the graphics library did not start (try $start); starting kav again"
  done
  return 1
}

start_kav() {
  launch_kav 30 'grep -q "Starting main game engine" "$work/bootlog.txt" 2>/dev/null' "$@" ||
    fail "the game did not start"
  wait_for 'window=$(xdotool search --name "^kav$" 2>/dev/null | head -1); [ -n "$window" ]' 10 ||
    fail "no window"
  # A window can be found a moment before it takes keys; on a loaded machine
  # the first key would otherwise be lost.
  sleep 0.5
}

# Waits for kav to end; its exit status goes to $status.
finish() {
  wait_end "$app_pid" 200
  app_pid=
}

# Waits up to $1 seconds for kav to end; its exit status goes to $status.
finish_within() {
  wait_for '! kill -0 "$app_pid" 2>/dev/null' "$1" || fail "kav did not end within $1 seconds"
  wait "$app_pid"
  status=$?
  app_pid=
}

quit_game() {
  keys Escape y
  finish
  [ "$status" -eq 0 ] || fail "exit status $status"
}

# Compares screenshot $1 with the view that the demo's sprites make with the
# player at $2,$3; the rest are view_check's settings.
view_is() {
  local shot=$work/$1
  shift
  [ -f "$shot" ] || fail "no screenshot $(basename "$shot")"
  "$view_check" "$shot" "$work/plom" "$@" >"$work/check.txt" 2>&1 ||
    fail "view of $(basename "$shot") with $*: $(cat "$work/check.txt")"
}

view_is_not() {
  local shot=$work/$1
  shift
  "$view_check" "$shot" "$work/plom" "$@" >/dev/null 2>&1 && fail "view of $(basename "$shot") also matches $*"
  return 0
}

# From the start square 8,8 to the gem at 14,8: east into the house's west
# wall (three steps, then two bumps), round to the door, which the first
# step into it opens, through it and west onto the gem.
walk_to_gem=(Right Right Right Right Right F10 Down Down Right Right Right Right Up Up Up Left F10)

# game.ini is read after the command line and wins: a case that starts the
# clock itself first takes the demo's start time out of its copy.
own_clock() {
  sed -i '/^-start_hour\b/d; /^-start_minute\b/d' "$work/game.ini"
}

cp -r "$source/plom" "$work/plom"
cp "$source/game.ini" "$work/game.ini"
start_display

case $case_name in
boot_order)
  start_kav
  quit_game
  expected=("Mount Datafiles:" "Console started" "VRMs" "Load Resources" "Load Sound and Music"
            "VRM fixups" "Starting PEVM microkernel" "Init Random Number Generator" "Loading backing panel"
            "Load Map" "Start Game" "Starting main game engine")
  last=0
  for stage in "${expected[@]}"; do
    line=$(grep -n -x -F "$stage" "$work/bootlog.txt" | head -1 | cut -d: -f1)
    [ -n "$line" ] || fail "no stage '$stage'"
    [ "$line" -gt "$last" ] || fail "stage '$stage' out of order"
    last=$line
  done
  ;;
quit)
  start_kav
  keys Escape n
  kill -0 "$app_pid" 2>/dev/null || fail "ESC then n ended the game"
  quit_game
  grep -q "^Stop Game" "$work/out.txt" || grep -q "^Stop Game" "$work/bootlog.txt" || fail "no 'Stop Game'"
  [ "$(od -An -tx1 "$work/game.cfg" | tr -s ' ' | sed 's/^ //')" = "3f 00 00 00 3f 00 00 00" ] ||
    fail "game.cfg is $(od -An -tx1 "$work/game.cfg")"
  grep -q "Game is quit by user" "$work/bootlog.txt" || fail "no end of game in the log"
  ;;
turns)
  start_kav -debugvrm
  keys space space space space
  quit_game
  turns=$(grep -c -x "Start of turn" "$work/bootlog.txt")
  # The four keys, and the turn whose key is ESC.
  [ "$turns" -eq 5 ] || fail "$turns turns"
  ;;
missing_panel)
  rm "$work/plom/backings/panel.pcx"
  start_kav
  quit_game
  grep -q "BUG: Cannot open image file 'backings/panel.pcx'" "$work/bootlog.txt" || fail "no report"
  grep -q "There were bugs in the VRM code." "$work/out.txt" || fail "no bug notice"
  grep -q "Check 'bootlog.txt' and search for 'BUG:'" "$work/out.txt" || fail "no bug notice"
  ;;
no_player)
  "$demogen" "$work/plom" noplayer >/dev/null || fail "demogen"
  (cd "$work" && timeout 60 "$kav" -mapfile noplayer </dev/null >out.txt 2>&1)
  status=$?
  [ "$status" -eq 1 ] || fail "exit status $status"
  grep -q "Could not find any players at all!" "$work/out.txt" || fail "no panic"
  ;;
mode_dialog | mode_retry | mode_cancel)
  # Without -VideoMode the video-mode dialog comes up in a 320x200 window,
  # centred at 8,21. The drivers this library offers here, sorted:
  # Autodetect, DGA 2.0, DGA 2.0 soft, X11 fullscreen, X11 window; DGA cannot
  # start in a virtual display.
  sed -i '/^-VideoMode/d' "$work/game.ini"
  row_y() { echo $((41 + 2 + 8 * $1 + 4)); }
  # Moved onto the spot in two motions, so the library sees a motion event
  # even when the pointer is already there, and held until the dialog shows
  # the press: the dialog looks at the buttons between its redraws, which a
  # loaded machine slows down.
  click() {
    xdotool mousemove $((wx + $1 + 1)) $((wy + $2)); sleep 0.1
    press_and_release $((wx + $1)) $((wy + $2)) "$wx" "$wy" 320 200
  }
  # A click can still be missed: it is given again until what it does shows
  # ($3, a command).
  click_until() {
    local try
    for try in 1 2 3 4 5; do
      click "$1" "$2"
      wait_for "$3" 5 && return 0
    done
    fail "clicking $1,$2 did nothing"
  }
  # Whether the window's pixel $2,$3 is $4 now, in the screenshot $1.
  shows() {
    import -window "$window" "$work/$1" 2>/dev/null && [ "$(pixel "$work/$1" "$2" "$3")" = "$4" ] &&
      { [ -z "${KAV_E2E_SHOTS:-}" ] || cp "$work/$1" "$KAV_E2E_SHOTS/"; }
  }
  # Whether the list row under x,y is selected (dark) on the screen now.
  selected() { shows probe.png "$1" "$2" "$dark"; }
  # How many times a mode was tried: each failure is logged, a success goes
  # on to the sound.
  tries() { grep -c -e "^Cannot set 640x480" -e "^Init Sound" "$work/bootlog.txt"; }
  choose() {  # driver row, depth row; then OK
    local driver_y depth_y before
    driver_y=$(row_y "$1") depth_y=$(row_y "$2") before=$(tries)
    click_until 64 "$driver_y" "selected 150 $driver_y"
    click_until 244 "$depth_y" "selected 280 $depth_y"
    click_until 254 134 "[ \$(tries) -gt $before ]"
  }
  # The colour of a pixel of a screenshot, as ImageMagick names it.
  pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
  launch_kav 20 'window=$(xdotool search --name "^kav$" 2>/dev/null | head -1); [ -n "$window" ]' \
    -nolight -noblanking || fail "no window"
  wait_for '[ "$(xdotool getwindowgeometry "$window" | grep -o "[0-9]*x[0-9]*$")" = "320x200" ]' 10 ||
    fail "no 320x200 window: $(xdotool getwindowgeometry "$window")"
  # Where the window lies on the screen, for the clicks; it does not move.
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^[XY]=[0-9]+$')"
  wx=${X:-0} wy=${Y:-0}
  # The safe mode has 8 bits per pixel and the 3-3-2 palette, whose colour 0
  # is magenta: the window's light corner at 8,21 on magenta, a white list
  # field, the grey face between the lists, the selected "16 bpp" row dark.
  light=srgb\(255,255,255\) face=srgb\(182,182,170\) dark=srgb\(36,36,0\)
  wait_for 'shows dialog.png 8 21 "$light"' 30 || fail "no dialog window at 8,21"
  # The lists are drawn after the frame.
  wait_for 'shows dialog.png 280 "$(row_y 2)" "$dark"' 10
  [ "$(pixel "$work/dialog.png" 7 21)" = "srgb(255,0,255)" ] || fail "no magenta around the dialog"
  [ "$(pixel "$work/dialog.png" 100 120)" = "$light" ] || fail "no driver list"
  [ "$(pixel "$work/dialog.png" 190 60)" = "$face" ] || fail "no face between the lists"
  [ "$(pixel "$work/dialog.png" 280 "$(row_y 2)")" = "$dark" ] || fail "16 bpp is not selected"
  case $case_name in
  mode_cancel)
    click_until 254 156 '! kill -0 "$app_pid" 2>/dev/null'
    finish
    [ "$status" -eq 1 ] || fail "exit status $status"
    grep -q "Video mode dialog cancelled" "$work/bootlog.txt" || fail "no log line"
    ;;
  mode_retry)
    choose 1 4
    wait_for 'grep -q "Cannot set 640x480 in 32 bits per pixel" "$work/bootlog.txt"' 10 || fail "DGA did not fail"
    # The alert, and after C the dialog again, show once kav has got to them.
    wait_for 'shows alert.png 40 72 "srgb(0,0,170)"' 10 || fail "no alert title bar"
    xdotool key --window "$window" c
    # The failed choice is still selected: DGA 2.0 and 32 bpp rows dark.
    wait_for 'shows again.png 150 "$(row_y 1)" "$dark" && shows again.png 280 "$(row_y 4)" "$dark"' 10 ||
      fail "the choice was not kept"
    ;;
  esac
  if [ "$case_name" != mode_cancel ]; then
    choose 4 4
    wait_for 'grep -q "Starting main game engine" "$work/bootlog.txt" 2>/dev/null' 30 || fail "the game did not start"
    sleep 0.5
    keys F10
    quit_game
    view_is kav00000.bmp 8 8
  fi
  ;;
follow)
  # At 8:00 the owner's schedule starts "work", which here follows the
  # player: out of the house through its door, which "trackstop" opens when
  # the step into it is refused, and round the west wall to the player.
  sed -i 's/^function work$/function work\n  call follow_player/' "$work/plom/scripts/people.pe"
  own_clock
  start_kav -nolight -noblanking -start_hour 7 -start_minute 59
  for ((turn = 0; turn < 24; turn++)); do
    keys space
    [ "$turn" -eq 8 ] && keys F10
  done
  keys F10
  quit_game
  log=$work/bootlog.txt
  ! grep -q "BUG:" "$log" || fail "bugs reported: $(grep "BUG:" "$log")"
  steps=$(grep "^Follower: " "$log" | sed 's/^Follower: //; s/ *$//')
  [ -n "$steps" ] || fail "the owner never moved"
  [ -n "${KAV_E2E_SHOTS:-}" ] && cp "$work"/kav0000[01].bmp "$KAV_E2E_SHOTS/"
  # Each line: result, then the owner's square after the call.
  px=15 py=6 through_door=0 arrived=0 refused=0 held=0
  while read -r result _ square; do
    x=${square%,*} y=${square#*,}
    dx=$((x - px)) dy=$((y - py))
    [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] || fail "a jump from $px,$py to $x,$y"
    if [ "$x" -ge 12 ] && [ "$x" -le 18 ] && [ "$y" -ge 4 ] && [ "$y" -le 9 ]; then
      { [ "$x" -eq 12 ] || [ "$x" -eq 18 ] || [ "$y" -eq 4 ] || { [ "$y" -eq 9 ] && [ "$x" -ne 15 ]; }; } &&
        fail "the owner stands in a wall at $x,$y"
    fi
    # The step into the closed door is refused once: the owner stays put
    # for a turn, then walks through.
    if [ "$x" -eq 15 ] && [ "$y" -eq 9 ]; then through_door=1 refused=$held; fi
    held=0
    [ "$result" = 1 ] && [ "$x" -eq "$px" ] && [ "$y" -eq "$py" ] && [ "$through_door" = 0 ] && held=1
    [ "$result" = 0 ] && arrived=1
    px=$x py=$y
  done <<<"$steps"
  [ "$through_door" = 1 ] || fail "the owner did not leave by the door: $steps"
  dx=$((px - 8)) dy=$((py - 8))
  [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] || fail "the owner ended at $px,$py, not by the player"
  [ "$refused" = 1 ] || fail "no refused step before the door: $steps"
  [ "$arrived" = 1 ] || fail "the owner never arrived: $steps"
  ;;
clock)
  # The demo's status script prints the clock at the start of every turn;
  # two minutes before midnight the third turn carries into the next day.
  own_clock
  start_kav -start_hour 23 -start_minute 58
  keys space space space
  quit_game
  times=$(grep "^Time: " "$work/bootlog.txt")
  expected=$'Time: 23:58 day 0\nTime: 23:59 day 0\nTime: 0:00 day 1\nTime: 0:01 day 1'
  [ "$times" = "$expected" ] || fail "printed times: $times"
  ;;
view_unlit)
  # Without lighting and blanking the view is the tiles and objects as drawn.
  start_kav -nolight -noblanking
  keys F10
  quit_game
  view_is kav00000.bmp 8 8
  ;;
view_blanking)
  # By the house's west wall the squares of its north wall lie behind it.
  start_kav -nolight
  keys Right Right Right F10
  quit_game
  view_is kav00000.bmp 11 8 black=13,4 black=14,4 only=11,8 only=8,8 only=7,11 only=11,5
  ;;
view_dark8)
  # At 8 bits per pixel the night's darkness of 128 is held to 30; the
  # squares are far from the torch's light.
  own_clock
  start_kav -start_hour 0 -VideoMode 8 -noblanking
  keys F10
  quit_game
  squares=(only=4,4 only=5,4 only=4,5 only=11,4 only=4,11)
  view_is kav00000.bmp 8 8 dark=30 "${squares[@]}"
  view_is_not kav00000.bmp 8 8 dark=128 "${squares[@]}"
  ;;
view_roof)
  # Under the roof it is not drawn; one step out of the door it is again.
  start_kav -nolight -noblanking
  keys Right Right Right Right Right Down Down Right Right Right Right Up Up Up F10 Down Down F10
  quit_game
  view_is kav00000.bmp 15 8 door=open roof=off
  view_is_not kav00000.bmp 15 8 door=open roof=on
  view_is kav00001.bmp 15 10 door=open roof=on
  ;;
walk)
  start_kav -nolight -noblanking
  keys "${walk_to_gem[@]}"
  quit_game
  view_is kav00000.bmp 11 8
  view_is kav00001.bmp 14 8 door=open gem=taken roof=off
  grep -q -x "Gems in the pocket: 1" "$work/bootlog.txt" || fail "no gem in the pocket"
  ! grep -q "BUG:" "$work/bootlog.txt" || fail "bugs reported: $(grep "BUG:" "$work/bootlog.txt")"
  ;;
items)
  # At the gem: D drops it, a step off and back picks it up again, G with
  # the owner two squares away gives nothing; then next to the owner G gives
  # the gem, J lets the owner join the party and L leave it.
  start_kav -nolight -noblanking
  keys "${walk_to_gem[@]}" d Up F10 Down g Right Up g j l
  quit_game
  view_is kav00002.bmp 14 7 door=open roof=off
  printed=$(grep -x -E "Gems in the pocket: .*|Player has .*|Owner has .*|Party: .*|The gem .*|No.*" \
              "$work/bootlog.txt")
  expected=("Gems in the pocket: 1" "The gem lies on the floor" "Player has 0 gems" "Gems in the pocket: 1"
            "Nobody here to take it" "Player has 0 gems" "Owner has 1 gems" "Party: 2 members"
            "Party: 1 members")
  [ "$printed" = "$(printf '%s\n' "${expected[@]}")" ] || fail "printed: $printed"
  ! grep -q "BUG:" "$work/bootlog.txt" || fail "bugs reported: $(grep "BUG:" "$work/bootlog.txt")"
  ;;
talk)
  # Through the door to the square west of the owner; T talks. 1 asks who
  # the owner is, which sets the flag "met_owner", 2 says farewell and a key
  # leaves. The script prints the flag after the talk, and the second talk
  # opens with the line the flag chooses; ESC leads to the farewell page.
  start_kav -nolight -noblanking
  keys Right Right Right Right Right Down Down Right Right Right Right Up Up Up Left Up Up \
       t 1 2 space t Escape space
  quit_game
  log=$work/bootlog.txt
  shows=$(grep "^Conversation shows: \|^met_owner = " "$log" | sed 's/^Conversation shows: //; s/ *$//')
  expected=("The owner of the house looks up as you come in."
            "\"Good day to you, Sir.\""
            "1 Who are you?" "2 May I look around?" "3 Farewell."
            "\"They call me Hodge.  This house has been mine for forty years.\""
            "1 May I look around?" "2 Farewell."
            "\"Mind the door on your way out, Sir.\""
            "met_owner = 1"
            "The owner nods to you again."
            "\"Good day to you, Sir.\""
            "1 Who are you?" "2 May I look around?" "3 Farewell."
            "\"Mind the door on your way out, Sir.\""
            "met_owner = 1")
  [ "$shows" = "$(printf '%s\n' "${expected[@]}")" ] || fail "shown and printed: $shows"
  ! grep -q "BUG:" "$log" || fail "bugs reported: $(grep "BUG:" "$log")"
  ;;
talk_faults)
  # A conversation with faults: the first page links to one with eleven
  # links, whose first leads to a page without links and whose second to a
  # page that does not exist. Two talks take both ways.
  {
    printf '[page="start"]\nFaults ahead.\n[link="On."]\n[linkto="many"]\n[endpage]\n\n'
    printf '[page="many"]\n[link="Nothing here."]\n[linkto="empty"]\n'
    printf '[link="Nowhere."]\n[linkto="missing"]\n'
    for n in 3 4 5 6 7 8 9 10 11; do printf '[link="Link %d."]\n[linkto="start"]\n' "$n"; done
    printf '[endpage]\n\n[page="empty"]\nNo way on.\n[endpage]\n'
  } >"$work/plom/owner.txt"
  start_kav -nolight -noblanking
  keys Right Right Right Right Right Down Down Right Right Right Right Up Up Up Left Up Up \
       t 1 1 space t 1 2
  quit_game
  log=$work/bootlog.txt
  bugs=$(grep "BUG:" "$log")
  grep -q "^BUG: *Too many links in page 'many' in owner.txt:[0-9]*" <<<"$bugs" || fail "no eleventh-link report: $bugs"
  grep -q "^BUG: *No links for page 'empty' in file 'owner.txt'" <<<"$bugs" || fail "no report of the page without links: $bugs"
  grep -q "^BUG: *Conversation: broken link.  Could not find page 'missing' in file 'owner.txt'" <<<"$bugs" ||
    fail "no broken-link report: $bugs"
  grep -q -x "Conversation shows: No way on." "$log" || fail "the page without links was not shown"
  grep -q -x "Conversation shows: 0 Link 10." "$log" || fail "no tenth link"
  ! grep -q "Conversation shows: . Link 11." "$log" || fail "an eleventh link was shown"
  [ "$(grep -c -x "met_owner = 0" "$log")" -eq 2 ] || fail "the two talks did not end"
  ;;
volume)
  # F4 opens the volume dialog on the music row: three steps up; DOWN picks
  # the effects row, five steps down; ESC leaves it. Opened again it is
  # still on the effects row. The volumes are kept in game.cfg at the end
  # and read back by the next run.
  start_kav
  keys F4 Right Right Right Down Left Left Left Left Left Escape F4 Right Escape
  quit_game
  [ "$(od -An -tx1 "$work/game.cfg" | tr -s ' ' | sed 's/^ //')" = "45 00 00 00 37 00 00 00" ] ||
    fail "game.cfg is $(od -An -tx1 "$work/game.cfg")"
  [ ! -e "$work/game.cfg.tmp" ] || fail "game.cfg.tmp left behind"
  rm -f "$work/bootlog.txt"
  start_kav
  quit_game
  grep -q -x "Set volume 69,55" "$work/bootlog.txt" || fail "the volumes were not read back"
  ! grep -q "BUG:" "$work/bootlog.txt" || fail "bugs reported: $(grep "BUG:" "$work/bootlog.txt")"
  ;;
music)
  # kav plays through ALSA into a file (a test-only .asoundrc in a home of
  # its own). The spread of the 16-bit values it wrote tells silence from
  # sound: with both volumes 0 nothing is heard, with the effects up the
  # door's creak is, and at the start volumes the demo's song plays.
  mkdir -p "$work/home"
  printf 'pcm.!default {\n type file\n slave.pcm "null"\n file "%s"\n format "raw"\n}\n' \
    "$work/sound.raw" >"$work/home/.asoundrc"
  export HOME=$work/home
  spread() {
    [ -s "$work/sound.raw" ] || fail "nothing was played into the file"
    od -An -v -tu2 -w2 "$work/sound.raw" | awk 'NR==1{lo=hi=$1} {if($1<lo)lo=$1; if($1>hi)hi=$1} END{print hi-lo}'
  }
  open_door=(Right Right Right Right Right Down Down Right Right Right Right Up Up Up)
  run_with() {
    rm -f "$work/sound.raw" "$work/bootlog.txt"
    printf "$1" >"$work/game.cfg"
    start_kav
    shift
    [ $# -gt 0 ] && keys "$@"
    sleep 1.5
    quit_game
    grep -q "^Init Sound: .*Alsa" "$work/bootlog.txt" || fail "no ALSA: $(grep 'Init Sound' "$work/bootlog.txt")"
  }
  run_with '\0\0\0\0\0\0\0\0' "${open_door[@]}"
  silent=$(spread)
  [ "$silent" -eq 0 ] || fail "sound at volume 0: spread $silent"
  run_with '\0\0\0\0\377\0\0\0' "${open_door[@]}"
  effects=$(spread)
  [ "$effects" -gt 1000 ] || fail "no door sound: spread $effects"
  run_with '\77\0\0\0\77\0\0\0'
  music=$(spread)
  [ "$music" -gt 1000 ] || fail "no music: spread $music"
  ! grep -q "BUG:\|AUD:" "$work/bootlog.txt" || fail "reported: $(grep "BUG:\|AUD:" "$work/bootlog.txt")"
  ;;
savegame)
  # On the gem F2 saves; a step on, D drops the gem there and F3 restores:
  # the player stands on the gem's square again with the gem in the pocket
  # (a second D drops it), and the clock is back at the time saved.
  start_kav -nolight -noblanking
  keys "${walk_to_gem[@]}" F2 y Right d F3 y F10 d
  quit_game
  log=$work/bootlog.txt
  [ -f "$work/savemap1.000" ] && [ -f "$work/savemisc.000" ] || fail "no savegame files"
  grep -q -x "RELOAD" "$log" || fail "no restore in the log"
  view_is kav00002.bmp 14 8 door=open gem=taken roof=off
  printed=$(grep -x -E "Gems in the pocket: .*|Player has .*|The gem .*|No gem.*" "$log")
  expected=("Gems in the pocket: 1" "The gem lies on the floor" "Player has 0 gems"
            "The gem lies on the floor" "Player has 0 gems")
  [ "$printed" = "$(printf '%s\n' "${expected[@]}")" ] || fail "printed: $printed"
  # Turn 17 saves at the end of its minute; turn 20 restores that minute,
  # which turn 21 prints again.
  mapfile -t times < <(grep "^Time: " "$log")
  [ "${#times[@]}" -eq 24 ] || fail "${#times[@]} turns: ${times[*]}"
  [ "${times[21]}" = "${times[18]}" ] || fail "after the restore ${times[21]}, saved ${times[18]}"
  [ "${times[20]}" != "${times[18]}" ] || fail "the clock did not move between save and restore"
  ! grep -q "BUG:" "$log" || fail "bugs reported: $(grep "BUG:" "$log")"
  ;;
savegame_refused)
  # A savegame whose savemisc names a player that its object file lacks:
  # F3 refuses it and the game goes on where it was.
  start_kav -nolight -noblanking
  keys "${walk_to_gem[@]}" F2 y Right
  printf '\347\003\000\000' | dd of="$work/savemisc.000" bs=1 seek=80 conv=notrunc 2>/dev/null
  keys F3 y F10
  quit_game
  log=$work/bootlog.txt
  ! grep -q -x "RELOAD" "$log" || fail "the damaged savegame was restored"
  view_is kav00002.bmp 15 8 door=open gem=taken roof=off
  mapfile -t times < <(grep "^Time: " "$log")
  [ "${#times[@]}" -eq 22 ] || fail "${#times[@]} turns: ${times[*]}"
  [ "${times[20]}" != "${times[18]}" ] || fail "the clock went back"
  ;;
sigterm)
  # SIGTERM ends the game at once, by the signal.
  start_kav
  game=$(cat "/proc/$app_pid/task/$app_pid/children")
  [ -n "$game" ] || fail "no kav under timeout"
  kill -TERM $game
  finish_within 5
  [ "$status" -eq 143 ] || fail "exit status $status"
  grep -q "Stopped by a signal: leaving." "$work/out.txt" || fail "no notice"
  ;;
display_gone)
  # When its X server goes away the game leaves with status 1.
  start_kav
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
  finish_within 5
  [ "$status" -eq 1 ] || fail "exit status $status"
  grep -q "The X display went away: leaving." "$work/out.txt" || fail "no notice"
  ;;
daylight)
  # The demo as shipped: the first frame is the map in full daylight, with
  # lighting and blanking on, and the console says what to do. With
  # KAV_SCREENSHOT=FILE.png the frame is also kept there as a PNG.
  start_kav
  keys F10
  quit_game
  view_is kav00000.bmp 8 8
  log=$work/bootlog.txt
  grep -q -x "Cursor keys walk: into the door opens it, onto the gem picks it up." "$log" || fail "no help line"
  grep -q -x "T talk  D drop  G give  J join  L leave  W wait  F10 shot  ESC Y quit" "$log" || fail "no key line"
  [ "$(grep -m1 "^Time: " "$log")" = "Time: 10:00 day 0" ] || fail "first time: $(grep -m1 "^Time: " "$log")"
  ! grep -q "BUG:" "$log" || fail "bugs reported: $(grep "BUG:" "$log")"
  if [ -n "${KAV_SCREENSHOT:-}" ]; then
    convert "$work/kav00000.bmp" -strip "$KAV_SCREENSHOT" || fail "convert"
    echo "wrote $KAV_SCREENSHOT"
  fi
  ;;
nightfall)
  # Dusk at 19:59, night from 20:00: the squares far from the torch darken.
  own_clock
  start_kav -start_hour 19 -start_minute 59 -noblanking
  keys F10 space F10
  quit_game
  squares=(only=4,4 only=5,4 only=4,5 only=11,4 only=11,5)
  view_is kav00000.bmp 8 8 dark=80 "${squares[@]}"
  view_is kav00001.bmp 8 8 dark=128 "${squares[@]}"
  view_is_not kav00001.bmp 8 8 dark=80 "${squares[@]}"
  ;;
vrm)
  # mainproc calls the compiled Scry script "welcome" through callvrm; the
  # script sets a named flag that mainproc then prints into the boot log.
  start_kav -debugvrm
  quit_game
  grep -q "^Preinitialise VRMs:" "$work/bootlog.txt" || fail "no VRM subsystem"
  grep -q -x "  VRM Subsystem is: Scry 0.94a-QVD" "$work/bootlog.txt" || fail "no VRM version line"
  grep -q -x "Entering WELCOME from Engine" "$work/bootlog.txt" ||
    grep -q -x "Entering welcome from Engine" "$work/bootlog.txt" || fail "welcome was not entered"
  grep -q "The welcome script left fib10 = 55" "$work/bootlog.txt" || fail "no effect of welcome"
  ! grep -q "BUG:" "$work/bootlog.txt" || fail "bugs reported: $(grep "BUG:" "$work/bootlog.txt")"
  ;;
all_dead)
  # In the copy the party's only member dies in the first turn; the death
  # check then calls the compiled Scry script all_dead, which prints its line.
  sed -i 's/^function update_life$/function update_life\n  let player.stats.hp = 0/' "$work/plom/scripts/system.pe"
  grep -q "let player.stats.hp = 0" "$work/plom/scripts/system.pe" || fail "the copy's update_life was not changed"
  start_kav -debugvrm
  keys space
  wait_for 'grep -q "The party has fallen" "$work/bootlog.txt" 2>/dev/null' 10 || fail "all_dead printed nothing"
  quit_game
  log=$work/bootlog.txt
  grep -q -x "all fall down" "$log" || fail "the death check did not see the party dead"
  # The check runs in every turn without a player, so each entry into the
  # script prints its line once, right after the entry.
  entries=$(grep -c -i -x "Entering all_dead from Engine" "$log")
  [ "$entries" -ge 1 ] || fail "all_dead was not entered"
  after=$(grep -i -x -A1 "Entering all_dead from Engine" "$log" | grep -c -x "The party has fallen. The story of plom ends here.")
  [ "$after" -eq "$entries" ] || fail "$entries entries into all_dead, $after printed lines after them"
  [ "$(grep -c "The party has fallen" "$log")" -eq "$entries" ] || fail "all_dead's line printed outside the script"
  ! grep -q "BUG:" "$log" || fail "bugs reported: $(grep "BUG:" "$log")"
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
echo "ok: $case_name"
