#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package of the build into a fresh directory and checks what a user gets from
# it: its name and version, its dependencies, the program, its compressed manual page and its
# copyright file in their places, a program that runs and names the version, and (where lintian
# is installed) no error that lintian finds.
#
#   package_test.sh CPACK BUILD_DIR VERSION
#
# Exits 77 (skipped) when cpack or dpkg-deb is not installed.
set -uo pipefail

cpack=$1
build=$2
version=$3

for tool in "$cpack" dpkg-deb; do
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

if ! "$cpack" -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack -G DEB failed"
fi

shopt -s nullglob
packages=("$work"/out/*.deb)
if [ "${#packages[@]}" -ne 1 ]; then
  fail "expected one package, found ${#packages[@]}"
  exit "$status"
fi
package=${packages[0]}
[ "$(basename "$package")" = "debloker_${version}_$(dpkg --print-architecture 2>/dev/null || echo amd64).deb" ] ||
  fail "the package is named $(basename "$package")"

[ "$(dpkg-deb -f "$package" Package)" = debloker ] || fail "the package is not called debloker"
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "the package is not version $version"
[ -n "$(dpkg-deb -f "$package" Maintainer)" ] || fail "the package names no maintainer"
depends=$(dpkg-deb -f "$package" Depends)
[[ $depends == *libc6* ]] || fail "the package does not depend on libc6"
for library in zlib1g libbz2 liblzma libzstd; do
  [[ $depends == *$library* ]] || fail "the package does not depend on $library: $depends"
done

contents=$(dpkg-deb -c "$package" | awk '{print $NF}')
for file in ./usr/bin/debloker ./usr/share/man/man1/debloker.1.gz \
            ./usr/share/doc/debloker/copyright ./usr/share/doc/debloker/changelog.gz; do
  grep -qx -- "$file" <<< "$contents" || fail "the package does not hold $file"
done

dpkg-deb -x "$package" "$work/root" || fail "dpkg-deb -x failed"
program=$work/root/usr/bin/debloker
if [ -x "$program" ]; then
  [ "$("$program" --version </dev/null)" = "debloker $version" ] ||
    fail "the packaged program does not name version $version"
else
  fail "the packaged program is not executable"
fi
page=$work/root/usr/share/man/man1/debloker.1.gz
# grep reads the whole page (no -q), so that gzip is not cut off mid-write, which pipefail would
# count as a failure.
[ -f "$page" ] && { gzip -dc "$page" | grep -c "^\.TH DEBLOKER 1 .*\"debloker $version\"" >/dev/null ||
  fail "the packaged page does not name version $version"; }

if command -v lintian >/dev/null 2>&1; then
  errors=$(lintian "$package" 2>/dev/null | grep '^E:')
  [ -z "$errors" ] || fail "lintian finds errors:"$'\n'"$errors"
fi

[ "$status" -eq 0 ] && echo "package $(basename "$package") holds the program and its page"
exit "$status"
