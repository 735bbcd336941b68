#!/usr/bin/env bash
# Installs the build into a temporary prefix: zk_snap and zk_addr must be
# there with their manual pages, and name the project's version.
# Usage: check_install_companions.sh CMAKE BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
cmake=$1
build=$2
source=$3
version=$4

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail=0
for program in zk_snap zk_addr; do
  if [ "$("$prefix/bin/$program" --version 2>&1)" != "$program $version" ]; then
    echo "the installed $program is missing or does not say \"$program $version\""
    fail=1
  fi
  if ! cmp -s "$source/man/$program.1" "$prefix/share/man/man1/$program.1"; then
    echo "share/man/man1/$program.1 is missing or differs from the sources"
    fail=1
  fi
done
exit $fail
