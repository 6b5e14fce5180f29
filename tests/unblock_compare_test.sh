#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The converted lines of fixed-length data are what `dd conv=unblock` makes of the same records,
# with CR LF in place of LF: an independent check of the cutting and trimming.
# Usage: unblock_compare_test.sh PATH-TO-DEBLOKER PATH-TO-MAKE_SAMPLE
set -euo pipefail
bin=$(realpath "$1")
make_sample=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for lrecl in 80 133; do
  "$make_sample" fb "$lrecl" $((lrecl * 10)) 25000 in.dat
  "$bin" in.dat out.txt "$lrecl" $((lrecl * 10)) /OVERWRITE </dev/null >/dev/null
  dd if=in.dat of=dd.txt conv=unblock cbs="$lrecl" status=none
  if ! tr -d '\r' <out.txt | cmp -s - dd.txt; then
    echo "FAIL: LRECL $lrecl differs from dd conv=unblock"
    exit 1
  fi
  # Every line ends in CR LF: as many CRs as LFs.
  [ "$(tr -cd '\r' <out.txt | wc -c)" = "$(tr -cd '\n' <out.txt | wc -c)" ] ||
    { echo "FAIL: LRECL $lrecl: not every line ends in CR LF"; exit 1; }
done
echo "same as dd conv=unblock"
