# SPDX-License-Identifier: Apache-2.0
# Shared set-up of the tests that run the program in a real terminal (tmux at 80 x 25): a work
# directory, a fresh tmux server per case, helpers that read the screen, and the check that the
# terminal's settings are the same after a run.
# Source it after setting sock_base to a socket name unique to the script and its process; it
# ends the script with a SKIP line where tmux is not installed.
if ! command -v tmux >/dev/null; then
  echo "SKIP: tmux is not installed"
  exit 0
fi
work=$(mktemp -d)
sessions=0
sock="$sock_base-0"
failures=0
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
tm() { tmux -L "$sock" "$@"; }
screen() { tm capture-pane -p -t t; }
row() { screen | sed -n "${1}p" | sed 's/[[:space:]]*$//'; }
# Waits up to 20 s for a file to appear (or to be non-empty), or for the screen to show a text.
wait_file() { for _ in $(seq 200); do [ -e "$1" ] && return 0; sleep 0.1; done; return 1; }
wait_filled() { for _ in $(seq 2000); do [ -s "$1" ] && return 0; sleep 0.01; done; return 1; }
wait_text() { for _ in $(seq 200); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done; return 1; }
expect_row() {
  local got
  got=$(row "$1")
  [ "$got" = "$2" ] || fail "$3: row $1 is '$got', expected '$2'"
}
# A new tmux server for every case: a server that is still shutting down must not take the next
# session. Waits until the shell shows its prompt, so no key is sent before it reads. The files a
# case leaves behind go first, so that no wait of the next case ends on them.
new_terminal() {
  tm kill-server 2>/dev/null
  sessions=$((sessions + 1))
  sock="$sock_base-$sessions"
  rm -f "$work"/rc "$work"/before "$work"/after "$work"/pid
  tm -f /dev/null new-session -d -s t -x 80 -y 25 -c "$work" "env PS1='$ ' bash --norc --noprofile"
  for _ in $(seq 200); do screen 2>/dev/null | grep -q '^\$' && return 0; sleep 0.1; done
  fail "tmux: no shell prompt"
}
# Starts a fresh shell in the work directory; the command runs there with the terminal's settings
# saved before and after. The settings after are written under another name and then moved, so
# that check_settings never reads a file half written.
run_in_terminal() {
  new_terminal
  tm send-keys -t t "clear; stty -g > before; $1; echo \$? > rc; stty -g > after.part; mv after.part after" Enter
}
# Waits for the run to end and fails the case named $1 where the terminal's settings changed.
check_settings() {
  wait_file "$work/after" || { fail "$1: the run did not end"; return; }
  cmp -s "$work/before" "$work/after" || fail "$1: terminal settings changed from $(cat "$work/before") to $(cat "$work/after")"
}
# Ends the script: the last screen and exit code 1 after any failure, else the line $1.
finish() {
  if [ "$failures" -gt 0 ]; then
    screen
    exit 1
  fi
  echo "$1"
}
