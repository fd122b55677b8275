#!/usr/bin/env bash
# The serial link as full as the station lets it be: the real station, the
# simulated concentrator sending each report as soon as the previous one is
# answered (--back-to-back) for 1,000 instruments, and the test cloud, on
# loopback, in a throwaway copy of the stage. Not a ctest test.
#
#   bench/link/saturated_link.sh [--build DIR] [--stage DIR] [--station EXE] [--instruments N]
#       [--seconds S] [--cloud answering|slow|silent] [--baud B] [--xvfb] [--events]
#
#   --stage, --station  another build's stage and station program to measure
#              (an older version, for a comparison); the simulator and the
#              test cloud are always those of --build
#   --cloud    answering: 2.04 at once (default); slow: 2.04 after 150 ms; silent: never
#   --xvfb     the station's window on an X display (Xvfb 1920x1080) instead of offscreen
#   --events   let the instruments play their alarm episodes (popups, commands)
#   --baud     the station's line speed, and the speed the simulator paces its frames at (115200)
#
# Prints the simulator's own figures (reports answered per second and the
# reply time distribution, every 10 s and for the whole run), the reports
# stored per second, the CPU each station thread used per report (from
# /proc, over the measured window after a 10 s warm-up), the most threads the
# station had at once, and what was left for the resend. Every program is
# started here and stopped by its process id.
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
# shellcheck source=../../tools/concentrator_sim/demo_lib.sh
. "$ROOT/tools/concentrator_sim/demo_lib.sh"

build=$ROOT/build stage="" station="" instruments=1000 seconds=60 cloudMode=answering baud=115200 xvfb=0 events=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --stage) stage=$2; shift 2 ;;
    --station) station=$2; shift 2 ;;
    --instruments) instruments=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --cloud) cloudMode=$2; shift 2 ;;
    --baud) baud=$2; shift 2 ;;
    --xvfb) xvfb=1; shift ;;
    --events) events=1; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
stage=${stage:-$build/stage}
station=${station:-$stage/varnel-station}
sim=$build/tools/concentrator_sim/varnel-concentrator-sim
cloud=$build/tools/cloud_server/varnel-cloud-server
for exe in "$station" "$sim" "$cloud"; do
  [ -x "$exe" ] || { echo "missing $exe (build it first)" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "sqlite3 CLI missing" >&2; exit 1; }
warmup=10
[ "$seconds" -gt $((warmup + 5)) ] || { echo "--seconds must exceed $((warmup + 5))" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/varnel-saturated.XXXXXX")
PROG=$WORK/prog
DB=$PROG/bin/data.db
pids=()
cleanup() {
  stop_group "${pids[@]}"
  if [ "${KEEP:-0}" = 1 ]; then echo "work directory kept: $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
set -m

program_dir_from_stage "$stage" "$station" "$PROG" || { echo "could not make the program directory" >&2; exit 1; }
CONF=$PROG/conf/config.ini

# Every instrument already known with its base data (no fetch from the
# cloud), online at a 60-second interval, which the full line keeps up with
# (1,000 / 18 per second), with the simulator's alarm pairs.
sqlite3 "$DB" "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $instruments)
  INSERT INTO realtime_data (product_id, device_name, product_version, dataup_interval, update_time, percent,
    percent_status, pressure, pressure_status, temperature, temperature_status, media, vessel_type,
    vessel_diameter, nominal_volume, signal, liquid_alarm, pressure_alarm, temperature_alarm)
  SELECT '20' || (1000 + i), '储罐' || printf('%04d', i), 'LT300', 60, strftime('%s','now'), 50, 0, 0.6, 0, 20, 0,
    0, 0, 2000, 20000, 25, '10,90', '0.10,1.60', '-40,60' FROM n;" \
  || { echo "could not fill the instruments" >&2; exit 1; }

case $cloudMode in
  answering) rule='05 changed' ;;
  slow) rule='05 after 150 changed' ;;
  silent) rule='05 silence' ;;
  *) echo "--cloud wants answering, slow or silent" >&2; exit 2 ;;
esac
printf '%s\n* changed\n' "$rule" >"$WORK/cloud.rules"
"$cloud" --coap-port 0 --script "$WORK/cloud.rules" --port-file "$WORK/cloud.ports" >"$WORK/cloud.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q '^coap=[0-9]' "$WORK/cloud.ports" 2>/dev/null && break; sleep 0.1; done
coap_port=$(sed -n 's/^coap=//p' "$WORK/cloud.ports" 2>/dev/null)
[ -n "$coap_port" ] || { echo "the test cloud did not start" >&2; cat "$WORK/cloud.log" >&2; exit 1; }

{
  printf '{"interval": 60, "event_chance": %s, "announce": false, "instruments": [' "$([ $events = 1 ] && echo 0.04 || echo 0)"
  for ((i = 0; i < instruments; i++)); do
    [ $i -gt 0 ] && printf ','
    printf '{"number": %d}' $((1000 + i))
  done
  printf ']}\n'
} >"$WORK/sim.json"
SIMLOG=$WORK/sim.log
"$sim" --config "$WORK/sim.json" --back-to-back --baud "$baud" --log "$SIMLOG" >"$WORK/sim.path" 2>"$WORK/sim.err" &
sim_pid=$!
pids+=("$sim_pid")
pty=$(wait_for_line "$WORK/sim.path" 10) || { echo "the simulator did not start" >&2; cat "$WORK/sim.err" >&2; exit 1; }

ini_set "$CONF" SERVER serial_port "$pty"
ini_set "$CONF" SERVER baudrate "$baud"
ini_set "$CONF" SERVER coap_host 127.0.0.1
ini_set "$CONF" SERVER coap_port "$coap_port"
# Never asked: every instrument is known already.
ini_set "$CONF" URL cloud_base_url "https://127.0.0.1:9"

if [ $xvfb = 1 ]; then
  command -v Xvfb >/dev/null || { echo "Xvfb missing (apt-get install xvfb)" >&2; exit 1; }
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
  pids+=($!)
  display=$(wait_for_line "$WORK/display" 10) || { echo "Xvfb did not start" >&2; exit 1; }
  (cd "$PROG" && DISPLAY=":$display" QT_QPA_PLATFORM=xcb exec ./varnel-station) >"$WORK/station.out" 2>&1 &
else
  (cd "$PROG" && QT_QPA_PLATFORM=offscreen exec ./varnel-station) >"$WORK/station.out" 2>&1 &
fi
station_pid=$!
pids+=("$station_pid")
start_watchdog $$ "${pids[@]}" >/dev/null
set +m

# CPU ticks of each named thread of the station: "name ticks" lines.
thread_ticks() {
  local t name stat
  for t in /proc/"$station_pid"/task/*; do
    name=$(cat "$t/comm" 2>/dev/null) || continue
    stat=$(cat "$t/stat" 2>/dev/null) || continue
    stat=${stat##*) }
    set -- $stat
    echo "$name $(( ${12} + ${13} ))"
  done | awk '{ s[$1] += $2 } END { for (n in s) print n, s[n] }' | sort
}
stored() { sqlite3 -readonly "$DB" "SELECT count(*) FROM his_data" 2>/dev/null || echo 0; }
threads() { ls /proc/"$station_pid"/task 2>/dev/null | wc -l; }

sleep "$warmup"
kill -0 "$station_pid" 2>/dev/null || { echo "the station ended" >&2; cat "$WORK/station.out" >&2; exit 1; }
t0=$(date +%s.%N)
ticks0=$(thread_ticks)
stored0=$(stored)
most=0
end=$(( $(date +%s) + seconds - warmup ))
while [ "$(date +%s)" -lt "$end" ]; do
  n=$(threads)
  [ "$n" -gt "$most" ] && most=$n
  sleep 0.2
done
ticks1=$(thread_ticks)
stored1=$(stored)
t1=$(date +%s.%N)

kill -TERM "$sim_pid"
for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
kill -TERM "$station_pid"
for _ in $(seq 150); do kill -0 "$station_pid" 2>/dev/null || break; sleep 0.1; done

hz=$(getconf CLK_TCK)
window=$(echo "$t1 - $t0" | bc -l)
reports=$((stored1 - stored0))
echo "== $instruments instruments, cloud $cloudMode, $baud baud, station $(basename "$(dirname "$station")")/$(basename "$station"), load $(cut -d' ' -f1-3 /proc/loadavg)"
grep -E '== (last|whole run)' "$SIMLOG" | sed 's/^[0-9-]* [0-9:.]* //'
printf 'stored: %d reports in %.1f s = %.2f reports/s\n' "$reports" "$window" "$(echo "$reports / $window" | bc -l)"
echo "most threads at once: $most"
echo "CPU per stored report, by thread (ms):"
join <(echo "$ticks0") <(echo "$ticks1") | while read -r name a b; do
  [ "$reports" -gt 0 ] || break
  printf '  %-16s %.3f\n' "$name" "$(echo "($b - $a) * 1000 / $hz / $reports" | bc -l)"
done
echo "left for the resend: $(sqlite3 -readonly "$DB" "SELECT count(*) FROM rowdata_send") datagrams"
# grep -c exits 1 on a count of 0, which is the good outcome.
echo "unanswered requests: $(grep -c 'no acknowledgement' "$SIMLOG" || true)"
