#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# SYNCHRONIZED items at offsets off their boundaries: tests/cobol/sync.cob writes records laid out
# by tests/cobol/sync.cpy (halfword, fullword and doubleword binary, COMP-5, INDEX, a SYNC item
# that begins a group, a table) with '*' in every slack byte, and the same values as CSV rows;
# the records converted by the same copybook must give those rows. GnuCOBOL lays binary items
# out in the mainframe's sizes with -fbinary-size=2-4-8, and its record length (LENGTH OF) must
# be the one /INFO reports, slack bytes and all.
# Usage: cobol_sync_test.sh PATH-TO-DEBLOKER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/cobol/cobol_lib.sh" "$1"
cp "$cobol_dir/sync.cob" "$cobol_dir/sync.cpy" .

# GnuCOBOL warns that SYNCHRONIZED RIGHT aligns as LEFT does, which is what the mainframe does too.
cobc -x -fbinary-size=2-4-8 -o sync sync.cob 2>/dev/null
./sync >length.txt
if [ ! -s SYNC.DAT ] || [ ! -s SYNC.CSV ]; then
  echo "sync wrote no records"
  exit 1
fi
length=$(awk '/^LENGTH/ {print $2 + 0}' length.txt)

"$bin" SYNC.DAT /INFO /COPYBOOK=sync.cpy /CP=ISO-8859-1 </dev/null >info.txt 2>&1 || true
if ! grep -q "Copybook layout: *SYNC-REC, $length bytes" info.txt; then
  echo "GnuCOBOL's record is $length bytes; debloker's report:"
  cat info.txt
  exit 1
fi
if [ "$(grep -c '(slack bytes)' info.txt)" -ne 7 ]; then
  echo "the report shows no 7 runs of slack bytes:"
  cat info.txt
  exit 1
fi

# GnuCOBOL writes ASCII and INDEX and COMP-5 items in the machine's order: an ASCII code page
# says so.
if ! "$bin" SYNC.DAT OUT.CSV /COPYBOOK=sync.cpy /CP=ISO-8859-1 /LF /OVERWRITE \
     </dev/null >screen.txt 2>&1 || [ ! -e OUT.CSV ]; then
  echo "debloker wrote no OUT.CSV; its screen:"
  cat screen.txt
  exit 1
fi
if ! grep -q "Invalid values: *0" screen.txt; then
  echo "debloker found invalid values; its screen:"
  cat screen.txt
  exit 1
fi
if ! cmp -s SYNC.CSV OUT.CSV; then
  echo "the rows differ (< GnuCOBOL's, > debloker's):"
  diff SYNC.CSV OUT.CSV | head -40 || true
  exit 1
fi
echo "cobol sync cross-check passed"
