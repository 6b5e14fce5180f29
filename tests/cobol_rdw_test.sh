#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The lines /RDW makes of variable-length records are the lines GnuCOBOL writes of the same
# records: an independent check of the cutting by RDWs and the trimming. tests/cobol/varrecs.cob
# writes one sequence of records of varying length to a record sequential file of variable
# records and to a line sequential file; the first, its record prefixes turned into RDWs, must
# convert to the second, CR LF in place of LF.
# Usage: cobol_rdw_test.sh PATH-TO-DEBLOKER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/cobol/cobol_lib.sh" "$1"
cobc -x -o varrecs "$cobol_dir/varrecs.cob"
./varrecs
if [ ! -s GNUVAR.DAT ] || [ ! -s LINES.TXT ]; then
  echo "varrecs wrote no records"
  exit 1
fi

# GnuCOBOL leads each variable record by 4 bytes: the data's length, big-endian, not counting
# the prefix, then two zero bytes. A mainframe RDW is the same but counts itself.
perl -e '
  binmode STDIN; binmode STDOUT; local $/; my $d = <STDIN>; my $at = 0;
  while ($at < length $d) {
    die "a prefix cut short at byte $at\n" if length($d) - $at < 4;
    my ($length, $zero) = unpack "n n", substr($d, $at, 4);
    die "bytes 2-3 of the prefix at byte $at are not zero\n" if $zero;
    die "the record at byte $at runs past the end\n" if $at + 4 + $length > length $d;
    print pack("n n", $length + 4, 0), substr($d, $at + 4, $length);
    $at += 4 + $length;
  }' <GNUVAR.DAT >VAR.DAT || { echo "GNUVAR.DAT is not in the expected layout"; exit 1; }

# A rejected command line is answered with the help screen and exit code 2, and no output file.
if ! "$bin" VAR.DAT VAR.TXT /RDW /OVERWRITE </dev/null >screen.txt 2>&1 || [ ! -e VAR.TXT ]; then
  echo "debloker wrote no VAR.TXT; its screen:"
  cat screen.txt
  exit 1
fi
tr -d '\r' <VAR.TXT >VAR.LF
if ! cmp -s LINES.TXT VAR.LF; then
  echo "the lines differ (< GnuCOBOL's line sequential file, > debloker's without CR):"
  diff LINES.TXT VAR.LF | head -40 || true
  exit 1
fi
echo "cobol cross-check passed"
