#!/usr/bin/env bash
# End-to-end run: the real station, the simulated concentrator with three
# instruments and the test cloud, on loopback, in a throwaway copy of the
# stage. Asserts from the station's database, the simulator's traffic log and
# the cloud's record that reports, alarms and configuration went all the way.
#
# e2e_station_run.sh --stage DIR --station EXE --sim EXE --cloud EXE
# Exit 0 pass, 1 fail (a missing program or tool is a failure too).
# E2E_KEEP=1 keeps the work directory for a look afterwards.
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
# shellcheck source=../../tools/concentrator_sim/demo_lib.sh
. "$ROOT/tools/concentrator_sim/demo_lib.sh"

stage="" station="" sim="" cloud=""
while [ $# -gt 0 ]; do
  case $1 in
    --stage) stage=$2; shift 2 ;;
    --station) station=$2; shift 2 ;;
    --sim) sim=$2; shift 2 ;;
    --cloud) cloud=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

missing() { echo "FAIL: $*"; exit 1; }
[ -x "$station" ] || missing "station program not built: $station"
[ -x "$sim" ] || missing "simulator not built: $sim"
[ -x "$cloud" ] || missing "test cloud server not built: $cloud"
for f in conf/config.ini bin/data.db static/qss/monitor.qss; do
  [ -f "$stage/$f" ] || missing "stage lacks $f"
done
command -v sqlite3 >/dev/null || missing "sqlite3 CLI missing (scripts/install-deps.sh installs it)"
command -v openssl >/dev/null || missing "openssl missing (scripts/install-deps.sh installs it)"

export QT_QPA_PLATFORM=offscreen # no window, also where a display exists
WORK=$(mktemp -d "${TMPDIR:-/tmp}/varnel-e2e.XXXXXX")
PROG=$WORK/prog
DB=$PROG/bin/data.db
pids=()
cleanup() {
  stop_group "${pids[@]}"
  if [ "${E2E_KEEP:-0}" = 1 ]; then echo "work directory kept: $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
trap '' PIPE # a closed output pipe must not skip the clean-up
set -m # each helper leads its own process group, so it can be stopped whole

program_dir_from_stage "$stage" "$station" "$PROG" || { echo "FAIL: could not make the program directory"; exit 1; }
CONF=$PROG/conf/config.ini

# --- test cloud
make_certs "$WORK/certs" || { echo "FAIL: could not make certificates"; exit 1; }
# Base data for one instrument, so the station's fetch has something to land.
cat >"$WORK/instruments.json" <<'EOF'
{"2091003": {"product_id": "2091003", "device_name": "E2E tank 3", "vessel_no": "E2E-3", "product_version": "LT300-T2"}}
EOF
RECORD=$WORK/cloud-record.log
"$cloud" --coap-port 0 --https-port 0 \
  --cert "$WORK/certs/server.pem" --key "$WORK/certs/server.key" \
  --instruments "$WORK/instruments.json" \
  --record "$RECORD" --port-file "$WORK/cloud.ports" >"$WORK/cloud-server.log" 2>&1 &
pids+=($!)
wait_for_ports "$WORK/cloud.ports" 10 || { echo "FAIL: test cloud did not start"; cat "$WORK/cloud-server.log"; exit 1; }
coap_port=$(sed -n 's/^coap=//p' "$WORK/cloud.ports")
https_port=$(sed -n 's/^https=//p' "$WORK/cloud.ports")
[ -n "$coap_port" ] && [ -n "$https_port" ] || { echo "FAIL: test cloud did not say its ports"; exit 1; }

# --- simulator: three instruments every 2 s; one loses its pressure sensor,
# one goes above its pressure alarm, early and for a few reports.
cat >"$WORK/sim.json" <<'EOF'
{
  "interval": 2, "event_chance": 0, "seed": 5, "announce": ["s9", "p4"],
  "instruments": [
    {"number": 91001, "level_sensor": 2, "first_event": "pressure_fault", "first_event_report": 3, "first_event_length": 3},
    {"number": 91002, "level_sensor": 0, "first_event": "pressure_high", "first_event_report": 4, "first_event_length": 3},
    {"number": 91003, "level_sensor": 1}
  ]
}
EOF
SIMLOG=$WORK/sim.log
"$sim" --config "$WORK/sim.json" --log "$SIMLOG" >"$WORK/sim.path" 2>"$WORK/sim.err" &
pids+=($!)
pty=$(wait_for_line "$WORK/sim.path" 10) || { echo "FAIL: simulator did not start"; cat "$WORK/sim.err"; exit 1; }

ini_set "$CONF" SERVER serial_port "$pty"
ini_set "$CONF" SERVER coap_host 127.0.0.1
ini_set "$CONF" SERVER coap_port "$coap_port"
ini_set "$CONF" URL cloud_base_url "https://127.0.0.1:$https_port"
ini_set "$CONF" URL ca_file "$WORK/certs/ca.pem"

# Configuration waiting before the station starts: an interval for one
# instrument and a temperature alarm pair for another. The values differ from
# what the instruments report on their own, so only delivery can close them.
now=$(date +%s)
sqlite3 "$DB" "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, create_time, creator_id)
               VALUES (0, '2091003', 's0', 'dataup_interval', '3', '1', $now, 0),
                      (0, '2091001', 't4', 'temperature_alarm', '-30,55', '1', $now, 0);" \
  || { echo "FAIL: could not queue configuration"; exit 1; }

# --- the station
(cd "$PROG" && exec ./varnel-station) >"$WORK/station.out" 2>&1 &
station_pid=$!
pids+=("$station_pid")
# Should this script be killed outright (a runner's time-out), the guard still
# stops the station, the simulator and the cloud.
start_watchdog $$ "${pids[@]}" >/dev/null
set +m # groups are made; no job notices on the terminal

q() { sqlite3 -batch -noheader "$DB" "$1" 2>/dev/null; }

check() {
  failures=()
  for pid in 2091001 2091002 2091003; do
    [ "$(q "SELECT count(*) FROM his_data WHERE product_id = '$pid';")" -ge 2 ] 2>/dev/null \
      || failures+=("no telemetry history for $pid")
  done
  # A pressure fault and a pressure alarm were judged abnormal, and the
  # concentrator was told to sound the alarm.
  [ "$(q "SELECT count(*) FROM his_data WHERE product_id = '2091001' AND pressure_status = 120;")" -ge 1 ] 2>/dev/null \
    || failures+=("pressure fault of 2091001 not judged 120")
  [ "$(q "SELECT count(*) FROM his_data WHERE product_id = '2091002' AND pressure_status = 2;")" -ge 1 ] 2>/dev/null \
    || failures+=("high pressure of 2091002 not judged 2")
  grep -q '<< o3 01 alarm output ON' "$SIMLOG" 2>/dev/null || failures+=("no alarm-on command reached the concentrator")
  # Both episodes are over after a few reports: the last command switched the alarm off.
  [ "$(grep '<< o3 ' "$SIMLOG" 2>/dev/null | tail -n 1 | grep -c 'o3 00 alarm output off')" = 1 ] \
    || failures+=("the alarm output was not switched off once the alarms cleared")
  # Station and devices understood each other: nothing refused, nothing garbled.
  ! grep -qE '<< 4\.06|<< unreadable|no acknowledgement' "$SIMLOG" 2>/dev/null \
    || failures+=("refused, unreadable or unanswered frames in the simulator log")
  # Queued configuration delivered, reported back and closed as done.
  [ "$(q "SELECT count(*) FROM device_config_log WHERE status = '3' AND end_time IS NOT NULL AND end_time <> ''
          AND ((product_id = '2091003' AND uri = 's0' AND val = '3')
            OR (product_id = '2091001' AND uri = 't4' AND val = '-30,55'));")" = 2 ] \
    || failures+=("queued configuration not closed with status 3")
  grep -q 'applied configuration: s0 set to 3' "$SIMLOG" 2>/dev/null || failures+=("simulator never got s0=3")
  [ "$(q "SELECT dataup_interval FROM realtime_data WHERE product_id = '2091003';")" = 3 ] \
    || failures+=("dataup_interval of 2091003 not 3")
  # Base data fetched over HTTPS, checked against the throwaway CA.
  [ "$(q "SELECT device_name FROM realtime_data WHERE product_id = '2091003';")" = "E2E tank 3" ] \
    || failures+=("base data of 2091003 never arrived from the cloud")
  # The cloud heard the forwarded reports ("05" in place of "o2").
  grep -qi '40 *02 *.. *.. *b2 *30 *35 *ff' "$RECORD" 2>/dev/null || failures+=("no forwarded telemetry at the cloud")
  [ ${#failures[@]} -eq 0 ]
}

deadline=$(( $(date +%s) + 100 ))
started=$(date +%s)
ok=0
while [ "$(date +%s)" -lt "$deadline" ]; do
  if ! kill -0 "$station_pid" 2>/dev/null; then
    echo "FAIL: the station ended early"
    break
  fi
  # Let it run at least a while so alarms can rise and clear.
  if [ $(( $(date +%s) - started )) -ge 20 ] && check; then ok=1; break; fi
  sleep 1
done

if [ $ok -eq 1 ] && ! kill -0 "$station_pid" 2>/dev/null; then
  echo "FAIL: the station ended"; ok=0
fi

if [ $ok -eq 1 ]; then
  echo "PASS after $(( $(date +%s) - started )) s:" \
    "$(q "SELECT count(*) FROM his_data;") history rows," \
    "$(grep -c '<< o3 01' "$SIMLOG") alarm-on commands," \
    "$(grep -ci '' "$RECORD") datagrams at the cloud"
  exit 0
fi

check || true
echo "FAIL:"
printf '  - %s\n' "${failures[@]}"
echo "--- realtime_data"; q "SELECT product_id, pressure_status, pressure_confirm, percent_status, percent_confirm, dataup_interval, temperature_alarm FROM realtime_data;"
echo "--- device_config_log"; q "SELECT * FROM device_config_log;"
echo "--- station output"; tail -n 20 "$WORK/station.out"
echo "--- error log"; tail -n 30 "$PROG/log/error.log" 2>/dev/null
echo "--- simulator log"; tail -n 40 "$SIMLOG" | cut -c1-220
echo "--- cloud server log"; tail -n 20 "$WORK/cloud-server.log"
exit 1
