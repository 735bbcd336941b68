#!/usr/bin/env bash
# Runs the Linux build and another build of zk_comp (the Windows one, through
# its wrapper) on the example dumps with each condition file of a table, the
# report to a file and to standard output, and compares what both print and
# write byte for byte. Only the free-memory figure is each system's own.
# Usage: compare_builds.sh LINUX_TOOL WRAPPER OTHER_TOOL EXAMPLES_DIR
set -euo pipefail
linux_tool=$(realpath "$1") wrapper=$2 other_tool=$(realpath "$3") examples=$(realpath "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A faulty build must not fill the disk.
ulimit -f 65536

# The condition files, one a line, with \n and \r as printf reads them; the
# first is the example's own, "-" none at all (the default set).
conditions=(
  "$(cat "$examples/zk_comp.ini")"
  "-"
  "F0 > F1"
  "F0 = F1\r\nF1 = F2\r\n"
  "F1 - F0 = 1\nF2 <> F0"
  "F0 + F1 >= 200\nF4 & 15 = F3 / 2"
  "F0 ^ F4 = 255\n"
  "F0 >> \nhello\n\tF0 < F1\n"
  "F0 * 3 < F2 | 1\nF3 - F4 <> F0 - F1"
  ""
)
masked() { sed 's/ Available memory : [0-9]* Kb\./ Available memory : # Kb./'; }
failures=0
for n in "${!conditions[@]}"; do
  for report in file screen; do
    for build in linux other; do
      dir="$work/$n-$report-$build"
      mkdir -p "$dir"
      cp "$examples"/game~~~?.dmp "$dir/"
      [ "${conditions[$n]}" = "-" ] || printf "${conditions[$n]}" >"$dir/zk_comp.ini"
      args=("game~~~a.dmp")
      [ "$report" = screen ] || args+=("out.txt")
      # The exit status is part of what is compared.
      (
        set +e
        cd "$dir"
        if [ "$build" = linux ]; then
          "$linux_tool" "${args[@]}" </dev/null
        else
          "$wrapper" "$other_tool" "${args[@]}" </dev/null
        fi
        echo "exit status $?"
      ) | masked >"$work/console-$n-$report-$build"
    done
    same=yes
    if ! cmp -s "$work/console-$n-$report-linux" "$work/console-$n-$report-other"; then
      echo "condition file $n, report on the $report: the console output differs"
      diff "$work/console-$n-$report-linux" "$work/console-$n-$report-other" | head -20 || true
      same=no
    fi
    if [ "$report" = file ] && ! cmp -s "$work/$n-$report-linux/out.txt" "$work/$n-$report-other/out.txt"; then
      echo "condition file $n: the report differs"
      same=no
    fi
    [ "$same" = yes ] || failures=$((failures + 1))
  done
done
runs=$((${#conditions[@]} * 2))
echo "$((runs - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
