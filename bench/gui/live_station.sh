#!/usr/bin/env bash
# A live station under a full line: the staged station shown on its own Xvfb
# screen, the simulated concentrator with N instruments reporting as fast as
# the line takes them, the test cloud answering base data, all on loopback in
# a throwaway copy of the stage. Prints, per phase, the window thread's CPU
# (from /proc, per thread), the reports stored per second, the popups open
# and the station's resident memory.
#
#   bench/gui/live_station.sh [build dir] [instruments] [seconds] [WxH]
#
# Defaults: build, 1000 instruments, 120 s measured after a 60 s warm-up,
# 1920x1080. Each program is started here and stopped by its process id.
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
# shellcheck source=../../tools/concentrator_sim/demo_lib.sh
. "$ROOT/tools/concentrator_sim/demo_lib.sh"

build=${1:-$ROOT/build}
count=${2:-1000}
seconds=${3:-120}
size=${4:-1920x1080}
warmup=${VARNEL_LIVE_WARMUP:-60}
stage=$build/stage
sim=$build/tools/concentrator_sim/varnel-concentrator-sim
cloud=$build/tools/cloud_server/varnel-cloud-server
for f in "$stage/varnel-station" "$sim" "$cloud"; do
  [ -x "$f" ] || { echo "build $(basename "$f") first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/varnel-live.XXXXXX")
PROG=$WORK/prog
pids=()
cleanup() {
  stop_group "${pids[@]}"
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
set -m

mkdir -p "$PROG"
cp -r "$stage/." "$PROG/"
mkdir -p "$PROG/log"
CONF=$PROG/conf/config.ini
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing" >&2; exit 1; }

# A site already running: every instrument known with its name and report
# interval (as base data and its parameter reports left it), so the line
# carries telemetry only. The simulator starts one instrument every 0.7 s;
# with reports due every 5 s the line is full within a minute and the
# line, not the intervals, sets the pace.
python3 - "$count" "$WORK" <<'PY'
import json, sys, time
n, work = int(sys.argv[1]), sys.argv[2]
numbers = [100000 + i for i in range(n)]
now = int(time.time())
with open(f"{work}/instruments.sql", "w") as sql:
    sql.write("BEGIN;\n")
    for i, k in enumerate(numbers):
        sql.write(f"INSERT INTO realtime_data (product_id, device_name, product_version, dataup_interval, "
                  f"update_time, create_time, vessel_type, media, percent_confirm, pressure_confirm, "
                  f"temperature_confirm) VALUES ('20{k}', '{'东西南北'[i % 4]}区液化天然气储罐 {i}', 'VT-3L', "
                  f"5, {now}, {now}, {i % 2}, {i % 10}, 1, 1, 1);\n")
    sql.write("COMMIT;\n")
json.dump({"interval": 5, "gap_ms": 30, "seed": 7, "announce": False,
           "instruments": [{"number": k, "level_sensor": i % 3, "tank": i % 2, "media": i % 10}
                           for i, k in enumerate(numbers)]},
          open(f"{work}/sim.json", "w"))
json.dump({}, open(f"{work}/instruments.json", "w"))
PY
sqlite3 -batch -bail "$PROG/bin/data.db" ".read $WORK/instruments.sql" || exit 1

make_certs "$WORK/certs" || exit 1
"$cloud" --coap-port 0 --https-port 0 --cert "$WORK/certs/server.pem" --key "$WORK/certs/server.key" \
  --instruments "$WORK/instruments.json" --port-file "$WORK/cloud.ports" >"$WORK/cloud.log" 2>&1 &
pids+=($!)
wait_for_ports "$WORK/cloud.ports" 10 || { echo "test cloud did not start" >&2; exit 1; }
coap_port=$(sed -n 's/^coap=//p' "$WORK/cloud.ports")
https_port=$(sed -n 's/^https=//p' "$WORK/cloud.ports")

"$sim" --config "$WORK/sim.json" >"$WORK/sim.path" 2>"$WORK/sim.err" &
pids+=($!)
pty=$(wait_for_line "$WORK/sim.path" 10) || { echo "simulator did not start" >&2; cat "$WORK/sim.err" >&2; exit 1; }

ini_set "$CONF" SERVER serial_port "$pty"
ini_set "$CONF" SERVER coap_host 127.0.0.1
ini_set "$CONF" SERVER coap_port "$coap_port"
ini_set "$CONF" URL cloud_base_url "https://127.0.0.1:$https_port"
ini_set "$CONF" URL ca_file "$WORK/certs/ca.pem"

Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
pids+=($!)
display=$(wait_for_line "$WORK/display" 10) || { echo "Xvfb did not start" >&2; exit 1; }

(cd "$PROG" && DISPLAY=":$display" QT_QPA_PLATFORM=xcb exec ./varnel-station) >"$WORK/station.out" 2>&1 &
station=$!
pids+=("$station")
start_watchdog $$ "${pids[@]}" >/dev/null
set +m

cpu_ms() { awk '{ printf "%d", $1 / 1000000 }' "/proc/$station/task/$station/schedstat" 2>/dev/null; }
stored() { sqlite3 -batch -noheader "file:$PROG/bin/data.db?mode=ro" "SELECT count(*) FROM his_data;" 2>/dev/null || echo 0; }
popups() { ini_get "$CONF" DATA alarm_alert_number | tr ',' '\n' | grep -c . ; }
rss_mb() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$station/status" 2>/dev/null; }

phase() {
  local name=$1 length=$2 c0 s0 c1 s1
  c0=$(cpu_ms); s0=$(stored)
  sleep "$length"
  kill -0 "$station" 2>/dev/null || { echo "the station ended: $(tail -n 3 "$WORK/station.out")" >&2; exit 1; }
  c1=$(cpu_ms); s1=$(stored)
  echo "$name: window_cpu_percent $(awk -v a="$c0" -v b="$c1" -v t="$length" 'BEGIN { printf "%.2f", (b - a) / (10 * t) }')"
  echo "$name: reports_per_s $(awk -v a="$s0" -v b="$s1" -v t="$length" 'BEGIN { printf "%.1f", (b - a) / t }')"
  echo "$name: window_cpu_ms_per_report $(awk -v a="$c0" -v b="$c1" -v s0="$s0" -v s1="$s1" 'BEGIN { if (s1 > s0) printf "%.2f", (b - a) / (s1 - s0); else print "n/a" }')"
  echo "$name: popups_open $(popups)"
  echo "$name: rss_mb $(rss_mb)"
}

echo "== live station, $count instruments, Xvfb $size"
phase "warm-up ${warmup}s" "$warmup"
phase "measured ${seconds}s" "$seconds"
