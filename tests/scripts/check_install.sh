#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed binary:
# its help must be the expected text, its version the project's, and the
# manual page must be the one of the sources.
# Usage: check_install.sh CMAKE BUILD_DIR MAN_PAGE EXPECTED_HELP VERSION
set -euo pipefail
cmake=$1
build=$2
man_page=$3
expected_help=$4
version=$5

prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail=0
binary="$prefix/bin/zk_comp"
if [ ! -x "$binary" ]; then
  echo "no executable bin/zk_comp under the prefix"
  exit 1
fi
if ! cmp -s "$man_page" "$prefix/share/man/man1/zk_comp.1"; then
  echo "share/man/man1/zk_comp.1 is missing or differs from the sources"
  fail=1
fi

# Run where nothing else lies, so that the help opens nothing by accident.
cd "$work"
if ! "$binary" /? >help.txt 2>errors.txt || ! cmp -s help.txt "$expected_help" || [ -s errors.txt ]; then
  echo "the installed zk_comp /? printed something else:"
  diff "$expected_help" help.txt || true
  cat errors.txt
  fail=1
fi
if [ "$("$binary" --version)" != "zk_comp $version" ]; then
  echo "the installed zk_comp --version printed: $("$binary" --version)"
  fail=1
fi
if [ -n "$(ls -A "$work" | grep -v -e '^help.txt$' -e '^errors.txt$')" ]; then
  echo "the help created files: $(ls -A "$work")"
  fail=1
fi
exit $fail
