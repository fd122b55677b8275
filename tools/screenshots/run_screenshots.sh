#!/bin/sh
# Pictures of the scene monitor, tank list, an alarm popup and a flood of 30
# popups at 1920x1080 and 1366x768, for a station holding instruments in
# different states: alarms, an offline tank with alarm statuses (2010004),
# an instrument without name, and names long enough to be cut.
#
#   tools/screenshots/run_screenshots.sh [build dir] [output dir]
#
# Copies <build dir>/stage to a temporary program directory, fills its
# database, and runs varnel_screenshots there (never touching the stage).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
out=${2:-$build/screenshots}
helper=$build/tools/screenshots/varnel_screenshots

[ -x "$helper" ] || { echo "build varnel_screenshots first (ninja -C $build varnel_screenshots)" >&2; exit 1; }
[ -d "$build/stage/static" ] || { echo "no staged static/ in $build/stage" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cp -r "$build/stage/." "$work/"
mkdir -p "$work/bin" "$work/log"
rm -f "$work/bin/data.db"
sqlite3 -batch -bail "$work/bin/data.db" ".read $root/resources/db/schema.sql" >/dev/null

now=$(date +%s)
old=$((now - 4000))
sqlite3 -batch -bail "$work/bin/data.db" <<SQL
INSERT INTO realtime_data (product_id, device_name, product_version, update_time, dataup_interval,
    percent, percent_status, liquid_height, pressure, pressure_status, temperature, temperature_status,
    quality, media, signal, vessel_type, nominal_volume)
VALUES
 ('2010001', '东区 1 号储罐', 'VT-3L', $now, 300, 62.5, 0, 188, 0.82, 0, -158.4, 0, 14062.5, 0, 27, 0, 50000),
 ('2010002', '西区液氧储罐第二号站第四组北侧主储罐西区液氧储罐第二号站第四组北侧主储罐', 'VT-3L', $now, 300, 8.2, 1, 31, 0.35, 0, -181.0, 0, 935.8, 3, 19, 1, 10000),
 ('2010003', '东区 3 号储罐', 'VT-2', $now, 300, 91.0, 2, 270, 1.72, 2, 25.0, 132, 20475.0, 0, 31, 0, 50000),
 ('2010004', '北区二氧化碳罐', 'VT-3L', $old, 300, 45.0, 1, 140, 2.10, 2, -20.5, 0, 5303.1, 4, 12, 1, 10000),
 ('2010005', NULL, NULL, $now, NULL, -32768, 116, NULL, -32768, 120, -32768, 131, -32768, NULL, 8, 0, NULL),
 ('2010006', '南区氩气罐', 'VT-3L', $now, 600, 100.0, 0, 300, 0.05, 0, -185.2, 0, 999.96, 2, 22, 1, 716),
 ('2010007', '南区液化天然气储罐第三号站第七组东侧备用储罐', 'VT-3L', $now, 300, 33.0, 0, 99, 0.61, 0, -160.2, 0, 7425.0, 0, 25, 0, 50000),
 ('2010008', '北区液氮储罐 8 号', 'VT-3L', $now, 300, 71.5, 0, 215, 0.44, 0, -190.1, 0, 10010.0, 1, 29, 1, 20000);
SQL

status=0
# A maximised window takes the screen's size, so each size gets its own
# virtual X screen; without xvfb-run the offscreen platform caps it at 800x600.
for size in 1920x1080 1366x768; do
    if command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -s "-screen 0 ${size}x24" env QT_QPA_PLATFORM=xcb "$helper" "$work" "$size" "$out" || status=1
    else
        QT_QPA_PLATFORM=offscreen "$helper" "$work" "$size" "$out" || status=1
    fi
done
echo "screenshots in $out"
exit $status
