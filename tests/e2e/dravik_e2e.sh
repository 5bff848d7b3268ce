#!/usr/bin/env bash
# DRAVIK end to end on a copy of the demo, in an Xvfb of its own: the menu
# bar, a tab click, the quit and save questions, the saved file played by
# kav, the stop without a resource file, and a character added on the
# Characters page.
# Usage: dravik_e2e.sh <case> <DRAVIK> <kav> <source directory> <screen_sum>
set -uo pipefail
case_name=$1 dravik=$2 kav=$3 source=$4 screen_sum=$5
. "$(dirname "$0")/e2e_common.sh"

# Starts a program in the work directory and waits for its window; $1 is the
# program, $2 the boot-log line that says it is ready, $3 its window's name.
start_app() {
  rm -f "$work/bootlog.txt"
  (cd "$work" && exec timeout 90 "$1" </dev/null >out.txt 2>&1) &
  app_pid=$!
  wait_for "grep -q -x '$2' '$work/bootlog.txt' 2>/dev/null" 40 || fail "$1 did not start"
  name=$3
  wait_for 'window=$(xdotool search --name "^$name\$" 2>/dev/null | head -1); [ -n "$window" ]' 10 ||
    fail "no window"
  button_window=$window
  shots_taken=0
  sleep 0.5
}

# Where the 640x480 picture lies on the screen: the library may show it in
# a full-screen window of its own, centred, apart from the named window that
# takes the keys.
picture_origin() {
  origin=$(xwininfo -root -tree 2>/dev/null | grep -o '640x480+[0-9]*+[0-9]*' | head -1 | cut -d+ -f2,3)
  [ -n "$origin" ] || fail "no 640x480 picture on the screen"
  origin_x=${origin%+*} origin_y=${origin#*+}
}

# The editor looks at the buttons once a pass of its loop, which a loaded
# machine slows down: the button is held until the picture shows the press,
# and what the click does is waited for.
click() {
  picture_origin
  press_and_release $((origin_x + $1)) $((origin_y + $2)) "$origin_x" "$origin_y" 640 480
}

# Sends the keys one by one, each once the picture has shown what the last
# did: a question or an input box drops the keys that came before it.
keys_shown() {
  picture_origin
  local k
  for k in "$@"; do
    settle "$origin_x" "$origin_y" 640 480
    xdotool key --window "$window" "$k"
    await_change 10 "$origin_x" "$origin_y" 640 480 || fail "the key $k changed nothing on the screen"
  done
}

# F10: the editor's next screenshot, kav00000.bmp on; its path goes to $shot
# once the file is whole.
screenshot() {
  shot=$work/$(printf 'kav%05d.bmp' "$shots_taken")
  shots_taken=$((shots_taken + 1))
  keys F10
  wait_for '[ -s "$shot" ] && size=$(stat -c %s "$shot") && sleep 0.1 && [ "$(stat -c %s "$shot")" = "$size" ]' 20 ||
    fail "no screenshot $(basename "$shot")"
}

# Runs the check $2... (one that ends in `fail`) until it passes, for up to
# $1 seconds: what a key does shows when the editor has got to it. The last
# try reports as usual.
until_shown() {
  local seconds=$1 tries
  shift
  for ((tries = 0; tries < seconds * 2; tries++)); do
    ("$@") >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  "$@"
}

finish() {
  wait_end "$app_pid" 300
  app_pid=
}

# The colour of one pixel of a picture as rrggbb.
pixel() {
  convert "$1" -format "%[hex:p{$2,$3}]" info: 2>/dev/null | cut -c1-6 | tr 'A-F' 'a-f'
}

expect_pixel() {
  local got
  got=$(pixel "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$(basename "$1") at $2,$3 is $got, not $4 ($5)"
}

# The window's picture, 640x480.
window_shot() {
  picture_origin
  import -window root -crop "640x480+$origin_x+$origin_y" +repage "$work/$1" 2>/dev/null ||
    fail "no picture of the screen"
}

# The right-most white pixel of a row of text in a picture, from x $3 on,
# within the 370 pixels of a question's box (the page beside it may be white).
text_end() {
  convert "$1" -crop "370x8+$3+$2" +repage txt:- 2>/dev/null | grep -i 'ffffff' |
    sed 's/^\([0-9]*\),.*/\1/' | sort -n | tail -1
}

# A centred question on the screen now: its 390x43 box at 125,218, the
# title's white text ending where a title of $2 letters ends.
expect_question() {
  window_shot "$1"
  local shot=$work/$1 letters=$2 end
  expect_pixel "$shot" 300 218 ffffff "the question's top edge"
  expect_pixel "$shot" 300 261 606060 "the question's bottom edge"
  end=$(text_end "$shot" 226 135)
  [ -n "$end" ] || fail "no title in $1"
  [ "$end" -gt $(( (letters - 1) * 8 - 2 )) ] && [ "$end" -lt $(( letters * 8 )) ] ||
    fail "$1: the title ends at $end, not after $letters letters"
}

white=ffffff grey=808080 dark=606060

cp -r "$source/plom" "$work/plom"
cp "$source/dravik.ini" "$source/game.ini" "$work/"
start_display

case $case_name in
session)
  start_app "$dravik" "Go.." DRAVIK
  # The About page: the bar, its tab pressed, the others raised.
  screenshot
  expect_pixel "$shot" 0 0 $white "the bar's light edge"
  expect_pixel "$shot" 637 16 $grey "the bar's face"
  expect_pixel "$shot" 320 240 $grey "the page area"
  expect_pixel "$shot" 545 4 $dark "the About tab pressed"
  expect_pixel "$shot" 4 4 $white "the Sprites tab raised"
  expect_pixel "$shot" 594 4 $white "the Quit button raised"

  click 40 16
  screenshot
  expect_pixel "$shot" 4 4 $dark "the Sprites tab pressed"
  expect_pixel "$shot" 545 4 $white "the About tab raised again"
  grep -q "Gather resources..." "$work/bootlog.txt" || fail "no file lists"

  keys Escape
  until_shown 10 expect_question quit.png 30  # "Are you sure you want to quit?"
  keys n
  question_gone() {
    window_shot after_no.png
    expect_pixel "$work/after_no.png" 200 218 $grey "the question's box is gone"
  }
  until_shown 10 question_gone
  kill -0 "$app_pid" 2>/dev/null || fail "ESC then n ended the editor"

  keys_shown Escape
  keys y
  until_shown 10 expect_question save.png 28  # "Do you want to save changes?"
  keys y
  finish
  [ "$status" -eq 0 ] || fail "exit status $status"
  grep -q "^Thankyou for using the Resource editor.$" "$work/out.txt" || fail "no farewell"
  cmp -s "$source/plom/resource.txt" "$work/plom/resource.bak" || fail "the backup is not the old file"
  head -2 "$work/plom/resource.txt" | grep -q "^# KAV resource file made by DRAVIK using game kernel 0.68$" ||
    fail "resource.txt was not written"
  ls "$work/plom" | grep -q 'resource\.txt\.' && fail "a temporary file was left"
  saved=$(cat "$work/plom/resource.txt")

  # The game plays the saved project.
  start_app "$kav" "Starting main game engine" kav
  keys Escape y
  finish
  [ "$status" -eq 0 ] || fail "kav on the saved project: exit status $status"

  # Nothing changed: no save question, the files stay as they are.
  cp "$work/plom/resource.bak" "$work/old.bak"
  start_app "$dravik" "Go.." DRAVIK
  keys_shown Escape
  keys y
  finish
  [ "$status" -eq 0 ] || fail "second run: exit status $status"
  [ "$(cat "$work/plom/resource.txt")" = "$saved" ] || fail "the unchanged project was written again"
  cmp -s "$work/old.bak" "$work/plom/resource.bak" || fail "the backup changed"
  ;;
no_resource)
  rm "$work/plom/resource.txt"
  (cd "$work" && timeout 60 "$dravik" </dev/null >out.txt 2>&1)
  status=$?
  [ "$status" -eq 1 ] || fail "exit status $status"
  grep -q "Resource file not found.." "$work/out.txt" || fail "no panic"
  grep -q "Run Kestrun or choose another game directory" "$work/out.txt" || fail "no detail line"
  grep -q "Console started" "$work/bootlog.txt" || fail "the devices did not start first"
  grep -q "Gather resources" "$work/bootlog.txt" && fail "the file lists were made"
  ;;
pages)
  # A save of the unchanged demo, then one with three edits made through the
  # pages: the two files differ by exactly those edits.
  start_app "$dravik" "Go.." DRAVIK
  keys_shown Escape
  keys y
  until_shown 10 expect_question save0.png 28
  keys y
  finish
  [ "$status" -eq 0 ] || fail "first run: exit status $status"
  cp "$work/plom/resource.txt" "$work/base.txt"

  start_app "$dravik" "Go.." DRAVIK
  keys_shown 2
  click 390 372   # the Speed field of the first sequence
  keys 7
  keys_shown Return
  keys_shown 7
  click 216 264   # the first tile's "Is it water:" toggle
  keys_shown 5
  keys i          # the first sound's pitch toggle, through its hotkey
  keys_shown Escape y
  keys y
  finish
  [ "$status" -eq 0 ] || fail "second run: exit status $status"
  # The changed lines only, so that the demo may grow elsewhere.
  diff "$work/base.txt" "$work/plom/resource.txt" | grep '^[<>]' >"$work/changes.txt"
  cat >"$work/expected.txt" <<'CHANGES'
< 	quickname GRASS_SEQ GRASS_PIC
> 
> 	name GRASS_SEQ
> 	speed 7
> 	framelist:
> 	#1 frames
> 		GRASS_PIC
> 	end
> 	water
< 	DOOR_OPEN		SOUNDS/DOOR.WAV
> 	DOOR_OPEN		SOUNDS/DOOR.WAV  nodrift
CHANGES
  diff "$work/expected.txt" "$work/changes.txt" >/dev/null || { cat "$work/changes.txt"; fail "the saved file differs by more or other than the three edits"; }
  awk '/^\tname GRASS$/ { tile = 1 } tile && /^$/ { exit } tile' "$work/plom/resource.txt" | grep -qx $'\twater' ||
    fail "the water flag is not the first tile's"

  start_app "$kav" "Starting main game engine" kav
  keys Escape y
  finish
  [ "$status" -eq 0 ] || fail "kav on the edited project: exit status $status"
  ;;
characters)
  # A character added on the Characters page with a name of two words, a
  # statistic and a flag set on their sub-pages, saved, and played by kav.
  start_app "$dravik" "Go.." DRAVIK
  shots=()
  shot() { screenshot; shots+=("$1"); }
  keys_shown 3
  shot page
  keys_shown a
  keys b i g space d o o r
  keys_shown Return
  shot added
  click 416 408  # Statistics
  shot statistics
  click 136 224  # the Strength field
  keys 4 2
  keys_shown Return
  click 520 160  # Finish
  click 328 408  # Set Flags
  click 72 144   # "Not solid" becomes "Is solid"
  shot flags
  click 264 336  # Finish
  for page in "328 440 npc_flags" "512 408 actions" "416 440 pockets" "584 408 size"; do
    set -- $page
    click "$1" "$2"
    shot "$3"
    keys_shown Escape
  done
  click 512 408
  click 520 352  # Page 2
  shot actions2
  keys_shown Escape
  shot back
  keys_shown Escape y
  keys y
  finish
  [ "$status" -eq 0 ] || fail "exit status $status"
  if [ -n "${DRAVIK_SHOTS:-}" ]; then
    mkdir -p "$DRAVIK_SHOTS"
    for i in "${!shots[@]}"; do
      convert "$work/$(printf 'kav%05d.bmp' "$i")" "$DRAVIK_SHOTS/${shots[$i]}.png" 2>/dev/null
    done
  fi
  [ -f "$work/kav00002.bmp" ] || fail "no screenshot of the Statistics page"
  # The Statistics page has no menu bar: its face is grey where the bar's
  # light edge was.
  expect_pixel "$work/kav00002.bmp" 320 0 $white "the sub-page's panel edge"
  expect_pixel "$work/kav00002.bmp" 320 16 $grey "no menu bar on a sub-page"

  block=$(awk '/^\tname BIG_DOOR$/ {on = 1} on && /^$/ {exit} on {print}' "$work/plom/resource.txt")
  expected=$(printf '%s\n' $'\tname BIG_DOOR' $'\tleft\t\tGRASS_SEQ' $'\tright\t\tGRASS_SEQ' \
    $'\tup\t\tGRASS_SEQ' $'\tdown\t\tGRASS_SEQ' $'\thp\t\t0' $'\tmax_hp\t\t0' $'\tdexterity\t0' \
    $'\tmax_dexterity\t0' $'\tstrength\t42' $'\tmax_strength\t0' $'\tintelligence\t0' \
    $'\tmax_intelligence\t0' $'\tweight\t\t0' $'\tdamage\t\t0' $'\tkarma\t\t0' $'\tbulk\t\t0' \
    $'\tmax_bulk\t0' $'\tlight\t\t0' $'\tdescription\t"No description"' $'\tshort\t\t"No description"' \
    $'\tsolid' $'\tsetsolid\tV 0 0 1 1' $'\tsetsolid\tH 0 0 1 1' $'\tsetActiveArea\tV 0 0 1 1' \
    $'\tsetActiveArea\tH 0 0 1 1')
  # The Size page showed the areas of the whole object, which it keeps.
  [ "$block" = "$expected" ] || fail "the new character's block is"$'\n'"$block"

  # A script of the game makes one of the new kind at the first turn and
  # reports it.
  sed -i '1i object probe\ninteger probe_solid' "$work/plom/scripts/system.pe"
  sed -i '/^function status$/a\  create probe = "big_door"\n  print "probe strength "\n  print probe.stats.strength\n  get_flag probe_solid = probe IS_SOLID\n  print " solid "\n  print probe_solid\n  printcr' \
    "$work/plom/scripts/system.pe"
  start_app "$kav" "Starting main game engine" kav
  keys Escape y
  finish
  [ "$status" -eq 0 ] || fail "kav with the new character: exit status $status"
  grep -q "probe strength 42 solid 1" "$work/bootlog.txt" || fail "the game did not make the new character"
  ;;
*)
  fail "no case $case_name"
  ;;
esac
echo "PASS: $case_name"
