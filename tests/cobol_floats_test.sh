#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# GnuCOBOL's COMP-1 and COMP-2, IEEE single and double in the machine's order, read back exactly
# with an ASCII-based code page; its records of LOW-VALUES and of SPACES are empty values: empty
# cells in CSV, null in JSON, counted as Empty values and not as invalid. /IBM takes the same
# bytes as IBM hexadecimal floating point instead, and the settings say which forms are in force.
# Usage: cobol_floats_test.sh PATH-TO-DEBLOKER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/cobol/cobol_lib.sh" "$1"
cp "$cobol_dir/floats.cob" "$cobol_dir/floats.cpy" .
cobc -x -o floats floats.cob
./floats

failed=0
expect() {  # expect WHAT FILE TEXT
  if [ "$(cat "$2")" != "$3" ]; then
    echo "$1 differs (< expected, > debloker's):"
    diff <(printf '%s\n' "$3") "$2" | head -20 || true
    failed=1
  fi
}
screen_has() {  # screen_has WHAT PATTERN
  if ! grep -q "$2" screen.txt; then
    echo "$1: the screen lacks '$2':"
    cat screen.txt
    failed=1
  fi
}

"$bin" FLOATS.DAT OUT.CSV /COPYBOOK=floats.cpy /CP=ISO-8859-1 /LF /OVERWRITE \
  </dev/null >screen.txt 2>&1
expect "the CSV" OUT.CSV "F-NAME,F-SINGLE,F-DOUBLE
ONE,1,1
FRAC,-2.5,0.0625
BIG,1048576,123456.75
NEG,0.375,-98765.4375
HUGE,1099511627776,1152921504606846976
,,
,,"
screen_has "CSV" "^  Number forms:        native (COMP-5 little-endian, COMP-1 and COMP-2 IEEE)"
screen_has "CSV" "^  Invalid values:                0"
screen_has "CSV" "^  Empty values:                  5"

"$bin" FLOATS.DAT OUT.JSON /COPYBOOK=floats.cpy /CP=ISO-8859-1 /JSON /LF /OVERWRITE \
  </dev/null >screen.txt 2>&1
expect "the JSON Lines" OUT.JSON '{"F-NAME":"ONE","F-SINGLE":1,"F-DOUBLE":1}
{"F-NAME":"FRAC","F-SINGLE":-2.5,"F-DOUBLE":0.0625}
{"F-NAME":"BIG","F-SINGLE":1048576,"F-DOUBLE":123456.75}
{"F-NAME":"NEG","F-SINGLE":0.375,"F-DOUBLE":-98765.4375}
{"F-NAME":"HUGE","F-SINGLE":1099511627776,"F-DOUBLE":1152921504606846976}
{"F-NAME":null,"F-SINGLE":null,"F-DOUBLE":null}
{"F-NAME":"","F-SINGLE":null,"F-DOUBLE":null}'
screen_has "JSON" "^  Empty values:                  5"

# The first record's bytes as IBM hexadecimal: 00 00 80 3F is a fraction of 0x00803F with the
# exponent 0, far below the least IEEE single; the double is 0x3FF0... * 16^(0 - 64).
"$bin" FLOATS.DAT OUT.CSV /COPYBOOK=floats.cpy /CP=ISO-8859-1 /IBM /LF /OVERWRITE \
  </dev/null >screen.txt 2>&1
screen_has "/IBM" "^  Number forms:        IBM (COMP-5 big-endian, COMP-1 and COMP-2 hexadecimal)"
if ! sed -n 2p OUT.CSV | grep -q '^ONE,,'; then
  echo "/IBM: the first row is not ONE with an invalid single:"
  head -3 OUT.CSV
  failed=1
fi

[ "$failed" = 0 ] && echo "cobol floats cross-check passed"
exit "$failed"
