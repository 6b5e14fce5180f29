#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# No file of the source tree holds the markers a merge leaves in a file it could not join: a
# manual page, a script or a README with them still builds and passes every other test.
# Usage: merge_markers_test.sh SOURCE-DIR
set -euo pipefail
found=$(grep -rIlE --exclude-dir='.git' --exclude-dir='build*' --exclude-dir='obj-*' \
  '^(<<<<<<< |>>>>>>> )' "$1" || true)
if [ -n "$found" ]; then
  echo "merge markers left in:"
  echo "$found"
  exit 1
fi
echo "no merge markers"
