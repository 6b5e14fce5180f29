#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times debloker against cat and dd on large generated inputs, and reports its peak memory.
#
#   bash bench/run.sh [BUILD-DIR] [ROUNDS]
#
# Generates, in a temporary directory on the file system of $TMPDIR (default /tmp):
#   fb.dat  about 500 MB of 80-byte records with varied trailing blanks (FB, BLKSIZE 800)
#   vb.dat  about 500 MB of VB data, LRECL 84, BLKSIZE 27,976 (333 records a block, with block and
#           record descriptor words)
# and times, interleaved and repeated ROUNDS times (default 5), with standard input from
# /dev/null and standard output to a file:
#   debloker on fb.dat and vb.dat (/OVERWRITE), dd conv=unblock cbs=80 on fb.dat, cat of each file.
# Prints medians, the ratios debloker/cat and debloker/dd and debloker's peak resident memory; then
# runs debloker on 50 MB and 2 GB inputs to show that time grows linearly and memory not at all;
# then, when tmux is at hand, compares a run with standard output on a terminal with one redirected.
set -euo pipefail
build=$(realpath "${1:-build}")
rounds=${2:-5}
bin="$build/run/debloker"
gen="$build/samples/make_sample"
[ -x "$bin" ] && [ -x "$gen" ] || { echo "build first: cmake --build $build" >&2; exit 1; }
if [ ! -x /usr/bin/time ]; then
  echo "needs /usr/bin/time (Debian package 'time')" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/debloker-bench-XXXXXX")
trap 'rm -rf "$work"; tmux -L debloker-bench kill-server 2>/dev/null || true' EXIT
cd "$work"

echo "machine: $(uname -m), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "file system of $work: $(df -T . | awk 'NR==2 {print $2}')"

fb_records=6250000     # 500,000,000 bytes
vb_blocks=17872        # x 27,976 = 499,987,072 bytes
"$gen" fb 80 800 "$fb_records" fb.dat
"$gen" vb 84 27976 $((vb_blocks * 333)) vb.dat
ls -l fb.dat vb.dat | awk '{print "input: " $NF ", " $5 " bytes"}'

# Runs a command; appends "seconds peak-KiB" to the named result file.
measure() {
  local result=$1
  shift
  # Dirty pages of the previous run must not be written back at this run's expense.
  sync
  /usr/bin/time -f "%e %M" -o "$work/.time" "$@" </dev/null >/dev/null 2>&1 || true
  cat "$work/.time" >>"$work/$result"
}
median() { sort -n "$work/$1" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
peak() { sort -n -k2 "$work/$1" | tail -1 | awk '{print $2}'; }

# Warm the page cache so every candidate reads from memory alike.
cat fb.dat vb.dat >/dev/null

for ((i = 1; i <= rounds; i++)); do
  measure cat_fb sh -c 'cat fb.dat > out.cat'
  measure deb_fb sh -c "'$bin' fb.dat out.fb 80 800 /OVERWRITE > screen.txt"
  measure dd_fb sh -c 'dd if=fb.dat of=out.dd conv=unblock cbs=80 status=none'
  measure cat_vb sh -c 'cat vb.dat > out.cat'
  measure deb_vb sh -c "'$bin' vb.dat out.vb 84 27976 /VB /OVERWRITE > screen.txt"
done

# The program itself, not the shell around it, for the memory figure.
/usr/bin/time -f "%M" -o .rss "$bin" fb.dat out.fb 80 800 /OVERWRITE </dev/null >/dev/null
rss_fb=$(cat .rss)

# The output must be what dd makes of the same records, with CR LF in place of LF.
tr -d '\r' <out.fb | cmp -s - out.dd && same=yes || same=NO
rm -f out.cat out.dd

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "medians of $rounds rounds (seconds):"
printf '  %-34s %6s\n' "cat fb.dat" "$(median cat_fb)" \
  "debloker fb.dat 80 800" "$(median deb_fb)" \
  "dd conv=unblock cbs=80 fb.dat" "$(median dd_fb)" \
  "cat vb.dat" "$(median cat_vb)" \
  "debloker vb.dat 84 27976 /VB" "$(median deb_vb)"
echo "ratios:"
echo "  FB debloker/cat: $(ratio "$(median deb_fb)" "$(median cat_fb)")"
echo "  FB debloker/dd:  $(ratio "$(median deb_fb)" "$(median dd_fb)")"
echo "  VB debloker/cat: $(ratio "$(median deb_vb)" "$(median cat_vb)")"
echo "peak resident memory of debloker: $rss_fb KiB (FB), $(peak deb_vb) KiB (VB, with its shell)"
echo "FB output equal to dd conv=unblock with CR LF: $same"

rm -f out.fb out.vb
echo
echo "scaling (FB, 80-byte records):"
for size in 50 2000; do
  records=$((size * 1000000 / 80))
  "$gen" fb 80 800 "$records" scale.dat
  cat scale.dat >/dev/null
  sync
  /usr/bin/time -f "%e" -o .cat sh -c 'cat scale.dat > scale.cat'
  rm -f scale.cat
  sync
  /usr/bin/time -f "%e %M" -o .scale "$bin" scale.dat scale.txt 80 800 /OVERWRITE </dev/null >/dev/null
  read -r seconds kib <.scale
  printf '  %5d MB: %6s s, %s KiB peak, %s s per GB (cat: %s s)\n' "$size" "$seconds" "$kib" \
    "$(awk -v s="$seconds" -v m="$size" 'BEGIN { printf "%.3f", s * 1000 / m }')" "$(cat .cat)"
  rm -f scale.dat scale.txt
done

if command -v tmux >/dev/null; then
  echo
  echo "progress line on a terminal (tmux 80 x 25) against standard output to a file, FB:"
  for mode in file terminal; do
    : >times.$mode
  done
  for ((i = 1; i <= rounds; i++)); do
    measure times.file sh -c "'$bin' fb.dat out.fb 80 800 /OVERWRITE > screen.txt"
    tmux -L debloker-bench kill-server 2>/dev/null || true
    rm -f done
    sync
    tmux -L debloker-bench -f /dev/null new-session -d -s b -x 80 -y 25 -c "$work" \
      "/usr/bin/time -f '%e %M' -o .tt '$bin' fb.dat out.fb 80 800 /OVERWRITE; touch done"
    while [ ! -e done ]; do sleep 0.05; done
    cat .tt >>times.terminal
  done
  echo "  file:     $(median times.file) s"
  echo "  terminal: $(median times.terminal) s (ratio $(ratio "$(median times.terminal)" "$(median times.file)"))"
fi
