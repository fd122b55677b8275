#!/usr/bin/env bash
# Log and clock figures, measured on the staged station with the simulated
# concentrator on a pseudo-terminal (50 instruments every 5 s: 10 reports a
# second at 115200 baud) and the cloud silent:
#   silent   the test cloud takes every datagram and request and never answers
#            (CoAP and HTTPS alike: the instruments' base data never comes); prints the
#            growth of error.log per hour and of data.log per day, from the
#            bytes added after a warm-up, and the rate actually reached.
#   refused  the same with nothing listening on the cloud's ports ("port
#            unreachable" and "connection refused" at once instead of the waits).
#   cap      log_total_mb = 1 (data.log rotated daily, so one day fills it):
#            samples the size of log/ every second; prints the largest total,
#            the largest single file and the files log/ held at the end.
#   clock    the station under libfaketime (monotonic clock left alone), the
#            wall clock stepped by --step (default -1h) a minute after the
#            start; prints when the resends ("06" datagrams) reach the cloud,
#            in seconds after the station started (due every 300 s).
#
# bench/field/log_figures.sh --build DIR [--only NAME] [--run-s S] [--cap-s S] [--clock-s S] [--step -1h|+1d] [--keep]
# (--keep leaves the program directories and logs in the work folder it names)
# Prints one line per figure. Every program it starts is stopped by its id.
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/field_lib.sh"

build="" only="" run_s=600 cap_s=900 clock_s=660 step=-1h warm_s=30 keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --run-s) run_s=$2; shift 2 ;;
    --cap-s) cap_s=$2; shift 2 ;;
    --clock-s) clock_s=$2; shift 2 ;;
    --step) step=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$build" ] || { echo "usage: $0 --build DIR" >&2; exit 2; }
field_programs "$build"
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
export QT_QPA_PLATFORM=offscreen
field_workdir varnel-logs

wants() { [ -z "$only" ] || [ "$only" = "$1" ]; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
# 50 instruments every 5 s: 10 reports a second.
sim_args=(--instruments "$(seq -s, 8001 8050)" --interval 5 --gap-ms 30 --no-announce --event-chance 0 --seed 5)

make_certs "$WORK/certs" || { echo "cannot make certificates" >&2; exit 1; }
echo '{}' >"$WORK/instruments.json"

# start_cloud NAME: the test cloud, taking every datagram (recorded one per
# line) and base-data request and answering none. Sets coap_port, https_port, cloud_pid.
start_cloud() {
  local name=$1
  "$cloud" --coap-port 0 --https-port 0 --cert "$WORK/certs/server.pem" --key "$WORK/certs/server.key" \
    --instruments "$WORK/instruments.json" --reply '*=silence' --reply 'http /repeaterapp/getinfobyid silence' --record "$WORK/$name-cloud.rec" \
    --port-file "$WORK/$name-cloud.ports" >"$WORK/$name-cloud.log" 2>&1 &
  cloud_pid=$!
  pids+=("$cloud_pid")
  wait_for_ports "$WORK/$name-cloud.ports" 10 || { echo "test cloud did not start" >&2; exit 1; }
  coap_port=$(sed -n 's/^coap=//p' "$WORK/$name-cloud.ports")
  https_port=$(sed -n 's/^https=//p' "$WORK/$name-cloud.ports")
}

# growth NAME SECONDS: runs the station a warm-up and SECONDS more; prints the
# rate reached and the growth of both logs.
growth() {
  local name=$1 seconds=$2 e0 d0 r0 e1 d1 r1
  sleep "$warm_s"
  e0=$(size_of "$prog/log/error.log"); d0=$(size_of "$prog/log/data.log"); r0=$(replies "$simlog")
  sleep "$seconds"
  e1=$(size_of "$prog/log/error.log"); d1=$(size_of "$prog/log/data.log"); r1=$(replies "$simlog")
  awk -v n="$name" -v s="$seconds" -v e="$((e1 - e0))" -v d="$((d1 - d0))" -v r="$((r1 - r0))" 'BEGIN {
    rate = r / s
    printf "%s: %.1f reports/s over %d s; error.log +%d bytes = %.1f KB/h (%.2f MB/day); data.log %.1f MB/day (%.1f MB/day at 10/s)\n",
      n, rate, s, e, e / s * 3600 / 1000, e / s * 86400 / 1e6, d / s * 86400 / 1e6, (rate > 0 ? d / s * 86400 / 1e6 * 10 / rate : 0)
  }'
  echo "$name: error.log lines: $(grep -c '' "$prog/log/error.log"), of them with \"(repeated\": $(grep -c '(repeated' "$prog/log/error.log")"
}

echo "log figures on $(nproc) cores, load at start: $(cut -d' ' -f1-3 /proc/loadavg)"

if wants silent; then
  start_cloud silent
  run_station silent -- "${sim_args[@]}"
  growth silent "$run_s"
  stop_group "$station_pid" "$sim_pid" "$cloud_pid"
fi

if wants refused; then
  # A port nothing listens on.
  coap_port=$(free_port) https_port=$(free_port)
  run_station refused -- "${sim_args[@]}"
  growth refused "$run_s"
  stop_group "$station_pid" "$sim_pid"
fi

if wants cap; then
  start_cloud cap
  run_station cap DEFAULT.log_total_mb=1 -- "${sim_args[@]}"
  largest_total=0 largest_file=0
  for _ in $(seq 1 "$cap_s"); do
    sleep 1
    t=$(find "$prog/log" -type f -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
    f=$(find "$prog/log" -type f -printf '%s\n' 2>/dev/null | sort -n | tail -n 1)
    [ "$t" -gt "$largest_total" ] && largest_total=$t
    [ "${f:-0}" -gt "$largest_file" ] && largest_file=$f
  done
  echo "cap 1 MiB (1048576 bytes), $cap_s s at $(awk -v r="$(replies "$simlog")" -v s="$cap_s" 'BEGIN { printf "%.1f", r / s }') reports/s:" \
    "largest total $largest_total bytes, largest file $largest_file bytes; at the end:" \
    "$(cd "$prog/log" && find . -type f -printf '%f %s, ' | sort)"
  stop_group "$station_pid" "$sim_pid" "$cloud_pid"
fi

if wants clock; then
  if [ -z "$faketime_lib" ]; then
    echo "clock: skipped, libfaketime is not installed (scripts/install-deps.sh installs it)"
  else
    start_cloud clock
    echo "+0" >"$WORK/faketime"
    launcher="env LD_PRELOAD=$faketime_lib FAKETIME_TIMESTAMP_FILE=$WORK/faketime FAKETIME_NO_CACHE=1 DONT_FAKE_MONOTONIC=1"
    run_station clock -- "${sim_args[@]}"
    launcher=""
    sleep 60
    echo "$step" >"$WORK/faketime"
    stepped=$(( $(date +%s) - started_s ))
    resends=""
    seen=0
    while [ $(( $(date +%s) - started_s )) -lt "$clock_s" ]; do
      sleep 1
      n=$(grep -cE '^4002....b23036ff' "$WORK/clock-cloud.rec" 2>/dev/null)
      if [ "${n:-0}" -gt "$seen" ]; then
        resends="$resends $(( $(date +%s) - started_s ))"
        seen=$n
      fi
    done
    wall=$(sqlite3 -batch -noheader "$prog/bin/data.db" "SELECT max(time) - min(time) FROM his_data" 2>/dev/null)
    echo "clock: wall clock stepped $step at ${stepped} s; resends at${resends:- (none)} s after the start (due every 300 s);" \
      "his_data times span ${wall:-?} s over $clock_s s"
    stop_group "$station_pid" "$sim_pid" "$cloud_pid"
  fi
fi
