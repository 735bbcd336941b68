#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed binary:
# its help must be the expected text, and every installed program's version
# the project's; every manual page of the sources must be installed
# compressed, with the same text.
# Usage: check_install.sh CMAKE BUILD_DIR MAN_DIR EXPECTED_HELP VERSION
set -euo pipefail
cmake=$1
build=$2
man_dir=$3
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
for page in "$man_dir"/*.[1-9]; do
  name=$(basename "$page")
  installed="$prefix/share/man/man${name##*.}/$name.gz"
  if ! [ -f "$installed" ] || ! zcat "$installed" | cmp -s "$page" -; then
    echo "share/man/man${name##*.}/$name.gz is missing or differs from the sources"
    fail=1
  fi
done

# Run where nothing else lies, so that the help opens nothing by accident.
cd "$work"
if ! "$binary" /? >help.txt 2>errors.txt || ! cmp -s help.txt "$expected_help" || [ -s errors.txt ]; then
  echo "the installed zk_comp /? printed something else:"
  diff "$expected_help" help.txt || true
  cat errors.txt
  fail=1
fi
for program in "$prefix"/bin/*; do
  answer=$("$program" --version 2>&1) || true
  if [ "$answer" != "$(basename "$program") $version" ]; then
    echo "the installed $(basename "$program") --version printed: $answer"
    fail=1
  fi
done
if [ -n "$(ls -A "$work" | grep -v -e '^help.txt$' -e '^errors.txt$')" ]; then
  echo "the help created files: $(ls -A "$work")"
  fail=1
fi
exit $fail
