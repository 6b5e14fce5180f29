#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Renders the manual page and checks that the formatter has nothing to complain about and that
# the page names every switch, every fatal-error message and the version it was built for.
#
#   check_page.sh PAGE FAILURE_SOURCE VERSION
#
# FAILURE_SOURCE is the file that holds the program's fatal-error messages; the page must explain
# each of them. Exits 77 (skipped) when neither groff nor man is installed.
set -uo pipefail

page=$1
failure_source=$2
version=$3

if command -v groff >/dev/null 2>&1; then
  warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
  # -P-cbou: plain characters, no escape sequences or overstriking, so the text can be searched.
  text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
elif command -v man >/dev/null 2>&1; then
  warnings=$(man --warnings -l -Tutf8 "$page" 2>&1 >/dev/null)
  text=$(MANWIDTH=80 MAN_KEEP_FORMATTING= MANPAGER=cat man -l "$page" 2>/dev/null)
else
  echo "skipped: neither groff nor man is installed, so the page cannot be rendered"
  exit 77
fi

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

[ -z "$warnings" ] || fail "the formatter warns:"$'\n'"$warnings"
[ -n "$text" ] || fail "the page renders to nothing"

# Lines wrap and justification widens blanks, so searches run on the text as one line with
# single blanks.
flat=$(printf '%s\n' "$text" | tr -s '[:space:]' ' ')
mentions() { [[ $flat == *"$1"* ]]; }

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "SCREEN DIALOGUE" "EXIT STATUS" FILES \
               "ON LINUX" EXAMPLES DIAGNOSTICS; do
  # A here-string, not a pipe: grep -q stops at its first match, and with pipefail the writer it
  # leaves behind would fail the check.
  grep -qx "$section" <<< "$text" || fail "no section $section"
done

for switch in /VB /VL /OVERWRITE '/?' /HELP; do
  mentions "$switch" || fail "the switch $switch is not mentioned"
done
# HELP without the slash is a switch of its own, so /HELP does not count for it.
grep -Eq '(^|[^/[:alnum:]])HELP([^[:alnum:]]|$)' <<< "$text" ||
  fail "the switch HELP is not mentioned"

mentions "debloker $version" || fail "the page does not name version $version"

messages=$(sed -n 's/^ *case k[A-Za-z]*: return "\(.*\)";$/\1/p' "$failure_source")
[ -n "$messages" ] || fail "no messages found in $failure_source"
while IFS= read -r message; do
  mentions "$message" || fail "the message \"$message\" is not explained"
done <<< "$messages"

[ "$status" -eq 0 ] && echo "the page renders cleanly and mentions every switch and message"
exit "$status"
