#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian source and binary packages from a copy of the source tree, as a user does
# (dpkg-buildpackage -us -uc, without the tests, which the build has run already), and checks what
# a user gets: lintian finds no error and no warning in either package, the binary package has
# its name, version and dependencies, the program, its compressed manual page, the bash
# completion, the copyright file and the changelog in their places; and the autopkgtest's script
# converts the bundled samples with the program as packaged, unpacked into a directory of its own.
#
#   package_test.sh SOURCE_DIR VERSION
#
# Exits 77 (skipped) when dpkg-buildpackage, debhelper or dpkg-deb is not installed.
set -uo pipefail

source_dir=$(realpath "$1")
version=$2

for tool in dpkg-buildpackage dh dpkg-deb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed, so no Debian package can be built or read"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The files git tracks, and new ones not ignored; every file but the build trees elsewhere.
tree=$work/debloker-$version
mkdir "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
     xargs -0 -I{} sh -c '[ -e "{}" ] && printf "%s\0" "{}"' | xargs -0 cp --parents -t "$tree")
else
  (cd "$source_dir" && tar -cf - --exclude='./build*' --exclude='./obj-*' --exclude=./.git . |
     tar -xf - -C "$tree")
fi

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
if ! (cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc \
        >"$work/build.log" 2>&1); then
  tail -n 60 "$work/build.log"
  fail "dpkg-buildpackage failed"
  exit "$status"
fi

arch=$(dpkg --print-architecture)
package=$work/debloker_${version}_${arch}.deb
changes=$work/debloker_${version}_${arch}.changes
for file in "$package" "$changes" "$work/debloker_${version}.dsc" "$work/debloker_${version}.tar.xz"; do
  [ -f "$file" ] || fail "dpkg-buildpackage made no $(basename "$file")"
done
[ -f "$package" ] || exit "$status"

if command -v lintian >/dev/null 2>&1; then
  # The .changes names both packages: the source and the binary one are checked together. The
  # info and pedantic tags it may print are shown; an error or a warning fails.
  lintian --fail-on error,warning "$changes" >"$work/lintian.log" 2>&1
  code=$?
  grep -v '^running with root privileges' "$work/lintian.log"
  [ "$code" -eq 0 ] || fail "lintian finds errors or warnings (exit code $code)"
fi

[ "$(dpkg-deb -f "$package" Package)" = debloker ] || fail "the package is not called debloker"
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "the package is not version $version"
depends=$(dpkg-deb -f "$package" Depends)
for library in libc6 libstdc++6 zlib1g libbz2 liblzma libzstd; do
  [[ $depends == *$library* ]] || fail "the package does not depend on $library: $depends"
done
description=$(dpkg-deb -f "$package" Description)
for word in EBCDIC COBOL VBS RDW "JSON Lines" CSV gzip; do
  [[ $description == *"$word"* ]] || fail "the description does not say $word"
done

contents=$(dpkg-deb -c "$package" | awk '{print $NF}')
for file in ./usr/bin/debloker ./usr/share/man/man1/debloker.1.gz \
            ./usr/share/bash-completion/completions/debloker \
            ./usr/share/doc/debloker/copyright ./usr/share/doc/debloker/changelog.gz; do
  grep -qx -- "$file" <<< "$contents" || fail "the package does not hold $file"
done

dpkg-deb -x "$package" "$work/root" || fail "dpkg-deb -x failed"
program=$work/root/usr/bin/debloker
[ "$("$program" --version </dev/null)" = "debloker $version" ] ||
  fail "the packaged program does not name version $version"
page=$work/root/usr/share/man/man1/debloker.1.gz
name_line=$(gzip -dc "$page" | sed -n '/^\.SH NAME/{n;p;}')
for word in mainframe EBCDIC copybook; do
  [[ $name_line == *"$word"* ]] || fail "the page's NAME line does not say $word: $name_line"
done
grep -q "Apache License" "$work/root/usr/share/doc/debloker/copyright" ||
  fail "the copyright file names no licence"

# The autopkgtest's script, with the packaged program first on PATH, from the top of the tree.
(cd "$tree" && PATH="$work/root/usr/bin:$PATH" sh debian/tests/convert-samples) ||
  fail "the autopkgtest convert-samples fails with the packaged program"

[ "$status" -eq 0 ] && echo "packages $(basename "$package") and its source build, lintian-clean"
exit "$status"
