#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Faults met in a real terminal (tmux at 80 x 25): SIGTERM and SIGHUP in the middle of a
# conversion, Ctrl-C during a conversion and at the overwrite question, the lines to a pipe whose
# reader stops, and a command-line word that holds escape sequences. Each case checks the exit
# code, the screen, what is on disk and that the terminal's settings are the same afterwards.
# Usage: fault_terminal_test.sh PATH-TO-DEBLOKER
set -uo pipefail
bin=$(realpath "$1")
sock_base="debloker-fault-$$"
source "$(dirname "$0")/tmux_lib.sh"

# The program in the foreground of the terminal with its pid in the file pid.
cat > "$work/start.sh" <<EOF
echo \$\$ > pid
exec '$bin' "\$@"
EOF

# 20,000,000 records of 9 bytes, each a number and a line feed. The runs that are stopped here
# read them from a FIFO that this script feeds, so that a run cannot end before the signal or the
# key comes, however fast it converts: it waits for the rest of its input.
# Record n converts to its 9 bytes and CR LF, line feed included (only blanks are trimmed).
seq 10000000 29999999 > "$work/big.dat"
big_records=20000000
# Whether a converted file is the first lines of big.dat, whole blocks of ten, short of the end.
check_prefix() {
  local size lines
  size=$(stat -c %s "$work/$1")
  lines=$((size / 11))
  [ "$size" -gt 0 ] || { fail "$2: nothing written"; return; }
  [ $((size % 11)) = 0 ] || { fail "$2: $size bytes are no whole number of lines"; return; }
  [ $((lines % 10)) = 0 ] || fail "$2: $lines lines are no whole number of blocks"
  [ "$lines" -lt "$big_records" ] || fail "$2: the run was not stopped"
  head -c $((lines * 9)) "$work/big.dat" | sed 's/$/\n\r/' | cmp -s - "$work/$1" ||
    fail "$2: the lines are not the input's first $lines records"
}

# Starts the run of big.dat's records read from the FIFO feed.fifo into $1, with the words $2;
# the script's descriptor 7 writes the FIFO, and the first $3 bytes of big.dat (whole blocks)
# are fed.
start_fed_run() {
  rm -f "$work/feed.fifo" "$work/pid"
  mkfifo "$work/feed.fifo"
  run_in_terminal "bash start.sh feed.fifo $1 $2"
  exec 7>"$work/feed.fifo"
  head -c "$3" "$work/big.dat" >&7
}

# SIGTERM and SIGHUP in the middle of a conversion: exit code 255, whole lines kept, no closing
# report, the terminal's settings restored.
for signal in TERM HUP; do
  start_fed_run sig.txt "9 90" 49999950
  wait_file "$work/pid" || fail "SIG$signal: the program did not start"
  wait_filled "$work/sig.txt" || fail "SIG$signal: no output"
  kill -"$signal" "$(cat "$work/pid")"
  # The end of the input only once the run has ended: the signal must end it, not the input.
  for _ in $(seq 500); do kill -0 "$(cat "$work/pid")" 2>/dev/null || break; sleep 0.01; done
  kill -0 "$(cat "$work/pid")" 2>/dev/null && fail "SIG$signal: the run waits for more input"
  exec 7>&-
  check_settings "SIG$signal"
  [ "$(cat "$work/rc" 2>/dev/null)" = 255 ] || fail "SIG$signal: exit code $(cat "$work/rc" 2>/dev/null)"
  check_prefix sig.txt "SIG$signal"
  screen | grep -q "Records processed" && fail "SIG$signal: a closing report"
  rm -f "$work/sig.txt"
done

# A termination signal while the question waits for a key: the same, the old output untouched.
printf 'old\r\n' > "$work/out.txt"
head -c 8100 "$work/big.dat" > "$work/in.dat"
run_in_terminal "bash start.sh in.dat out.txt 9 90"
wait_text "Overwrite or Quit (O,Q)?" || fail "SIGTERM at the question: no question"
kill -TERM "$(cat "$work/pid")"
check_settings "SIGTERM at the question"
[ "$(cat "$work/rc" 2>/dev/null)" = 255 ] || fail "SIGTERM at the question: exit code $(cat "$work/rc")"
[ "$(cat "$work/out.txt")" = $'old\r' ] || fail "SIGTERM at the question: the output changed"

# A termination signal while the fatal-error report waits for its key: exit code 255 all the same.
run_in_terminal "bash start.sh missing.dat out9.txt 9"
wait_text "Press any key to return to system" || fail "SIGTERM at the report: no key question"
kill -TERM "$(cat "$work/pid")"
check_settings "SIGTERM at the report"
[ "$(cat "$work/rc" 2>/dev/null)" = 255 ] || fail "SIGTERM at the report: exit code $(cat "$work/rc")"

# Ctrl-C during a conversion: the run goes on to its closing report.
start_fed_run cc.txt "9 90" 99999990
wait_file "$work/pid" || fail "Ctrl-C: the program did not start"
wait_filled "$work/cc.txt" || fail "Ctrl-C: no output"
tm send-keys -t t C-c
sleep 0.2
kill -0 "$(cat "$work/pid")" 2>/dev/null || fail "Ctrl-C: the run ended at the key"
tail -c +99999991 "$work/big.dat" >&7
exec 7>&-
check_settings "Ctrl-C"
[ "$(cat "$work/rc" 2>/dev/null)" = 0 ] || fail "Ctrl-C: exit code $(cat "$work/rc" 2>/dev/null)"
screen | grep -qx "Records processed:      20,000,000 *" || fail "Ctrl-C: no closing report"
[ "$(stat -c %s "$work/cc.txt")" = 220000000 ] || fail "Ctrl-C: the output is not complete"
rm -f "$work/cc.txt"

# Ctrl-C at the overwrite question: key 3 is no answer; it is echoed as its glyph and the
# question asked again, and the answer o then replaces the file.
run_in_terminal "'$bin' in.dat out.txt 9 90"
wait_text "Overwrite or Quit (O,Q)?" || fail "Ctrl-C at the question: no question"
tm send-keys -t t C-c
wait_text "Overwrite or Quit (O,Q)? ♥" || fail "Ctrl-C at the question: no glyph"
expect_row 9 "Output file OUT.TXT already exists." "Ctrl-C at the question"
expect_row 10 "Overwrite or Quit (O,Q)? ♥" "Ctrl-C at the question"
expect_row 11 "Output file OUT.TXT already exists." "Ctrl-C at the question"
expect_row 12 "Overwrite or Quit (O,Q)?" "Ctrl-C at the question"
[ -e "$work/rc" ] && fail "Ctrl-C at the question: the run ended"
tm send-keys -t t o
check_settings "Ctrl-C at the question"
[ "$(cat "$work/rc" 2>/dev/null)" = 0 ] || fail "Ctrl-C at the question: exit code $(cat "$work/rc")"
expect_row 9 "" "Ctrl-C at the question, then o"
expect_row 10 "" "Ctrl-C at the question, then o"
expect_row 20 "Records processed:             900" "Ctrl-C at the question, then o"
head -c 8100 "$work/big.dat" | sed 's/$/\n\r/' | cmp -s - "$work/out.txt" ||
  fail "Ctrl-C at the question: the output was not replaced"

# The lines to a pipe whose reader stops (| head): the run ends at once and quietly with exit
# code 141, the screen on the terminal (standard error) without a report, its settings restored.
rm -f "$work/head.out"
run_in_terminal "'$bin' big.dat - 9 90 | head -c 1100 > head.out; (exit \${PIPESTATUS[0]})"
check_settings "| head"
[ "$(cat "$work/rc" 2>/dev/null)" = 141 ] || fail "| head: exit code $(cat "$work/rc" 2>/dev/null)"
head -c 900 "$work/big.dat" | sed 's/$/\n\r/' | cmp -s - "$work/head.out" ||
  fail "| head: the reader did not get the first 100 lines"
screen | grep -q "in module DEBLOKER" && fail "| head: a fatal-error report"
screen | grep -q "Records processed" && fail "| head: a closing report"

# A word holding escape sequences, echoed by "Unexpected parameter": they would set the window
# title, clear the scrollback and clear the screen. On the screen they are glyphs, ESC as ←, the
# bell rings, and the title and the lines scrolled away before the run are as they were.
new_terminal
tm send-keys -t t "clear; seq 1 40; echo READY" Enter
wait_text "READY" || fail "escape word: the shell did not start"
history() { tm capture-pane -p -t t -S - -E -1; }
history_size() { tm display -p -t t '#{history_size}'; }
history_before=$(history)
size_before=$(history_size)
title_before=$(tm display -p -t t '#{pane_title}')
tm send-keys -t t "stty -g > before; '$bin' in.dat out.txt \$'\\e]0;HACKED\\a\\e[3J\\e[2J'; echo \$? > rc; stty -g > after.part; mv after.part after" Enter
check_settings "escape word"
# The word is refused: exit code 2.
[ "$(cat "$work/rc" 2>/dev/null)" = 2 ] || fail "escape word: exit code $(cat "$work/rc")"
expect_row 3 'Unexpected parameter "←]0;HACKED←[3J←[2J"' "escape word"
expect_row 5 "  DEBLOKER infile outfile lrecl [ blksize ]" "escape word"
[ "$(tm display -p -t t '#{pane_title}')" = "$title_before" ] || fail "escape word: the title changed"
[ "$size_before" -gt 0 ] || fail "escape word: no lines scrolled away before the run"
[ "$(history_size)" -ge "$size_before" ] || fail "escape word: the scrollback was cleared"
[[ "$(history)" == "$history_before"* ]] || fail "escape word: the scrollback changed"
# The same bytes sent raw do change the title and clear the scrollback: the checks above can fail.
tm send-keys -t t "printf '\\e]0;PROBE\\a\\e[3J'" Enter
sleep 0.5
[ "$(tm display -p -t t '#{pane_title}')" = PROBE ] || echo "NOTE: this tmux ignores title sequences"
[ "$(history_size)" = 0 ] || echo "NOTE: this tmux keeps its scrollback on ESC [ 3 J"

finish "fault terminal tests passed"
