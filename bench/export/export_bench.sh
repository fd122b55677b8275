#!/usr/bin/env bash
# The largest export (65,535 records) through varnel-export, as a process:
# wall time from start to renamed file and peak memory (/usr/bin/time -v),
# for both commands, several runs each. Targets: under 1 s, under 100 MB.
#   bench/export/export_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-5}
exporter=$build/stage/varnel-export
[ -x "$exporter" ] || { echo "no $exporter: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
sqlite3 -batch -bail "$work/bin/data.db" ".read resources/db/schema.sql" ".read bench/export/largest_export.sql" >/dev/null

for cmd in "alarms" "history 2010000042"; do
  for run in $(seq "$runs"); do
    # shellcheck disable=SC2086
    /usr/bin/time -v "$exporter" $cmd --dir "$work" --out "$work/out.xls" >/dev/null 2>"$work/time.txt"
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    rows=$(/usr/bin/python3 -c 'import sys, xlrd; print(xlrd.open_workbook(sys.argv[1]).sheet_by_index(0).nrows)' "$work/out.xls" 2>/dev/null || echo "?")
    printf '%-20s run %d: wall %s, peak RSS %d kB (%.1f MB), %s rows, file %d bytes\n' \
      "$cmd" "$run" "$wall" "$rss" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$rows" "$(stat -c %s "$work/out.xls")"
    rm -f "$work/out.xls"
  done
done
