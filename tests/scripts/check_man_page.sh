#!/usr/bin/env bash
# Renders the manual page as man does and fails on any warning; checks that it
# has every section and names the project's version.
# Usage: check_man_page.sh PAGE VERSION [SECTION...]
# Without sections, those of zk_comp's page are required.
set -euo pipefail
page=$1
version=$2
shift 2
sections=("$@")
if [ ${#sections[@]} -eq 0 ]; then
  sections=(NAME SYNOPSIS DESCRIPTION "CONDITION FILE" OUTPUT KEYS "EXIT STATUS" FILES EXAMPLES NOTES)
fi
program=$(basename "$page" .1)

if ! command -v groff >/dev/null 2>&1; then
  echo "groff is needed to check the manual page: apt-get install groff-base" >&2
  exit 1
fi

fail=0
for device in "-z" "-Tutf8" "-Tascii"; do
  warnings=$(groff -ww -man "$device" "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "groff -ww -man $device warns:"
    echo "$warnings"
    fail=1
  fi
done
if command -v mandoc >/dev/null 2>&1; then
  if ! mandoc -T lint -W warning "$page"; then fail=1; fi
fi

for section in "${sections[@]}"; do
  if ! grep -qx "\.SH \"\?$section\"\?" "$page"; then
    echo "the section $section is missing"
    fail=1
  fi
done
if ! grep -q "^\.TH ${program^^} 1 [0-9-]* \"$program $version\" " "$page"; then
  echo "the .TH line does not name version $version:"
  grep "^\.TH" "$page" || true
  fail=1
fi
exit $fail
