#!/usr/bin/env bash
# Exports through varnel-export, as a process: wall time from start to the
# named file and peak memory (/usr/bin/time -v), several runs each.
#  - the largest .xls (65,535 records), both commands; targets: under 1 s,
#    under 100 MB;
#  - 200,000 records (bench/export/xlsx_export.sql) as .xlsx, the way the
#    views take (.xls first, .xlsx from record 65,536 on: the default name)
#    and with --format xlsx; targets: under 3 s, under 100 MB.
# Every file is read back (xlrd, openpyxl) to count its rows.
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
for db in largest xlsx; do
  mkdir -p "$work/$db/bin"
  sqlite3 -batch -bail "$work/$db/bin/data.db" ".read resources/db/schema.sql" ".read bench/export/${db}_export.sql" >/dev/null
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

rows_of() {
  /usr/bin/python3 - "$1" <<'PY' 2>/dev/null || echo "?"
import sys
path = sys.argv[1]
if path.endswith(".xlsx"):
    import openpyxl
    print(openpyxl.load_workbook(path, read_only=True).worksheets[0].max_row)
else:
    import xlrd
    print(xlrd.open_workbook(path).sheet_by_index(0).nrows)
PY
}

# measure LABEL DB ARGS...: one run; the file is the path the exporter printed.
measure() {
  local label=$1 db=$2; shift 2
  HOME="$work/home" /usr/bin/time -v "$exporter" "$@" --dir "$work/$db" >"$work/path.txt" 2>"$work/time.txt"
  local file wall rss
  file=$(cat "$work/path.txt")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  printf '%-34s wall %s, peak RSS %d kB (%.1f MB), %s rows, %s, %d bytes\n' \
    "$label" "$wall" "$rss" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$(rows_of "$file")" \
    "${file##*.}" "$(stat -c %s "$file")"
  rm -f "$file"
}

for run in $(seq "$runs"); do
  echo "-- run $run"
  measure "alarms, 65,535 (.xls)" largest alarms --out "$work/out.xls"
  measure "history, 65,535 (.xls)" largest history 2010000042 --out "$work/out.xls"
  measure "history, 200,000 (views' way)" xlsx history 2010000999
  measure "history, 200,000 (--format xlsx)" xlsx history 2010000999 --format xlsx
done
