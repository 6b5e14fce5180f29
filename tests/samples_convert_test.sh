#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Converts every bundled sample with the program as the README's examples do, and checks each
# output's line count and first line, the CSV and JSON Lines of the copybook sample included;
# /QUIET leaves the screen empty and the program names its version. The autopkgtest of the
# Debian package runs it against the installed program, the build's tests against the build.
#
#   samples_convert_test.sh PROGRAM SAMPLES_DIR      (PROGRAM: a path, or a name on PATH)
set -uo pipefail

# A bare name is looked up on PATH (the installed program); a path is taken from here.
if [[ $1 == */* ]]; then program=$(realpath "$1"); else program=$(command -v "$1"); fi
samples=$(cd "$2" && pwd)
work=$(mktemp -d "${AUTOPKGTEST_TMP:-${TMPDIR:-/tmp}}/samples.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# output | lines | first line | the switches after "sample output"
cases=(
  "fb.txt|120|00000001 MILLER     BOSTON    7919.01|fb80.dat 80 800"
  "vb.txt|120|00000001 MILLER     BOSTON    7919.01|vb84.dat 84 1012 /VB"
  "vl.txt|120|00000001 MILLER     BOSTON    7919.01|vl84.dat 84 /VL"
  "rdw.txt|119|00000001 shipped K2 stock Total shipped paid ACCOUNT 004|rdw.dat /RDW"
  "rdwvb.txt|118|00000001 shipped K2 stock Total shipped paid ACCOUNT 004|rdwvb.dat /RDW /VB"
  "vbs.txt|118|00000001 shipped K2 stock Total shipped paid ACCOUNT 004|vbs.dat /VBS"
  "ebcdic.txt|120|00000001 Müller     Boston     7919.01 paid 12% (net)|ebcdic80.dat 80 /CP=037"
  "orders.csv|121|ORDER-NO,CUSTOMER,ORDER-DATE,AMOUNT,QTY,DISCOUNT,SKU_1,SKU_2,SKU_3|orders.dat /COPYBOOK=$samples/orders.cpy"
  "orders.json|120|{\"ORDER-NO\":1,\"CUSTOMER\":\"Peña & Hijos\",\"ORDER-DATE\":20240612,\"AMOUNT\":482.71,\"QTY\":38,\"DISCOUNT\":0.07,\"ITEMS\":[{\"SKU\":\"BH-013\"},{\"SKU\":\"CK-114\"},{\"SKU\":\"\"}]}|orders.dat /COPYBOOK=$samples/orders.cpy /JSON"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r output lines first command <<< "$entry"
  read -r -a words <<< "$command"
  sample=${words[0]}
  "$program" "$samples/$sample" "$output" "${words[@]:1}" </dev/null >screen.txt 2>&1
  code=$?
  [ "$code" -eq 0 ] || { fail "$command: exit code $code"; cat screen.txt; continue; }
  [ "$(wc -l < "$output")" -eq "$lines" ] || fail "$command: $(wc -l < "$output") lines, not $lines"
  [ "$(head -n 1 "$output" | tr -d '\r')" = "$first" ] ||
    fail "$command: the first line is $(head -n 1 "$output")"
  grep -q "^Records processed:" screen.txt || fail "$command: no closing report"
done

# /QUIET: the same conversion with an empty screen.
"$program" "$samples/fb80.dat" quiet.txt 80 800 /QUIET </dev/null >screen.txt 2>&1
code=$?
[ "$code" -eq 0 ] || fail "/QUIET: exit code $code"
[ -s screen.txt ] && fail "/QUIET: the screen is not empty: $(head -c 200 screen.txt)"
cmp -s quiet.txt fb.txt || fail "/QUIET: the output differs from the one without it"

# /INFO finds the command that converts a sample.
"$program" "$samples/rdwvb.dat" /INFO </dev/null >screen.txt 2>&1 || fail "/INFO: exit code $?"
grep -q "/RDW /VB" screen.txt || fail "/INFO does not suggest /RDW /VB: $(cat screen.txt)"

[[ $("$program" --version) == "debloker "* ]] || fail "--version does not name the program"

[ "$status" -eq 0 ] && echo "every sample converts as expected"
exit "$status"
