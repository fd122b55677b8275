#!/usr/bin/env bash
# The inventory of 1,000 instruments over 30 days in a history of 100 million
# rows, timed as a site meets it:
#  - the first start's background fill of the daily figures (inventory_bench
#    fill: time, the longest hold of the write lock, the waits of reports
#    stored meanwhile; target: no hold over 50 ms);
#  - the report read as the page reads it (inventory_bench query);
#  - varnel-export inventory of those 30 days: wall time and peak memory
#    (/usr/bin/time -v; targets: 2 s, 150 MB);
#  - the page after "查询", shown under Xvfb at 1920x1080 and 1366x768
#    (bench_inventory_page; target: 500 ms).
#
#   bench/inventory/inventory_bench.sh [BUILD_DIR] [SOURCE_DB]
#
# SOURCE_DB is a history database of that size (bench/storage's generator:
# storage_bench --instruments 1000 --rows 100000000 --span-days 365 --dir DIR
# --benchmark_filter=NONE writes one); without it the one in
# /work/benchdata/1000x100M is used when present, else it is generated. It is
# copied once to BUILD_DIR/bench-cache/inventory (about 13 GB) and never
# written itself.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
source_db=${2:-}
site=$build/bench-cache/inventory
bench=$build/bench/inventory/inventory_bench
page=$build/bench/gui/bench_inventory_page
exporter=$build/stage/varnel-export
for tool in "$bench" "$page" "$exporter"; do
  [ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

if [ ! -f "$site/bin/data.db" ]; then
  if [ -z "$source_db" ] && [ -f /work/benchdata/1000x100M/bin/data.db ]; then
    source_db=/work/benchdata/1000x100M/bin/data.db
  fi
  if [ -z "$source_db" ]; then
    echo "generating 100 million rows of 1,000 instruments (some minutes)"
    "$build/bench/storage/storage_bench" --instruments 1000 --rows 100000000 --span-days 365 \
      --dir "$build/bench-cache/inventory-source" --benchmark_filter=NONE >/dev/null
    source_db=$build/bench-cache/inventory-source/bin/data.db
  fi
  mkdir -p "$site/bin"
  echo "copying $source_db"
  cp "$source_db" "$site/bin/data.db.part"
  mv "$site/bin/data.db.part" "$site/bin/data.db"
  # A history made by a schema without the daily figures' tables: the
  # fill's migration adds them.
  if [ "$(sqlite3 "$site/bin/data.db" "SELECT count(*) FROM sqlite_master WHERE name = 'inventory_day'")" = 0 ]; then
    sqlite3 "$site/bin/data.db" 'PRAGMA user_version = 3' >/dev/null
  fi
fi

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
summed=$(sqlite3 "$site/bin/data.db" "SELECT coalesce((SELECT fed_id FROM inventory_progress), 0) >= (SELECT max(id) FROM his_data) - 1000" 2>/dev/null || echo 0)
if [ "$summed" != 1 ]; then
  echo "-- background fill"
  /usr/bin/time -v "$bench" fill "$site" 2>"$site/fill-time.txt"
  sed -n 's/.*Maximum resident set size (kbytes): /fill peak RSS kB: /p' "$site/fill-time.txt"
fi
echo "-- the report's read, 30 days"
"$bench" query "$site" 30 5

echo "-- varnel-export inventory, 30 days"
last=$(sqlite3 "$site/bin/data.db" "SELECT date(max(time), 'unixepoch', 'localtime') FROM his_data")
first=$(date -d "$last -29 days" +%Y-%m-%d)
for run in 1 2 3; do
  /usr/bin/time -v "$exporter" inventory --from "$first" --to "$last" --out "$site/inventory.xlsx" --dir "$site" \
    >/dev/null 2>"$site/time.txt"
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$site/time.txt")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$site/time.txt")
  printf 'run %d: wall %s, peak RSS %d kB (%.1f MB), %d bytes\n' "$run" "$wall" "$rss" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$(stat -c %s "$site/inventory.xlsx")"
done

echo "-- the page after 查询, shown"
for size in 1920x1080 1366x768; do
  if command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 ${size}x24" env QT_QPA_PLATFORM=xcb VARNEL_BENCH_DESKTOP=$size "$page" "$site"
  else
    VARNEL_BENCH_DESKTOP=$size "$page" "$site"
  fi
done
