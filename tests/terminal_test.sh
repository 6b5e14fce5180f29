#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the program in a real terminal (tmux at 80 x 25) and checks what the screen shows, the
# overwrite question answered by keys, and that the terminal's settings are the same afterwards.
# Usage: terminal_test.sh PATH-TO-DEBLOKER PATH-TO-MAKE_SAMPLE
set -uo pipefail
bin=$(realpath "$1")
make_sample=$(realpath "$2")
sock_base="debloker-test-$$"
source "$(dirname "$0")/tmux_lib.sh"
commas() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }

"$make_sample" fb 80 800 100 "$work/in.dat"
"$make_sample" fb 10 100 2500 "$work/many.dat"

# A typical run: banner, the report from row 3, Begin on row 19, the closing report below it.
run_in_terminal "'$bin' in.dat out.txt 80 800"
check_settings "typical run"
expect_row 1 "DEBLOKER                                                   Last revised 05/04/95" "typical run"
expect_row 2 "Splits blocks into individual adjustable-length records" "typical run"
expect_row 3 "Reading from:          IN.DAT" "typical run"
expect_row 4 "  File size:                 8,000" "typical run"
expect_row 8 "Creating:              OUT.TXT" "typical run"
row 19 | grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2}: Begin$' || fail "typical run: row 19 is '$(row 19)'"
expect_row 20 "Records processed:             100" "typical run"
expect_row 21 "$(printf '  File size:           %11s' "$(commas "$(stat -c %s "$work/out.txt")")")" "typical run"
[ "$(cat "$work/rc")" = 0 ] || fail "typical run: exit code $(cat "$work/rc")"

# With progress lines the closing report starts on row 21.
run_in_terminal "'$bin' many.dat many.txt 10 100"
check_settings "progress"
row 20 | grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2}: Record       2,000$' || fail "progress: row 20 is '$(row 20)'"
expect_row 21 "Records processed:           2,500" "progress"

# The overwrite question: y is refused and echoed, o blanks the first question's two rows.
run_in_terminal "'$bin' in.dat out.txt 80 800"
wait_text "Overwrite or Quit (O,Q)?" || fail "prompt: no question"
tm send-keys -t t y
sleep 0.3
tm send-keys -t t o
check_settings "prompt"
expect_row 9 "" "prompt"
expect_row 10 "" "prompt"
expect_row 11 "Output file OUT.TXT already exists." "prompt"
expect_row 12 "Overwrite or Quit (O,Q)?" "prompt"
expect_row 20 "Records processed:             100" "prompt"

# The bottom row lies below the text window: neither the help text nor a fit failure whose help
# scrolls the window may wipe what the terminal showed there before the run.
for case in "/?" "in.dat fit.txt 7"; do
  new_terminal
  tm send-keys -t t "clear; printf '\\033[25;1Hkept on row 25\\033[1;1H'; stty -g > before; '$bin' $case; echo \$? > rc; stty -g > after.part; mv after.part after" Enter
  check_settings "row 25, $case"
  expect_row 25 "kept on row 25" "row 25, $case"
done

# The probe's report stands under the file's name and size, in place of its Begin line.
run_in_terminal "'$bin' in.dat /INFO"
check_settings "probe"
expect_row 3 "Reading from:          IN.DAT" "probe"
row 5 | grep -q '^Layout found:          FB' || fail "probe: row 5 is '$(row 5)'"
screen | grep -q "^debloker in.dat in.dat.txt 80$" || fail "probe: no command"
screen | grep -q "Begin" && fail "probe: the Begin line is still on the screen"
[ "$(cat "$work/rc")" = 0 ] || fail "probe: exit code $(cat "$work/rc")"

# `-` as the output: the lines go down the pipe alone, the screen is drawn on standard error.
run_in_terminal "'$bin' in.dat - 80 800 | tr -d '\\r' > piped.txt"
check_settings "lines to a pipe"
expect_row 3 "Reading from:          IN.DAT" "lines to a pipe"
expect_row 8 "Creating:              standard output" "lines to a pipe"
expect_row 20 "Records processed:             100" "lines to a pipe"
[ "$(wc -l < "$work/piped.txt")" = 100 ] || fail "lines to a pipe: $(wc -l < "$work/piped.txt") lines"

# The data on standard input: the overwrite question takes its key from the terminal.
run_in_terminal "cat in.dat | '$bin' - out.txt 80 800"
wait_text "Overwrite or Quit (O,Q)?" || fail "keys from the terminal: no question"
tm send-keys -t t o
check_settings "keys from the terminal"
expect_row 3 "Reading from:          standard input" "keys from the terminal"
expect_row 4 "  File size:               unknown" "keys from the terminal"
screen | grep -q "^Bytes read:                  8,000$" || fail "keys from the terminal: no bytes read"
[ "$(cat "$work/rc")" = 0 ] || fail "keys from the terminal: exit code $(cat "$work/rc")"

# A fatal error waits for a key, then leaves the terminal as it was.
run_in_terminal "'$bin' missing.dat out2.txt 80"
wait_text "Press any key to return to system" || fail "fatal: no key question"
screen | grep -qE '^File not found in module DEBLOKER at address [0-9A-F]{4}:[0-9A-F]{4}$' ||
  fail "fatal: no report"
sleep 1
tm send-keys -t t x
check_settings "fatal"
[ "$(cat "$work/rc")" = 255 ] || fail "fatal: exit code $(cat "$work/rc")"

finish "terminal tests passed"
