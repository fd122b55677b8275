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
# Storage faults, each at 4 reports/s, made with a real filesystem 20 s after
# the start and ended after the time given; each prints the reports
# acknowledged and stored once the fault is over (lost must be 0), the
# error-log lines written meanwhile, those that tell of the fault, and the
# station's resident memory at the end of the fault against before it:
#   full        bin/ and log/ on a 20 MB tmpfs that is filled (--full-s, 600)
#   readonly    bin/ bound read-only onto itself (--fault-s, 60)
#   deleted     data.db moved away, then put back (--fault-s)
#   emptied     data.db replaced by an empty file, then put back (--fault-s)
#   overwritten every page after the first overwritten while running, then
#               the file put back as it was (--fault-s)
#   overwritten-at-start  the same before the station starts (--fault-s)
#   basedata    the test cloud serves "vessel_diameter": "abc" for one of the
#               20 reed-pipe tanks (--basedata-s, 180): its reports acknowledged
#               and stored, those without a weight, and its base-data requests
#
# bench/field/field_figures.sh --build DIR [--figures LIST] [--burst N] [--kill-runs N] [--kill-after S]
#                              [--lock-s S] [--fault-s S] [--full-s S] [--basedata-s S] [--shots DIR] [--strict]
# --figures: comma-separated names from above (default burst,kill9,lock; "all"
# for every one). --shots DIR: screenshots of the whole screen before, in the
# middle of and after each fault (run the script under xvfb-run; the station
# then draws on that display). --strict: exit 1 when a fault figure lost a report. FIELD_KEEP=1
# keeps the work directory (logs, databases) for a look afterwards. The faults
# need root (mounts). Prints one line per figure. Every program it starts is
# stopped by its id.
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/field_lib.sh"

build="" burst=120 kill_runs=3 kill_after=20 lock_s=60 fault_s=60 full_s=600 basedata_s=180
figures=burst,kill9,lock shots="" strict=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --figures) figures=$2; shift 2 ;;
    --burst) burst=$2; shift 2 ;;
    --kill-runs) kill_runs=$2; shift 2 ;;
    --kill-after) kill_after=$2; shift 2 ;;
    --lock-s) lock_s=$2; shift 2 ;;
    --fault-s) fault_s=$2; shift 2 ;;
    --full-s) full_s=$2; shift 2 ;;
    --basedata-s) basedata_s=$2; shift 2 ;;
    --shots) shots=$2; shift 2 ;;
    --strict) strict=1; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ "$figures" = all ] && figures=burst,kill9,lock,full,readonly,deleted,emptied,overwritten,overwritten-at-start,basedata
wanted() { case ",$figures," in *",$1,"*) return 0 ;; esac; return 1; }
[ -n "$build" ] || { echo "usage: $0 --build DIR" >&2; exit 2; }
field_programs "$build"
if [ -n "$shots" ]; then
  [ -n "${DISPLAY:-}" ] || { echo "--shots needs a display (run under xvfb-run)" >&2; exit 2; }
  mkdir -p "$shots"
  export QT_QPA_PLATFORM=xcb
else
  export QT_QPA_PLATFORM=offscreen
fi
keep=${FIELD_KEEP:-0}
field_workdir varnel-field

make_certs "$WORK/certs" || { echo "cannot make certificates" >&2; exit 1; }
echo '{}' >"$WORK/instruments.json"
"$cloud" --coap-port 0 --https-port 0 --cert "$WORK/certs/server.pem" --key "$WORK/certs/server.key" \
  --instruments "$WORK/instruments.json" --http-record "$WORK/http.log" --port-file "$WORK/cloud.ports" \
  >"$WORK/cloud.log" 2>&1 &
cloud_pid=$!
pids+=("$cloud_pid")
wait_for_ports "$WORK/cloud.ports" 10 || { echo "test cloud did not start" >&2; exit 1; }
coap_port=$(sed -n 's/^coap=//p' "$WORK/cloud.ports")
https_port=$(sed -n 's/^https=//p' "$WORK/cloud.ports")

now_ms() { date +%s%3N; }
q() { sqlite3 -batch -noheader "$1" "$2" 2>/dev/null; }

# wait_stored COUNT DEADLINE PAUSE: until his_data of the current program
# directory holds COUNT rows or the clock passes DEADLINE (Unix seconds).
# Sets stored.
wait_stored() {
  stored=0
  while [ "$(date +%s)" -lt "$2" ]; do
    stored=$(q "$prog/bin/data.db" "SELECT count(*) FROM his_data;")
    [ "${stored:-0}" -ge "$1" ] && return 0
    sleep "$3"
  done
}

# settle LIMIT: the simulator is frozen; waits until every acknowledged report
# is stored (or LIMIT seconds). Sets acked, stored, lost. A report whose
# acknowledgement the frozen simulator has not read yet is stored without
# being counted, so more can be stored than were counted acknowledged.
settle() {
  kill -STOP "$sim_pid"
  sleep 0.3
  acked=$(replies "$simlog")
  wait_stored "$acked" $(( $(date +%s) + $1 )) 0.1
  lost=$(( acked > stored ? acked - stored : 0 ))
  kill -CONT "$sim_pid"
}

# --- burst
if wanted burst; then
  list=$(seq -s, 5001 $((5000 + burst)))
  run_station burst -- --instruments "$list" --interval 1 --gap-ms 30 --no-announce --seed 3
  deadline=$(( $(date +%s) + 300 ))
  while [ "$(replies "$simlog")" -lt "$burst" ] && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.05; done
  kill -STOP "$sim_pid"
  frozen=$(now_ms)
  acked=$(replies "$simlog")
  wait_stored "$acked" "$deadline" 0.02
  done_ms=$(now_ms)
  first=$(grep -m1 -E '<< 2\.0[45] ' "$simlog" | cut -c1-23)
  last=$(grep -E '<< 2\.0[45] ' "$simlog" | tail -n 1 | cut -c1-23)
  echo "burst: $acked reports acknowledged (first reply $first, last $last); all $stored in his_data $(( done_ms - frozen )) ms after the simulator stopped"
  kill -CONT "$sim_pid"
  stop_group "$station_pid" "$sim_pid"
fi

# --- kill -9 at 4 reports a second
wanted kill9 && for run in $(seq 1 "$kill_runs"); do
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
if wanted lock && [ "$lock_s" -gt 0 ]; then
  run_station lock -- --instruments "$(seq -s, 7001 7020)" --interval 5 --gap-ms 30 --no-announce --seed 9
  db=$prog/bin/data.db
  sleep 20
  { echo "BEGIN IMMEDIATE;"; sleep "$lock_s"; echo "COMMIT;"; } | sqlite3 "$db" &
  locker=$!
  pids+=("$locker")
  wait "$locker"
  sleep 2
  settle 60
  busy=$(grep -c "database write" "$prog/log/error.log" 2>/dev/null)
  echo "lock ${lock_s} s: $acked reports acknowledged, $stored in his_data, lost $lost, ${busy:-0} lines on the lock"
  stop_group "$station_pid" "$sim_pid"
fi

# --- storage faults

lost_any=0
log_lines() { local n; n=$(wc -l <"$prog/log/error.log" 2>/dev/null); echo "${n:-0}"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
shot() { [ -z "$shots" ] || import -window root "$shots/$1.png" 2>/dev/null; }

# Another program's write lock on the database, with the write-ahead log
# copied back into the file first, while ACTION runs on the file itself:
# "save" keeps a copy, "overwrite" saves and overwrites every page after the
# first (the rest of the schema with them).
with_db_locked() {
  python3 - "$1" "$2" "$1.saved" <<'PY'
import os, shutil, sqlite3, sys, time
db, action, saved = sys.argv[1:4]
c = sqlite3.connect(db, isolation_level=None, timeout=30)
while True:
    c.execute("PRAGMA wal_checkpoint(TRUNCATE)").fetchall()
    c.execute("BEGIN IMMEDIATE")
    wal = db + "-wal"
    if not os.path.exists(wal) or os.path.getsize(wal) == 0:
        break
    c.execute("ROLLBACK")
    time.sleep(0.05)
if action in ("save", "overwrite"):
    shutil.copyfile(db, saved)
if action == "overwrite":
    size = os.path.getsize(db)
    with open(db, "r+b") as f:
        f.seek(4096)
        f.write(os.urandom(size - 4096))
c.execute("ROLLBACK")
c.close()
PY
}

# The faults: make_X / mend_X, and prepare_X where the program directory
# needs it before the station starts.
prepare_full() {
  local fs=$WORK/full-fs
  mkdir -p "$fs" && mount -t tmpfs -o size=20m tmpfs "$fs" || return 1
  mounts+=("$fs")
  mkdir -p "$fs/bin" "$fs/log" "$1/log"
  cp "$1/bin/data.db" "$fs/bin/"
  local d
  for d in bin log; do
    mount --bind "$fs/$d" "$1/$d" || return 1
    mounts=("$1/$d" "${mounts[@]}")
  done
}
make_full() { dd if=/dev/zero of="$WORK/full-fs/filler" bs=1M 2>/dev/null; sync; }
mend_full() { rm -f "$WORK/full-fs/filler"; }
make_readonly() {
  mount --bind "$prog/bin" "$prog/bin" && mounts=("$prog/bin" "${mounts[@]}") &&
    mount -o remount,bind,ro "$prog/bin"
}
# Writable again in place, as a technician mends it: an unmount is refused
# while the station holds the database open through the mount.
mend_readonly() { mount -o remount,bind,rw "$prog/bin"; }
make_deleted() { mv "$prog/bin/data.db" "$prog/bin/data.db.away"; }
mend_deleted() { mv "$prog/bin/data.db.away" "$prog/bin/data.db"; }
make_emptied() { mv "$prog/bin/data.db" "$prog/bin/data.db.away" && : >"$prog/bin/data.db"; }
mend_emptied() { mv -f "$prog/bin/data.db.away" "$prog/bin/data.db"; }
make_overwritten() { with_db_locked "$prog/bin/data.db" overwrite; }
# Nothing commits to a file whose schema is overwritten, so the saved copy is
# what it held; it goes back in place, as a technician restores a backup.
mend_overwritten() { cat "$prog/bin/data.db.saved" 1<>"$prog/bin/data.db"; }
prepare_overwritten_at_start() { with_db_locked "$1/bin/data.db" overwrite; }
make_overwritten_at_start() { :; }
mend_overwritten_at_start() { mend_overwritten; }

# fault_figure NAME SECONDS: 4 reports/s; the fault from 20 s after the start
# (at the start for one prepared so) for SECONDS, then ended.
fault_figure() {
  local name=$1 secs=$2 fn=${1//-/_}
  prepare=""
  declare -F "prepare_$fn" >/dev/null && prepare=prepare_$fn
  run_station "$name" -- --instruments "$(seq -s, 8001 8020)" --interval 5 --gap-ms 30 --no-announce --seed 11
  prepare=""
  sleep 20
  local lines0 rss0 rss1 told alive=yes
  lines0=$(log_lines)
  rss0=$(rss_kb "$station_pid")
  shot "$name-before"
  "make_$fn" || { echo "$name: cannot make the fault" >&2; return; }
  sleep $(( secs / 2 ))
  shot "$name"
  sleep $(( secs - secs / 2 ))
  rss1=$(rss_kb "$station_pid")
  "mend_$fn"
  settle 180
  shot "$name-after"
  kill -0 "$station_pid" 2>/dev/null || alive=no
  told=$(tail -n +"$(( lines0 + 1 ))" "$prog/log/error.log" | grep -c "database write")
  echo "$name ${secs} s: $acked reports acknowledged, $stored in his_data, lost $lost;" \
    "error.log +$(( $(log_lines) - lines0 )) lines ($told on storing); RSS ${rss0} -> ${rss1} KiB; station running: $alive"
  [ "$lost" -eq 0 ] && [ "$alive" = yes ] || lost_any=1
  stop_group "$station_pid" "$sim_pid"
}

# base_data FIRST LAST [BAD]: the test cloud's base data for instruments FIRST
# to LAST (a name and a report interval, so the monitor shows their cards, and
# the tank); BAD, a product id, gets "vessel_diameter": "abc".
base_data() {
  python3 - "$WORK/instruments.json" "$1" "$2" "${3:-}" <<'PY'
import json, os, sys
path, first, last, bad = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
data = {}
for n in range(first, last + 1):
    pid = "20%d" % n
    data[pid] = {"product_id": pid, "device_name": "储罐 %d" % n, "dataup_interval": 5,
                 "product_version": "LT2", "vessel_type": 1, "nominal_volume": 15000, "media": 0,
                 "vessel_diameter": "abc" if pid == bad else 1900}
with open(path + ".new", "w") as f:
    json.dump(data, f, ensure_ascii=False)
os.replace(path + ".new", path)
PY
}

base_data 8001 8020
for f in full readonly deleted emptied overwritten overwritten-at-start; do
  wanted "$f" || continue
  secs=$fault_s
  [ "$f" = full ] && secs=$full_s
  fault_figure "$f" "$secs"
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
  mounts=()
done

# --- a base-data value of the wrong type from the cloud
if wanted basedata; then
  bad=208101
  base_data 8101 8120 "$bad"
  asked0=$(grep -c "$bad" "$WORK/http.log" 2>/dev/null)
  # Instrument 8101 comes first, so it has a reed-pipe level sensor (type 2).
  run_station basedata -- --instruments "$(seq -s, 8101 8120)" --interval 5 --gap-ms 30 --no-announce --seed 12
  sleep "$basedata_s"
  settle 180
  mine=$(grep -cE "<< 2\.0[45] [A-Za-z]+ $bad " "$simlog")
  kept=$(q "$prog/bin/data.db" "SELECT count(*) FROM his_data WHERE product_id = '$bad';")
  noweight=$(q "$prog/bin/data.db" "SELECT count(*) FROM his_data WHERE product_id = '$bad' AND quality = -32768;")
  asked=$(( $(grep -c "$bad" "$WORK/http.log" 2>/dev/null) - ${asked0:-0} ))
  lines=$(grep -c "$bad base data vessel_diameter" "$prog/log/error.log")
  echo "basedata ${basedata_s} s: $mine reports of $bad acknowledged, $kept in his_data, lost $(( mine > kept ? mine - kept : 0 ));" \
    "$noweight without a weight; $asked base-data requests for it; $lines error-log lines on the value;" \
    "all instruments: $acked acknowledged, $stored stored, lost $lost"
  [ "$mine" -le "$kept" ] && [ "$lost" -eq 0 ] || lost_any=1
  stop_group "$station_pid" "$sim_pid"
fi

[ "$strict" -eq 0 ] || [ "$lost_any" -eq 0 ]
