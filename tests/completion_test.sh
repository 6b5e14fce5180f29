#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The bash completion: sourced into a plain bash, it registers itself for debloker, and a table
# of command lines (the words as bash splits them at = and :, or whole) gets the candidates a
# user expects: code pages after /CP=, files after /COPYBOOK=, folders after /COPYLIB= and its
# colons, the copybook's records after /LAYOUT=, switches after a / and in the later places,
# file names in the first two.
#
#   completion_test.sh COMPLETION_SCRIPT SAMPLES_DIR
set -uo pipefail

script=$(realpath "$1")
samples=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch in.dat orders.cpy
mkdir -p lib/sub
cp "$samples/orders.cpy" book.cpy

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

command -v iconv >/dev/null 2>&1 || { echo "SKIP: no iconv"; exit 77; }

registered=$(bash --norc --noprofile -c "source '$script' && complete -p debloker")
[ "$registered" = "complete -F _debloker debloker" ] || fail "registered as: $registered"

# Prints the candidates, one a line, for the words given (the last is the one completed). With
# LINE set, COMP_LINE is that text and the words are as bash splits it.
complete_words() {
  bash --norc --noprofile -c '
    source "$0"
    COMP_WORDS=("$@")
    COMP_CWORD=$(( $# - 1 ))
    if [ -n "${LINE-}" ]; then COMP_LINE=$LINE; COMP_POINT=${#LINE}; fi
    _debloker
    printf "%s\n" "${COMPREPLY[@]}"' "$script" "$@"
}

# Each case: the words, a candidate that must be there, one that must not (- for none).
check() {
  local want=$1 unwanted=$2
  shift 2
  local got
  got=$(complete_words "$@")
  grep -qxF -- "$want" <<< "$got" || fail "[$*] ${LINE:+(line '$LINE') }lacks '$want': $(tr '\n' ' ' <<< "$got")"
  if [ "$unwanted" != - ] && grep -qxF -- "$unwanted" <<< "$got"; then
    fail "[$*] offers '$unwanted'"
  fi
}

check /CP=037 /CP=1047 debloker in.dat out.txt /CP=03
check /cp=IBM1047 /RDW debloker in.dat out.txt /cp=IBM104
check /DBCS=930 - debloker in.dat out.txt /DBCS=93
check /QUIET /VB debloker in.dat out.txt /Q
check /RDW=DATALE /RDW=BE4 debloker in.dat out.txt /RDW=DATA
check /COPYBOOK=orders.cpy /COPYBOOK=lib/ debloker in.dat out.txt /COPYBOOK=or
check /COPYBOOK=lib/ - debloker in.dat out.txt /COPYBOOK=
check /COPYLIB=lib/ /COPYLIB=in.dat debloker in.dat out.txt /COPYLIB=
check /COPYLIB=x:lib/sub/ - debloker in.dat out.txt /COPYLIB=x:lib/s
check /LAYOUT=ORDER-RECORD /LAYOUT=ORDER-NO debloker in.dat out.txt /COPYBOOK=book.cpy /LAYOUT=
check /SELECT=ORDER-NO - debloker in.dat out.txt /COPYBOOK=book.cpy /SELECT=ORDER-N
check /WHEN=A,B:ORDER-RECORD - debloker in.dat out.txt /COPYBOOK=book.cpy /WHEN=A,B:O
# The first two places: file names (and the switches, which may stand anywhere).
check in.dat /QUIET debloker i
check lib/ - debloker ""
check in.dat - debloker in.dat ""
check /OVERWRITE in.dat debloker in.dat out.txt ""
check /OVERWRITE in.dat debloker in.dat /RDW out.txt ""
# The words as bash splits them at = and :, with the line: readline keeps what stands before
# the last break, so the candidates are what follows it.
LINE="debloker in.dat out.txt /CP=03" check 037 /CP=037 debloker in.dat out.txt /CP = 03
LINE="debloker in.dat out.txt /CP=" check 037 /CP=037 debloker in.dat out.txt /CP =
LINE="debloker in.dat out.txt /COPYLIB=x:lib/s" check lib/sub/ - debloker in.dat out.txt /COPYLIB = x : lib/s
LINE="debloker in.dat out.txt /QU" check /QUIET - debloker in.dat out.txt /QU
LINE="debloker i" check in.dat - debloker i

[ "$status" -eq 0 ] && echo "the completion offers what each place takes"
exit "$status"
