#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A copybook as the cards of other sources have it is read as GnuCOBOL reads it: tests/cobol/
# cards.cpy has comment lines past column 80, text, digits and stars in the sequence area, an
# identification area and a RENAMES entry; GnuCOBOL compiles tests/cobol/cards.cob with it, which
# writes records and their values as CSV rows. The copybook given to the program has besides an
# embedded SQL declaration before the record, its 01 in column 7 and a DOS end-of-file byte, as a
# precompiler's input and files from DOS have them; the records converted by it must give the rows.
# Usage: cobol_cards_test.sh PATH-TO-DEBLOKER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/cobol/cobol_lib.sh" "$1"
cp "$cobol_dir/cards.cob" "$cobol_dir/cards.cpy" .

cobc -x -o cards cards.cob
./cards
if [ ! -s CARDS.DAT ] || [ ! -s CARDS.CSV ]; then
  echo "cards wrote no records"
  exit 1
fi

{
  printf '      * The table, for the precompiler.\n'
  printf '           EXEC SQL DECLARE CARDS TABLE\n'
  printf '           ( CARD_ID    DECIMAL(5, 0) NOT NULL,\n'
  printf "             CARD_NAME  CHAR(12) DEFAULT 'N. A.'\n"
  printf '           ) END-EXEC.\n'
  sed 's/^       01  CARD-REC\./      01  CARD-REC./' cards.cpy
  printf '\032'
} > untidy.cpy
if ! grep -q '^      01  CARD-REC' untidy.cpy; then
  echo "the 01 was not moved to column 7"
  exit 1
fi

if ! "$bin" CARDS.DAT OUT.CSV /COPYBOOK=untidy.cpy /CP=ISO-8859-1 /LF /OVERWRITE \
     </dev/null >screen.txt 2>&1 || [ ! -e OUT.CSV ]; then
  echo "debloker wrote no OUT.CSV; its screen:"
  cat screen.txt
  exit 1
fi
if ! cmp -s CARDS.CSV OUT.CSV; then
  echo "the rows differ (< GnuCOBOL's, > debloker's):"
  diff CARDS.CSV OUT.CSV | head -40 || true
  exit 1
fi

# The RENAMES name is no column, but /INFO lists it with the bytes it covers.
"$bin" CARDS.DAT /INFO /COPYBOOK=untidy.cpy /CP=ISO-8859-1 </dev/null >info.txt 2>&1 || true
if ! tr -d '\r' <info.txt | grep -q '^   66 CARD-KEY  *0  *17  RENAMES  CARD-ID THRU CARD-NAME$'; then
  echo "/INFO does not list CARD-KEY:"
  cat info.txt
  exit 1
fi
echo "cobol cards cross-check passed"
