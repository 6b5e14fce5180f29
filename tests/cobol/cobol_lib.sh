# SPDX-License-Identifier: Apache-2.0
# Shared set-up of the GnuCOBOL cross-checks, sourced by tests/cobol_*_test.sh with the program
# to test as its first argument: sets `bin` (that program, absolute) and `cobol_dir` (this folder),
# skips the test where cobc is not installed, and enters a temporary directory that is removed at
# the exit, with the runtime's settings for the layout of files at their defaults, whatever the
# environment says.
bin=$(realpath "$1")
cobol_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if ! command -v cobc >/dev/null 2>&1; then
  echo "SKIP: cobc is not installed"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset COB_VARSEQ_FORMAT COB_LS_FIXED COB_LS_NULLS COB_LS_USES_CR COB_FILE_PATH COB_RUNTIME_CONFIG
