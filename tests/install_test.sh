#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the build into a fresh prefix and checks what a user gets there: the program, its
# manual page, and a help text whose credit line names the version; the Dask driver under share.
#
#   install_test.sh CMAKE BUILD_DIR VERSION
set -uo pipefail

cmake=$1
build=$2
version=$3

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
  cat "$prefix/install.log"
  fail "cmake --install failed"
fi

program=$prefix/bin/debloker
page=$prefix/share/man/man1/debloker.1
[ -x "$program" ] || fail "bin/debloker is not installed"
[ -f "$page" ] || fail "share/man/man1/debloker.1 is not installed"

if [ -x "$program" ]; then
  # With both streams redirected the help text comes out as CR LF lines after the banner.
  help=$("$program" /? </dev/null 2>&1 | tr -d '\r')
  code=${PIPESTATUS[0]}
  [ "$code" -eq 0 ] || fail "the help text ends with exit code $code"
  credit=$(printf '%s\n' "$help" | sed -n 3p)
  [[ $credit == *"Command syntax:" ]] || fail "the credit line does not end the way it must: $credit"
  [[ $credit == *" $version:"* ]] || fail "the credit line does not name version $version: $credit"
  [ "$(printf '%s\n' "$help" | sed -n 4p)" = "  DEBLOKER infile outfile lrecl [ blksize ]" ] ||
    fail "the syntax line does not follow the credit line"
fi

if [ -f "$page" ]; then
  grep -q "^\.TH DEBLOKER 1 .*\"debloker $version\"" "$page" ||
    fail "the installed page does not name version $version"
fi

# The Dask driver and its README; its help needs no Dask, only a Python.
driver=$prefix/share/debloker/dask
[ -f "$driver/debloker_dask.py" ] || fail "share/debloker/dask/debloker_dask.py is not installed"
[ -f "$driver/README.md" ] || fail "share/debloker/dask/README.md is not installed"
if [ -f "$driver/debloker_dask.py" ] && command -v python3 >/dev/null 2>&1; then
  usage=$(PYTHONPATH=$driver python3 -m debloker_dask --help 2>&1)
  [[ $usage == *"--scheduler ADDRESS"*"--join"* ]] ||
    fail "python3 -m debloker_dask --help from the installed folder does not show the usage: $usage"
fi

[ "$status" -eq 0 ] && echo "installed program and page found, version $version"
exit "$status"
