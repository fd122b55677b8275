#!/bin/sh
# Pictures of the scene monitor with the status strip, tank list, alarm
# history, an alarm popup, one whose alarm ended, a flood of 30 popups and the
# alarm list over it, the line down, device history window and trend, alarm settings,
# instrument configuration and about dialog at 1920x1080 and 1366x768, for a
# station holding instruments in different states: alarms, an offline tank
# with alarm statuses (2010004), an instrument without name, names long
# enough to be cut, and a history with alarms.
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
sqlite3 -batch -bail "$work/bin/data.db" ".read $root/resources/db/schema.sql" \
    ".read $root/resources/db/catalogue.sql" >/dev/null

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
-- Current thresholds and parameters as the instruments reported them, and
-- values still pending.
UPDATE realtime_data SET liquid_alarm = '10,90', pressure_alarm = '0.10,1.60', temperature_alarm = '-40,60',
    report_punctually = 1, vessel_diameter = 2400, user_density = 0.45, sys_switch = 13,
    diffpressure_stand = 1600, diffpressure_d3 = '1.25,2.5,3.75,5.0,6.125', pressure_stand = '100,200,300',
    version = 'VT3-2.4.1', myips = '10.0.0.5'
  WHERE product_id = '2010001';
UPDATE realtime_data SET liquid_alarm = '15,85', pressure_alarm = '0.20,1.80', temperature_alarm = '-196,30'
  WHERE product_id IN ('2010002', '2010003', '2010006');
-- 2010002's low level not yet acknowledged, 2010003's alarms acknowledged ("忽略").
UPDATE realtime_data SET percent_confirm = 1 WHERE product_id = '2010002';
UPDATE realtime_data SET percent_confirm = 2, pressure_confirm = 2 WHERE product_id = '2010003';
INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, create_time, creator_id) VALUES
 (0, '2010001', 't4', 'temperature_alarm', '-30,55', '1', $now, 0),
 (0, '2010001', 's0', 'dataup_interval', '900', '1', $now, 0),
 (0, '2010001', 'm0', 'media', '2', '1', $now, 0),
 (0, '2010001', 's8', 'sys_switch', '15', '1', $now, 0),
 (0, '2010003', 'p4', 'pressure_alarm', '0.20,1.50', '1', $now, 0);

-- Two days of 10-minute reports for each tank but 2010001 and 2010006 (theirs
-- follow), stored oldest first as a station stores them; every seventh an
-- alarm of some kind, and a few of an instrument deleted since ('2010009').
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 287)
INSERT INTO his_data (product_id, percent, percent_status, quality, quality_status, pressure, pressure_status,
    temperature, temperature_status, liquid_height, signal, time, create_time)
SELECT r.product_id,
       CASE WHEN i % 29 = 0 THEN -32768 ELSE 40 + (i * 7 % 55) + 0.25 END,
       CASE WHEN i % 29 = 0 THEN 116 WHEN i % 7 = 0 THEN 2 WHEN i % 11 = 0 THEN 1 ELSE 0 END,
       CASE WHEN i % 29 = 0 THEN -32768 ELSE 800 + (i * 37 % 15000) + 0.5 END, 0,
       0.3 + (i % 17) / 10.0, CASE WHEN i % 13 = 0 THEN 2 ELSE 0 END,
       -160 + (i % 9) * 1.5, CASE WHEN i % 19 = 0 THEN 132 ELSE 0 END,
       CASE WHEN i % 29 = 0 THEN -32768 ELSE 120 + i % 90 END, 20, $now - i * 600, $now - i * 600
FROM n, (SELECT product_id FROM realtime_data WHERE product_id NOT IN ('2010001', '2010006')
         UNION ALL SELECT '2010009') r
ORDER BY i DESC, r.product_id;

-- A week of hourly reports of 2010006 using 400 kg a day, now at 1,000 kg:
-- fewer than 3 days left, red on the inventory page.
WITH RECURSIVE n(i) AS (SELECT 168 UNION ALL SELECT i - 1 FROM n WHERE i > 0)
INSERT INTO his_data (product_id, percent, percent_status, quality, quality_status, pressure, pressure_status,
    temperature, temperature_status, liquid_height, signal, time, create_time)
SELECT '2010006', round((1000 + i * 400 / 24.0) / 7.16, 1), 0, round(1000 + i * 400 / 24.0, 1), 0, 0.05, 0,
       -185.2, 0, 300, 22, $now - i * 3600, $now - i * 3600
FROM n;

-- Thresholds and a month of 10-minute reports of 2010001 for its trend: the
-- level drawn down and refilled every ten days (low alarms near the bottom,
-- the last burst five days ago), pressure rising in the afternoons with one
-- high spike, a level-sensor fault and an hour without pressure (gaps), one
-- report without temperature.
UPDATE realtime_data SET liquid_alarm = '20,90', pressure_alarm = '0.30,1.60', temperature_alarm = '-196,-150'
 WHERE product_id = '2010001';
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4319),
 r AS (SELECT i, $now - (4319 - i) * 600 AS t,
         CASE WHEN i BETWEEN 2000 AND 2030 THEN -32768
              ELSE round(88 - 72.0 * ((i + 700) % 1440) / 1440 + (abs(random()) % 100) / 100.0, 1) END AS p,
         CASE WHEN i BETWEEN 3500 AND 3506 THEN -32768 WHEN i = 3000 THEN 1.75
              ELSE round(0.70 + 0.40 * abs((i % 144) - 72) / 72.0 + (abs(random()) % 20) / 1000.0, 3) END AS pr,
         CASE WHEN i = 1200 THEN NULL ELSE round(-160 + 6.0 * abs((i % 144) - 72) / 72.0, 1) END AS te
       FROM n)
INSERT INTO his_data (product_id, percent, percent_status, quality, quality_status, pressure, pressure_status,
    temperature, temperature_status, liquid_height, signal, time, create_time)
SELECT '2010001', p,
       CASE WHEN p = -32768 THEN 116 WHEN p <= 20 THEN 1 WHEN p >= 90 THEN 2 ELSE 0 END,
       CASE WHEN p = -32768 THEN -32768 ELSE round(p * 225, 1) END, 0,
       pr, CASE WHEN pr = -32768 THEN 120 WHEN pr >= 1.60 THEN 2 ELSE 0 END,
       te, CASE WHEN te <= -196 THEN 1 WHEN te >= -150 THEN 2 ELSE 0 END,
       CASE WHEN p = -32768 THEN -32768 ELSE CAST(p * 3 AS int) END, 27, t, t
FROM r;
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
