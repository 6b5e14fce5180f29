#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A copybook whose parts are members: tests/cobol/members.cpy copies custkey from the folder
# tests/cobol/copylib with REPLACING ==:P:==, custkey copies AMOUNTS (found as AMOUNTS.CPY), and a
# REPLACE statement gives a picture. GnuCOBOL compiles tests/cobol/members.cob with the same
# copybook (cobc -I finds the members), writes records by it and DISPLAYs their values as CSV;
# the records converted by /COPYBOOK= with /COPYLIB= must give the same rows.
# Usage: cobol_members_test.sh PATH-TO-DEBLOKER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/cobol/cobol_lib.sh" "$1"
cp -r "$cobol_dir/members.cob" "$cobol_dir/members.cpy" "$cobol_dir/copylib" .

cobc -x -I copylib -o members members.cob
./members >EXPECTED.CSV
if [ ! -s ORDERS.DAT ] || [ ! -s EXPECTED.CSV ]; then
  echo "members wrote no records"
  exit 1
fi
# GnuCOBOL writes ASCII; its COMP is big-endian.
if ! "$bin" ORDERS.DAT OUT.CSV /COPYBOOK=members.cpy /COPYLIB=copylib /CP=ISO-8859-1 /LF \
     /OVERWRITE </dev/null >screen.txt 2>&1 || [ ! -e OUT.CSV ]; then
  echo "debloker wrote no OUT.CSV; its screen:"
  cat screen.txt
  exit 1
fi
if ! cmp -s EXPECTED.CSV OUT.CSV; then
  echo "the rows differ (< GnuCOBOL's, > debloker's):"
  diff EXPECTED.CSV OUT.CSV | head -40 || true
  exit 1
fi

# Without /COPYLIB= the member is not found, and the refusal names every place it looked.
"$bin" ORDERS.DAT OUT2.CSV /COPYBOOK=members.cpy /CP=ISO-8859-1 </dev/null >screen.txt 2>&1 || true
expected="Copybook line 5: COPY custkey: no file custkey, custkey.cpy, custkey.CPY, custkey.cbl,"
expected+=" custkey.cob, custkey.copy, CUSTKEY, CUSTKEY.cpy, CUSTKEY.CPY, CUSTKEY.cbl,"
expected+=" CUSTKEY.cob, CUSTKEY.copy in ."
if ! tr -d "\r" <screen.txt | grep -qxF "$expected"; then
  echo "the refusal is not the expected one; the screen:"
  cat screen.txt
  exit 1
fi
echo "cobol members cross-check passed"
