#!/usr/bin/env bash
# Builds the Debian package with CPack into a temporary folder and checks it as
# a packager would: its name and metadata, that every program comes with its
# manual page compressed, the changelog and copyright files, that the programs
# unpacked into a throwaway root (dpkg -x) run and man finds their pages there,
# and that lintian finds nothing to say about it, not even a note.
# The build of a sanitizer, Debug or unhardened build cannot pass lintian's
# hardening checks; for those the hardening tags are left out.
# Usage: check_package.sh CPACK BUILD_DIR VERSION MAINTAINER ENSURE_TOOLS HARDENED
set -euo pipefail
cpack=$1
build=$2
version=$3
maintainer=$4
ensure_tools=$5
hardened=$6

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
complain() {
  echo "$*"
  fail=1
}

expect_field() {
  local field=$1 pattern=$2 value
  value=$(dpkg-deb -f "$package" "$field")
  if ! [[ $value =~ $pattern ]]; then
    complain "$field is '$value', expected to match '$pattern'"
  fi
}
expect_field Package '^zk-comp$'
expect_field Version "^$version\$"
expect_field Section '^utils$'
expect_field Description '^list the offsets .*conditions'
expect_field Depends 'libc6 \(>= [0-9.]+\)'
if [ "$(dpkg-deb -f "$package" Maintainer)" != "$maintainer" ]; then
  complain "Maintainer is '$(dpkg-deb -f "$package" Maintainer)', not the configured '$maintainer'"
fi

root="$out/root"
dpkg-deb -x "$package" "$root"
doc="$root/usr/share/doc/zk-comp"
for file in usr/bin/zk_comp usr/share/man/man1/zk_comp.1.gz usr/share/doc/zk-comp/copyright \
  usr/share/doc/zk-comp/changelog.gz; do
  [ -f "$root/$file" ] || complain "the package lacks /$file"
done
if [ -f "$doc/changelog.gz" ] && ! zcat "$doc/changelog.gz" | head -n 1 | grep -qx "zk-comp ($version) .*"; then
  complain "the changelog does not begin with version $version: $(zcat "$doc/changelog.gz" | head -n 1)"
fi
if [ -f "$doc/copyright" ] && ! grep -qx "License: Expat" "$doc/copyright"; then
  complain "the copyright file names no Expat (MIT) licence"
fi
uncompressed=$(find "$root/usr/share/man" -type f ! -name '*.gz')
[ -z "$uncompressed" ] || complain "manual pages not compressed: $uncompressed"

# Every program answers --version and has a manual page that man finds.
programs=$(find "$root/usr/bin" -type f -perm -u+x)
[ -n "$programs" ] || complain "the package holds no program in /usr/bin"
for program in $programs; do
  name=$(basename "$program")
  answer=$("$program" --version 2>&1) || true
  [ "$answer" = "$name $version" ] || complain "the packaged $name --version printed '$answer'"
  if command -v man >/dev/null 2>&1; then
    page=$(man -M "$root/usr/share/man" -w "$name" 2>/dev/null) || true
    [ "$page" = "$root/usr/share/man/man1/$name.1.gz" ] || complain "man does not find $name's page in the package: '$page'"
  fi
done

# lintian, installed on demand; without it this is a skip.
if ! command -v lintian >/dev/null 2>&1; then
  "$ensure_tools" lintian man-db >"$out/ensure.log" 2>&1 || true
fi
if ! command -v lintian >/dev/null 2>&1; then
  [ $fail -eq 0 ] || exit 1
  echo "lintian is not installed and could not be installed here:"
  cat "$out/ensure.log"
  exit 77
fi
# Every tag fails the test, notes included, but one: spelling-error-in-binary
# reads the strings of the machine code too, where the compiler builds a short
# literal from immediates ("the length" seen as "the lengH").
left_out=spelling-error-in-binary
if [ "$hardened" != "ON" ]; then
  echo "not a hardened build: lintian's hardening tags left out"
  left_out+=,hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-relro,hardening-no-pie
fi
options=(--display-info --fail-on error,warning,info --suppress-tags "$left_out")
status=0
lintian "${options[@]}" "$package" >"$out/lintian.log" 2>&1 || status=$?
# lintian says that it runs as root on standard error; that is no finding.
findings=$(grep -v '^running with root privileges is not recommended!$' "$out/lintian.log" || true)
if [ $status -ne 0 ] || [ -n "$findings" ]; then
  complain "lintian (status $status) on $(basename "$package"):"
  echo "$findings"
fi
exit $fail
