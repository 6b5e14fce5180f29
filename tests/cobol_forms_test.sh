#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# GnuCOBOL's own variable-length files in each of the four record prefixes its runtime can write
# (COB_VARSEQ_FORMAT 0 to 3), each converted with the /RDW= form for it, must give the lines of
# GnuCOBOL's line sequential copy of the same records, and /INFO must suggest that form; and a
# fixed-length file with a binary counter that holds 0x1A converts whole with /BINARY, where
# without it the input ends there.
# Usage: cobol_forms_test.sh PATH-TO-DEBLOKER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/cobol/cobol_lib.sh" "$1"
cobc -x -o varrecs "$cobol_dir/varrecs.cob"
cobc -x -o fixbin "$cobol_dir/fixbin.cob"

failed=0
# The runtime's format numbers and the switch that reads each.
for pair in "0 /RDW=DATA" "1 /RDW=BE4" "2 /RDW=LE4" "3 /RDW=BE2"; do
  set -- $pair
  format=$1
  switch=$2
  rm -f GNUVAR.DAT LINES.TXT VAR.TXT
  COB_VARSEQ_FORMAT=$format ./varrecs
  if ! "$bin" GNUVAR.DAT VAR.TXT "$switch" </dev/null >screen.txt 2>&1 || [ ! -e VAR.TXT ]; then
    echo "format $format, $switch: debloker wrote no VAR.TXT; its screen:"
    cat screen.txt
    failed=1
    continue
  fi
  if ! tr -d '\r' <VAR.TXT | cmp -s LINES.TXT -; then
    echo "format $format, $switch: the lines differ (< GnuCOBOL's, > debloker's without CR):"
    tr -d '\r' <VAR.TXT | diff LINES.TXT - | head -20 || true
    failed=1
  fi
  # /INFO finds the form by itself, and the command it prints converts the file the same.
  rm -f GNUVAR.DAT.txt
  command=$("$bin" GNUVAR.DAT /INFO </dev/null | tail -n 1 | tr -d '\r')
  if [ "$command" != "debloker GNUVAR.DAT GNUVAR.DAT.txt $switch" ]; then
    echo "format $format: /INFO suggests \"$command\", not $switch"
    failed=1
  elif ! (PATH="$(dirname "$bin"):$PATH" sh -c "$command" </dev/null >screen.txt 2>&1) ||
      ! cmp -s VAR.TXT GNUVAR.DAT.txt; then
    echo "format $format: the suggested command does not give the lines of $switch"
    failed=1
  fi
done

# FIXBIN.DAT: 40 records of 20 bytes; record 26 holds 0x1A in its counter (and record 10 an LF,
# so the lines are compared as bytes).
./fixbin
# The first $1 records of FIXBIN.DAT as lines, in hexadecimal.
lines_of() {
  perl -e '
    binmode STDIN; binmode STDOUT; local $/; my $d = <STDIN>;
    for (my $n = 0; $n < $ARGV[0]; ++$n) {
      (my $r = substr($d, 20 * $n, 20)) =~ s/ +$//; print $r, "\r\n";
    }' "$1" <FIXBIN.DAT | od -An -tx1 | tr -d ' \n'
}
"$bin" FIXBIN.DAT FIX.TXT 20 /BINARY </dev/null >screen.txt 2>&1 || true
if [ "$(od -An -tx1 <FIX.TXT | tr -d ' \n')" != "$(lines_of 40)" ]; then
  echo "/BINARY: FIX.TXT is not the 40 records as lines; the screen:"
  cat screen.txt
  failed=1
fi
grep -q "End-of-file mark:      none, 0x1A is data" screen.txt || { echo "no /BINARY line"; failed=1; }
command=$("$bin" FIXBIN.DAT /INFO </dev/null | tail -n 1 | tr -d '\r')
if [ "$command" != "debloker FIXBIN.DAT FIXBIN.DAT.txt 20 /BINARY" ]; then
  echo "FIXBIN.DAT: /INFO suggests \"$command\", not 20 /BINARY"
  failed=1
fi
# Without /BINARY the byte ends the input, as it always has.
rm -f FIX.TXT
if "$bin" FIXBIN.DAT FIX.TXT 20 </dev/null >screen.txt 2>&1; then
  echo "without /BINARY the run should stop at the 0x1A"
  failed=1
fi
if [ "$(od -An -tx1 <FIX.TXT | tr -d ' \n')" != "$(lines_of 25)" ]; then
  echo "without /BINARY the 25 records before the 0x1A should be lines"
  failed=1
fi
[ $failed = 0 ] && echo "cobol record forms passed"
exit $failed
