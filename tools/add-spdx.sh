#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Puts the licence's SPDX line at the top of every source file of the tree that lacks it, in the
# comment form of the file's language; with --check, changes nothing and lists the files that lack
# it instead (exit code 1 when there is any). Running it twice changes nothing the second time.
#
#   tools/add-spdx.sh [--check] [SOURCE_DIR]
#
# The files are those git tracks, or every file under SOURCE_DIR when it is no git work tree.
# Sources are C++ (.cpp, .h, .h.in), shell and Python (by extension or a #! line), CMake
# (CMakeLists.txt, .cmake), COBOL (.cob, .cpy, fixed or free format), the manual page (.1), the
# bash completion and debian/rules; data files, samples and documents have no line.
set -euo pipefail

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
root=${1:-$(dirname "$0")/..}
cd "$root"

readonly tag="SPDX-License-Identifier: Apache-2.0"

list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard
  else
    find . -type f ! -path './.git/*' ! -path './build*' ! -path './obj-*' ! -path './debian/debloker/*' ! -path './debian/.debhelper/*' | sed 's|^\./||'
  fi
}

# The comment style of a file: cpp, hash, cobol-fixed, cobol-free, roff; empty for no source.
style_of() {
  local file=$1
  case "$file" in
    fuzz/corpus/*|samples/*.dat|platform/testdata/*.txt|debian/changelog|debian/copyright) return ;;
    *.cpp|*.h|*.h.in) echo cpp; return ;;
    *.sh|*.py|*.cmake|*/CMakeLists.txt|CMakeLists.txt|completion/debloker) echo hash; return ;;
    *.1) echo roff; return ;;
    *.cob|*.cpy|*.CPY)
      if head -n 1 "$file" | grep -qi '^ *>>SOURCE FORMAT IS FREE'; then echo cobol-free
      else echo cobol-fixed; fi
      return ;;
  esac
  # Scripts without an extension (.ci/run, debian/rules, debian/tests/*) by their #! line.
  if [ -f "$file" ] && head -c 2 "$file" | grep -q '^#!'; then echo hash; fi
}

# Whether the line stands where it must: among the first three lines, past a #! or a directive.
has_tag() { head -n 3 "$1" | grep -qF "$tag"; }

add_tag() {
  local file=$1 style=$2 tmp
  tmp=$(mktemp)
  case "$style" in
    cpp) { echo "// $tag"; cat "$file"; } >"$tmp" ;;
    roff) { echo ".\\\" $tag"; cat "$file"; } >"$tmp" ;;
    cobol-fixed) { echo "      * $tag"; cat "$file"; } >"$tmp" ;;
    # A free-format file keeps its directive first; *> is the free form's comment.
    cobol-free) { head -n 1 "$file"; echo "*> $tag"; tail -n +2 "$file"; } >"$tmp" ;;
    hash)
      if head -c 2 "$file" | grep -q '^#!'; then
        { head -n 1 "$file"; echo "# $tag"; tail -n +2 "$file"; } >"$tmp"
      else
        { echo "# $tag"; cat "$file"; } >"$tmp"
      fi ;;
  esac
  # cat into the file keeps its mode (a script stays executable).
  cat "$tmp" >"$file"
  rm -f "$tmp"
}

missing=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  style=$(style_of "$file")
  [ -n "$style" ] || continue
  has_tag "$file" && continue
  if [ "$check" -eq 1 ]; then
    echo "no SPDX line: $file"
    missing=$((missing + 1))
  else
    add_tag "$file" "$style"
    echo "added: $file"
  fi
done < <(list_files)

if [ "$check" -eq 1 ]; then
  if [ "$missing" -gt 0 ]; then
    echo "$missing source file(s) lack '$tag'; tools/add-spdx.sh adds it"
    exit 1
  fi
  echo "every source file has its SPDX line"
fi
