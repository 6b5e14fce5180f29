#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Writes the reference tables that platform/code_page_test.cpp checks the code-page table against,
# one file per code page, from converters that share no code with the program's own: Python 3's
# codecs for the pages it has, the iconv command for IBM1047, which Python lacks.
#
#   platform/testdata/make-references.sh [DIR]
#
# DIR defaults to the directory of this script. Each file has a comment line, then one line for
# each of the 256 bytes: the byte, its code point and its UTF-8 form, all in hexadecimal:
#
#   4A U+00A2 C2A2
#
# A byte the converter rejects gets "-" for both. The files are kept in the repository, so the
# tests need neither Python nor the iconv command.
set -euo pipefail
dir=${1:-$(dirname "$0")}

for codec in cp037 cp500 cp273 cp1140; do
  python3 - "$codec" > "$dir/$codec-python.txt" <<'PYTHON'
import sys

codec = sys.argv[1]
print(f"# {codec} from Python's codecs: byte, code point, UTF-8")
for byte in range(256):
    try:
        text = bytes([byte]).decode(codec)
    except UnicodeDecodeError:
        print(f"{byte:02X} - -")
        continue
    points = "+".join(f"U+{ord(c):04X}" for c in text)
    print(f"{byte:02X} {points} {text.encode('utf-8').hex().upper()}")
PYTHON
done

# One iconv run per byte, so that a rejected byte cannot shift the rest of the table.
{
  echo "# IBM1047 from the iconv command: byte, code point, UTF-8"
  for byte in $(seq 0 255); do
    hex=$(printf '%02X' "$byte")
    if utf32=$(printf "\\x$hex" | iconv -f IBM1047 -t UTF-32BE | od -An -v -tx1 | tr -d ' \n') &&
       [ ${#utf32} -eq 8 ]; then
      utf8=$(printf "\\x$hex" | iconv -f IBM1047 -t UTF-8 | od -An -v -tx1 | tr -d ' \n' | tr a-f A-F)
      printf '%s U+%04X %s\n' "$hex" "$((16#$utf32))" "$utf8"
    else
      echo "$hex - -"
    fi
  done
} > "$dir/IBM1047-iconv.txt"
