#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the fuzz configuration (build-fuzz, clang with libFuzzer and the sanitizers) and runs
# every fuzz target for a bounded time, starting from its seed corpus in fuzz/corpus/<target>/.
# Fails when any target finds a crash, a sanitizer report, a hang or runs out of memory; prints the
# executions of each target from libFuzzer's final statistics.
#
#   fuzz/run.sh [seconds per target]     (default 10, or FUZZ_SECONDS)
#
# What a run finds stays in build-fuzz/fuzz-out/: <target>.log, the inputs it added to the corpus
# in corpus/<target>/ (the seeds in the repository are only read) and any crashing input as
# artifacts/<target>-crash-..., to be minimised and kept as a seed once the fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

seconds="${1:-${FUZZ_SECONDS:-10}}"
targets=(fuzz_number_value fuzz_split_words fuzz_formatted_line fuzz_conversion fuzz_settings
         fuzz_descriptor_cutter fuzz_copybook fuzz_fields fuzz_threads)
build="$root/build-fuzz"
out="$build/fuzz-out"

CC=clang CXX=clang++ cmake -S . -B "$build" -DDEBLOKER_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

mkdir -p "$out/artifacts"
# The targets run side by side, so the whole run takes about `seconds` where there is a core for
# each; none outlives this script.
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
declare -A pids
for target in "${targets[@]}"; do
  mkdir -p "$out/corpus/$target"
  # -timeout catches a hang of a single input; -error_exitcode and -timeout_exitcode keep every
  # kind of finding a failure of this script.
  "$build/fuzz/$target" \
    -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -error_exitcode=77 -timeout_exitcode=70 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$target-" \
    "$out/corpus/$target" "$root/fuzz/corpus/$target" >"$out/$target.log" 2>&1 </dev/null &
  pids[$target]=$!
done

failed=()
printf '%-22s %12s  %s\n' target executions result
for target in "${targets[@]}"; do
  log="$out/$target.log"
  status=0
  wait "${pids[$target]}" || status=$?
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  result=ok
  if [ "$status" -ne 0 ] || grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|invariant broken' "$log"; then
    result="FAILED (exit $status, see $log)"
    failed+=("$target")
  fi
  printf '%-22s %12s  %s\n' "$target" "${executions:-?}" "$result"
done

if [ ${#failed[@]} -gt 0 ]; then
  for target in "${failed[@]}"; do
    echo "---- $target" >&2
    grep -E -A 30 'ERROR:|runtime error:|invariant broken|SUMMARY:' "$out/$target.log" | head -n 60 >&2
  done
  exit 1
fi
