#!/usr/bin/env bash
# Field figures of the data path, measured on the staged station with the
# simulated concentrator and the test cloud on loopback:
#   burst   N instruments report as fast as the replies come; the simulator is
#           frozen after N replies; prints how long after the last reply every
#           acknowledged report is in his_data.
#   kill9   20 instruments every 5 s (4 reports/s); the station is killed with
#           SIGKILL after a while; prints acknowledged reports and stored ones.
#   lock    the same 4 reports/s while another program holds the database's
#           write lock for --lock-s seconds; prints reports lost and the busy
#           lines of the error log once the lock is gone.
#
# bench/field/field_figures.sh --build DIR [--burst N] [--kill-runs N] [--kill-after S] [--lock-s S]
# Prints one line per figure. Every program it starts is stopped by its id.
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/field_lib.sh"

build="" burst=120 kill_runs=3 kill_after=20 lock_s=60
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --burst) burst=$2; shift 2 ;;
    --kill-runs) kill_runs=$2; shift 2 ;;
    --kill-after) kill_after=$2; shift 2 ;;
    --lock-s) lock_s=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$build" ] || { echo "usage: $0 --build DIR" >&2; exit 2; }
field_programs "$build"
export QT_QPA_PLATFORM=offscreen
field_workdir varnel-field

make_certs "$WORK/certs" || { echo "cannot make certificates" >&2; exit 1; }
echo '{}' >"$WORK/instruments.json"
"$cloud" --coap-port 0 --https-port 0 --cert "$WORK/certs/server.pem" --key "$WORK/certs/server.key" \
  --instruments "$WORK/instruments.json" --port-file "$WORK/cloud.ports" >"$WORK/cloud.log" 2>&1 &
cloud_pid=$!
pids+=("$cloud_pid")
wait_for_ports "$WORK/cloud.ports" 10 || { echo "test cloud did not start" >&2; exit 1; }
coap_port=$(sed -n 's/^coap=//p' "$WORK/cloud.ports")
https_port=$(sed -n 's/^https=//p' "$WORK/cloud.ports")

now_ms() { date +%s%3N; }
q() { sqlite3 -batch -noheader "$1" "$2" 2>/dev/null; }

# --- burst
list=$(seq -s, 5001 $((5000 + burst)))
run_station burst -- --instruments "$list" --interval 1 --gap-ms 30 --no-announce --seed 3
db=$prog/bin/data.db
deadline=$(( $(date +%s) + 300 ))
while [ "$(replies "$simlog")" -lt "$burst" ] && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.05; done
kill -STOP "$sim_pid"
frozen=$(now_ms)
acked=$(replies "$simlog")
stored=0
while [ "$(date +%s)" -lt "$deadline" ]; do
  stored=$(q "$db" "SELECT count(*) FROM his_data;")
  [ "${stored:-0}" -ge "$acked" ] && break
  sleep 0.02
done
done_ms=$(now_ms)
first=$(grep -m1 -E '<< 2\.0[45] ' "$simlog" | cut -c1-23)
last=$(grep -E '<< 2\.0[45] ' "$simlog" | tail -n 1 | cut -c1-23)
echo "burst: $acked reports acknowledged (first reply $first, last $last); all $stored in his_data $(( done_ms - frozen )) ms after the simulator stopped"
kill -CONT "$sim_pid"
stop_group "$station_pid" "$sim_pid"

# --- kill -9 at 4 reports a second
for run in $(seq 1 "$kill_runs"); do
  run_station "kill$run" -- --instruments "$(seq -s, 6001 6020)" --interval 5 --gap-ms 30 --no-announce --seed "$run"
  sleep "$kill_after"
  sleep "0.$(( run * 37 % 100 ))"  # a different point of the processing cycle each run
  kill -KILL "$station_pid"
  kill -STOP "$sim_pid"
  sleep 0.3
  acked=$(replies "$simlog")
  stored=$(q "$prog/bin/data.db" "SELECT count(*) FROM his_data;")
  echo "kill9 run $run: $acked reports acknowledged, $stored in his_data, lost $(( acked - stored ))"
  kill -CONT "$sim_pid"
  stop_group "$sim_pid"
done

# --- a backup tool holds the database
if [ "$lock_s" -gt 0 ]; then
  run_station lock -- --instruments "$(seq -s, 7001 7020)" --interval 5 --gap-ms 30 --no-announce --seed 9
  db=$prog/bin/data.db
  sleep 20
  { echo "BEGIN IMMEDIATE;"; sleep "$lock_s"; echo "COMMIT;"; } | sqlite3 "$db" &
  locker=$!
  pids+=("$locker")
  wait "$locker"
  sleep 2
  kill -STOP "$sim_pid"
  sleep 0.3
  acked=$(replies "$simlog")
  deadline=$(( $(date +%s) + 60 ))
  stored=0
  while [ "$(date +%s)" -lt "$deadline" ]; do
    stored=$(q "$db" "SELECT count(*) FROM his_data;")
    [ "${stored:-0}" -ge "$acked" ] && break
    sleep 0.1
  done
  busy=$(grep -c "database busy" "$prog/log/error.log" 2>/dev/null)
  echo "lock ${lock_s} s: $acked reports acknowledged, $stored in his_data, lost $(( acked - stored )), ${busy:-0} busy lines"
  kill -CONT "$sim_pid"
  stop_group "$station_pid" "$sim_pid"
fi
