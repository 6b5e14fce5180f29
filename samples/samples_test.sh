#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# make-samples.sh with its defaults writes the samples kept in samples/ byte for byte: once with
# the generator given (-g, the one the build made) and once as a user runs it, compiling the
# generator itself. Every committed sample is written, and nothing else.
# Usage: samples_test.sh PATH-TO-MAKE_SAMPLE
set -euo pipefail
samples=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
make_sample=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() {
  local label=$1 dir=$2
  local written committed
  written=$(cd "$dir" && ls)
  committed=$(cd "$samples" && ls -- *.dat)
  if [ "$written" != "$committed" ]; then
    echo "FAIL ($label): wrote [$written], samples/ holds [$committed]"
    exit 1
  fi
  for name in $committed; do
    if ! cmp -s "$dir/$name" "$samples/$name"; then
      echo "FAIL ($label): $name differs from samples/$name"
      exit 1
    fi
  done
}

mkdir "$work/given"
bash "$samples/make-samples.sh" -g "$make_sample" -d "$work/given"
check "with -g" "$work/given"

mkdir "$work/compiled"
bash "$samples/make-samples.sh" -d "$work/compiled"
check "compiling the generator" "$work/compiled"

echo "make-samples.sh writes the committed samples"
