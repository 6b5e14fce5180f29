#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The fields /COPYBOOK= decodes are the values GnuCOBOL itself reads from the same records: an
# independent check of the packed, binary, native binary, zoned and text decoders and of a table
# whose count is in the record. tests/cobol/fields.cob writes records laid out by
# tests/cobol/fields.cpy to a record sequential file, and the same values DISPLAY-edited as CSV
# rows to a line sequential file; the first, converted by the same copybook, must give the second.
# The JSON Lines of the same records must each be one object a JSON parser reads.
# Usage: cobol_fields_test.sh PATH-TO-DEBLOKER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/cobol/cobol_lib.sh" "$1"
cp "$cobol_dir/fields.cob" "$cobol_dir/fields.cpy" .

cobc -x -o fields fields.cob
./fields
if [ ! -s FIELDS.DAT ] || [ ! -s FIELDS.CSV ]; then
  echo "fields wrote no records"
  exit 1
fi

# The table makes the records variable: GnuCOBOL leads each by the data's length in two bytes,
# big-endian, and two zero bytes, which /RDW=DATA reads.
# GnuCOBOL writes ASCII and its native binary (COMP-5) in the machine's order: an ASCII code page
# says both.
if ! "$bin" FIELDS.DAT OUT.CSV /RDW=DATA /COPYBOOK=fields.cpy /CP=ISO-8859-1 /LF /OVERWRITE \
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
if ! cmp -s FIELDS.CSV OUT.CSV; then
  echo "the rows differ (< GnuCOBOL's, > debloker's):"
  diff FIELDS.CSV OUT.CSV | head -40 || true
  exit 1
fi

"$bin" FIELDS.DAT OUT.JSON /RDW=DATA /COPYBOOK=fields.cpy /CP=ISO-8859-1 /JSON /OVERWRITE \
  </dev/null >screen.txt 2>&1
if command -v python3 >/dev/null 2>&1; then
  python3 - <<'PY'
import csv, json
rows = list(csv.DictReader(open("FIELDS.CSV", newline="")))
objects = [json.loads(line) for line in open("OUT.JSON", newline="").read().split("\r\n") if line]
assert len(objects) == len(rows), (len(objects), len(rows))
for row, obj in zip(rows, objects):
    assert obj["ACCT-NAME"] == row["ACCT-NAME"], (obj, row)
    assert str(obj["ACCT-ID"]) == row["ACCT-ID"], (obj, row)
    # Numbers stay exact: the JSON number's text is the CSV cell's.
    assert json.dumps(obj["POINTS"]) == row["POINTS"], (obj, row)
    assert len(obj["ITEMS"]) == int(row["ITEM-COUNT"]), (obj, row)
    for i, item in enumerate(obj["ITEMS"], 1):
        assert item["ITEM-CODE"] == row["ITEM-CODE_%d" % i], (obj, row)
print("json lines parsed: %d objects" % len(objects))
PY
else
  echo "python3 is not installed: the JSON Lines were not parsed"
fi
echo "cobol fields cross-check passed"
