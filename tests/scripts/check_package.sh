#!/usr/bin/env bash
# Builds the Debian package with CPack into a temporary folder and checks its
# name, metadata and contents, and that the packaged binary runs.
# Usage: check_package.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack=$1
build=$2
version=$3

if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "dpkg-deb is not installed: the Debian package cannot be checked here"
  exit 77
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log"
  exit 1
}
package=$(ls "$out"/zk-comp_"$version"_*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$package" ]; then
  echo "no zk-comp_${version}_*.deb was built:"
  ls "$out"
  exit 1
fi

fail=0
expect_field() {
  local field=$1 pattern=$2 value
  value=$(dpkg-deb -f "$package" "$field")
  if ! [[ $value =~ $pattern ]]; then
    echo "$field is '$value', expected to match '$pattern'"
    fail=1
  fi
}
expect_field Package '^zk-comp$'
expect_field Version "^$version\$"
expect_field Section '^utils$'
expect_field Maintainer '^.+ <[^ >]+@[^ >]+>$'
expect_field Description '^list the offsets .*conditions'
expect_field Depends 'libc6 \(>= [0-9.]+\)'

contents=$(dpkg-deb -c "$package")
for file in ./usr/bin/zk_comp ./usr/share/man/man1/zk_comp.1; do
  if ! grep -q " $file\$" <<<"$contents"; then
    echo "the package lacks $file"
    fail=1
  fi
done

dpkg-deb -x "$package" "$out/root"
if [ "$("$out/root/usr/bin/zk_comp" --version)" != "zk_comp $version" ]; then
  echo "the packaged binary does not run as expected"
  fail=1
fi
exit $fail
