#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times debloker against `cat` of the same file, the way a user meets it: each output removed
# before its run, standard output to a file, the input in the page cache, both writing to the same
# file system, interleaved in pairs; reports the median time of each and the median ratio of the
# pairs, and debloker's peak resident memory.
#
#   bash bench/pairs.sh [BUILD-DIR] [PAIRS] [CASE ...]
#
# PAIRS defaults to 7. The cases (default: all) are:
#   fb80      500 MB of 80-byte FB records, BLKSIZE left out (one record a block)
#   fb27920   the same file with BLKSIZE 27,920
#   vb        500 MB of VB data, LRECL 84, BLKSIZE 27,976
#   rdw, rdwvb  500 MB of RDW records of 20 to 2,000 bytes, alone and in blocks of up to 27,998
#   cp037     500 MB of EBCDIC FB text (accented letters in most records), /CP=037
#   cp037plain  the fb80 file in EBCDIC (letters, digits, blanks), /CP=037
#   fb80lf, fb80keep  the fb80 file with /LF, with /KEEP
# Inputs are generated once into a directory under $TMPDIR (default /tmp) and removed at the end.
set -euo pipefail
build=$(realpath "${1:-build}")
pairs=${2:-7}
shift 2 2>/dev/null || shift $#
bin="$build/run/debloker"
gen="$build/samples/make_sample"
[ -x "$bin" ] && [ -x "$gen" ] || { echo "build first: cmake --build $build" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package 'time')" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/debloker-pairs-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "machine: $(uname -m), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "file system: $(df -T . | awk 'NR==2 {print $2}'), $pairs pairs a case"

# case name -> input file, generator arguments, debloker arguments after "IN OUT"
declare -A input gen_args deb_args
add_case() { input[$1]=$2; gen_args[$1]=$3; deb_args[$1]=$4; }
add_case fb80    fb.dat "fb 80 800 6250000"        "80 /OVERWRITE"
add_case fb27920 fb.dat "fb 80 800 6250000"        "80 27920 /OVERWRITE"
add_case vb      vb.dat "vb 84 27976 5951376"      "84 27976 /VB /OVERWRITE"
order=(fb80 fb27920 vb)
# Cases of later layouts, present when the generator knows them.
usage=$("$gen" 2>&1 || true)
if grep -q rdw <<<"$usage"; then
  add_case rdw    rdw.dat   "rdw 20 2000 500000000"      "/RDW /OVERWRITE"
  add_case rdwvb  rdwvb.dat "rdwvb 20 2000 500000000"    "/RDW /VB /OVERWRITE"
  order+=(rdw rdwvb)
fi
if grep -q ebcdic <<<"$usage"; then
  add_case cp037  eb.dat "ebcdic 80 800 6250000"  "80 /CP=037 /OVERWRITE"
  # The FB file's letters, digits and blanks in EBCDIC, made with the iconv command.
  add_case cp037plain ebplain.dat "iconv" "80 /CP=037 /OVERWRITE"
  add_case fb80lf fb.dat "fb 80 800 6250000"      "80 /LF /OVERWRITE"
  add_case fb80keep fb.dat "fb 80 800 6250000"    "80 /KEEP /OVERWRITE"
  order+=(cp037 cp037plain fb80lf fb80keep)
fi
[ $# -gt 0 ] && order=("$@")

# Runs a command with its output file removed first; prints its wall-clock seconds.
timed() {
  local out=$1
  shift
  rm -f "$out"
  sync
  local start=$EPOCHREALTIME
  "$@" </dev/null >/dev/null 2>&1 || true
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '%-10s %8s %8s %7s %9s\n' case cat debloker ratio peak-KiB
for name in "${order[@]}"; do
  file=${input[$name]}
  # shellcheck disable=SC2086
  if [ "${gen_args[$name]}" = iconv ]; then
    [ -e fb.dat ] || "$gen" fb 80 800 6250000 fb.dat
    [ -e "$file" ] || iconv -f ISO-8859-1 -t IBM037 fb.dat >"$file"
  else
    [ -e "$file" ] || "$gen" ${gen_args[$name]} "$file"
  fi
  cat "$file" >/dev/null
  : >cat.t; : >deb.t; : >ratio.t
  for ((i = 1; i <= pairs; i++)); do
    c=$(timed out.cat sh -c "cat '$file' > out.cat")
    # shellcheck disable=SC2086
    d=$(timed out.txt sh -c "'$bin' '$file' out.txt ${deb_args[$name]} > screen.txt")
    echo "$c" >>cat.t; echo "$d" >>deb.t
    awk -v a="$d" -v b="$c" 'BEGIN { printf "%.3f\n", a / b }' >>ratio.t
  done
  # The program alone, not the shell around it, for the memory figure.
  rm -f out.txt
  # shellcheck disable=SC2086
  /usr/bin/time -f "%M" -o .rss "$bin" "$file" out.txt ${deb_args[$name]} </dev/null >/dev/null 2>&1 || true
  rm -f out.cat out.txt
  printf '%-10s %8s %8s %7s %9s\n' "$name" "$(median <cat.t)" "$(median <deb.t)" \
    "$(median <ratio.t)" "$(cat .rss)"
done
