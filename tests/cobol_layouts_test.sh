#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Files of several record types decode, record by record, to the values GnuCOBOL DISPLAYs of
# them: an independent check of /SELECT= and /WHEN= and of the CSV file each layout gets.
# tests/cobol/layouts.cob writes an export laid out by tests/cobol/layredef.cpy (a type, then a
# data area redefined for each type) and a batch laid out by tests/cobol/lay01s.cpy (a 01 for
# each type, of three lengths), each as fixed-length records and as variable records led by the
# runtime's prefix (the data's length in two bytes, big-endian, and two zero bytes: /RDW=DATA).
# It DISPLAYs each record as its layout's CSV row after the layout's name and a bar; the export
# also holds records of a type no /WHEN= takes, which the run counts and gives exit code 1 for.
# Usage: cobol_layouts_test.sh PATH-TO-DEBLOKER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/cobol/cobol_lib.sh" "$1"
cp "$cobol_dir/layouts.cob" "$cobol_dir/layredef.cpy" "$cobol_dir/lay01s.cpy" .

cobc -x -o layouts layouts.cob
./layouts >shown.txt
for file in EXPFB.DAT EXPVB.DAT BATFB.DAT BATVB.DAT; do
  if [ ! -s "$file" ]; then
    echo "layouts wrote no $file"
    exit 1
  fi
done
# The rows GnuCOBOL shows, a file for each layout.
while IFS='|' read -r layout row; do
  printf '%s\n' "$row" >>"expected-$layout.csv"
done <shown.txt

status=0
# convert INPUT EXIT-CODE UNMATCHED COPYBOOK-AND-RULES...: converts INPUT into OUT-*.CSV, a file
# for each layout, and compares each with GnuCOBOL's rows.
convert() {
  local input=$1 code=$2 unmatched=$3
  shift 3
  local form=()
  [[ $input == *VB.DAT ]] && form=(/RDW=DATA)
  rm -f OUT-*.CSV
  local got=0
  "$bin" "$input" OUT.CSV "${form[@]}" /CP=ISO-8859-1 /LF /OVERWRITE "$@" \
    </dev/null >screen.txt 2>&1 || got=$?
  if [ "$got" -ne "$code" ]; then
    echo "$input: exit code $got, not $code; the screen:"
    cat screen.txt
    status=1
    return
  fi
  if ! grep -q "Unmatched records: *$unmatched\$" <(tr -d '\r' <screen.txt); then
    echo "$input: not $unmatched unmatched records; the screen:"
    cat screen.txt
    status=1
  fi
  if [ -e OUT.CSV ]; then
    echo "$input: OUT.CSV was made beside the layouts' files"
    status=1
  fi
  local rule layout
  for rule in "$@"; do
    [[ $rule == /WHEN=* ]] || continue
    layout=${rule##*:}
    if ! cmp -s "expected-$layout.csv" "OUT-$layout.CSV"; then
      echo "$input: the rows of $layout differ (< GnuCOBOL's, > debloker's):"
      diff "expected-$layout.csv" "OUT-$layout.CSV" | head -20 || true
      status=1
    fi
  done
}

for input in EXPFB.DAT EXPVB.DAT; do
  # The condition name stands for CU; the records of type ZZ are taken by no rule.
  convert "$input" 1 3 /COPYBOOK=layredef.cpy /SELECT=EXP-TYPE \
    /WHEN=EXP-IS-CUSTOMER:EXP-CUSTOMER-DATA /WHEN=OR:EXP-ORDER-DATA /WHEN=NT:EXP-NOTE-DATA
done
for input in BATFB.DAT BATVB.DAT; do
  convert "$input" 0 0 /COPYBOOK=lay01s.cpy /SELECT=BH-TYPE \
    /WHEN=H:BATCH-HEADER /WHEN=D:BATCH-DETAIL /WHEN=T:BATCH-TRAILER
done
# /INFO finds the type field and the layout of each value; the command it prints, run as printed,
# gives GnuCOBOL's rows too. Its files are named after its own output, EXPFB.DAT.txt: the
# layout's name goes before the extension, and the lines end in CR LF. The export's records of
# type ZZ, which are notes' bytes, go with the notes, so the notes' file is not compared.
probed() {
  local input=$1 copybook=$2
  shift 2
  "$bin" "$input" /INFO /COPYBOOK="$copybook" /CP=ISO-8859-1 </dev/null >info.txt 2>&1 || true
  local command
  command=$(tail -n 1 info.txt)
  if [[ $command != "debloker $input "*" /SELECT="* ]]; then
    echo "$input: /INFO gave no /SELECT= command; its report:"
    cat info.txt
    status=1
    return
  fi
  rm -f "$input"-*.txt
  local got=0
  PATH="$(dirname "$bin"):$PATH" sh -c "$command /OVERWRITE" </dev/null >screen.txt 2>&1 || got=$?
  if [ "$got" -ne 0 ]; then
    echo "$input: the command /INFO printed ended with exit code $got: $command"
    cat screen.txt
    status=1
    return
  fi
  local layout
  for layout in "$@"; do
    if ! cmp -s "expected-$layout.csv" <(tr -d '\r' <"$input-$layout.txt"); then
      echo "$input: /INFO's command gives other rows of $layout: $command"
      diff "expected-$layout.csv" <(tr -d '\r' <"$input-$layout.txt") | head -20 || true
      status=1
    fi
  done
}
for input in EXPFB.DAT EXPVB.DAT; do
  probed "$input" layredef.cpy EXP-CUSTOMER-DATA EXP-ORDER-DATA
done
for input in BATFB.DAT BATVB.DAT; do
  probed "$input" lay01s.cpy BATCH-HEADER BATCH-DETAIL BATCH-TRAILER
done
[ "$status" -eq 0 ] && echo "cobol layouts cross-check passed"
exit "$status"
