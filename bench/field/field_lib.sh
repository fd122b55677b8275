# Shell helpers of the field figure scripts (sourced; functions only): the
# programs of a build, a work folder whose programs are stopped by their ids
# however the script ends, and a staged station on the simulator's
# pseudo-terminal.
. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tools/concentrator_sim/demo_lib.sh"

# field_programs BUILD: sets build (absolute), stage, sim and cloud; exits 2
# when one of them is not built.
field_programs() {
  build=$(cd "$1" && pwd)
  stage=$build/stage
  sim=$(find "$build/tools" -name varnel-concentrator-sim -type f -perm -u+x | head -n 1)
  cloud=$(find "$build/tools" -name varnel-cloud-server -type f -perm -u+x | head -n 1)
  local f
  for f in "$stage/varnel-station" "$sim" "$cloud"; do
    [ -x "$f" ] || { echo "missing $f (build first)" >&2; exit 2; }
  done
}

# field_workdir PREFIX: a work folder (WORK) and the list of started programs
# (pids), all stopped at the end; WORK is removed unless keep=1.
field_workdir() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  pids=()
  mounts=()
  trap field_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  set -m
}
field_cleanup() {
  stop_group "${pids[@]}"
  local m
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
  if [ "${keep:-0}" -eq 1 ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}

# replies SIMLOG: how many reports the station has acknowledged so far.
replies() { local n; n=$(grep -cE '<< 2\.0[45] ' "$1" 2>/dev/null); echo "${n:-0}"; }

# run_station NAME [SECTION.KEY=VALUE...] -- SIM-ARGS...: a fresh program
# directory (its log/ made by the station), the simulator on a pseudo-terminal
# and the station on it, pointed at the cloud on coap_port / https_port and
# started under $launcher when set. Sets prog, sim_pid, station_pid, simlog
# and started_s. A function named in $prepare runs on the program directory
# before the station starts.
run_station() {
  local name=$1; shift
  local overrides=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do overrides+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift
  prog=$WORK/$name
  mkdir -p "$prog"
  cp -r "$stage/." "$prog/"
  rm -rf "$prog/log"
  rm -f "$prog"/bin/data.db-*
  simlog=$WORK/$name-sim.log
  "$sim" "$@" --log "$simlog" >"$WORK/$name-sim.path" 2>"$WORK/$name-sim.err" &
  sim_pid=$!
  pids+=("$sim_pid")
  local pty kv key
  pty=$(wait_for_line "$WORK/$name-sim.path" 10) || { echo "simulator did not start" >&2; exit 1; }
  local conf=$prog/conf/config.ini
  ini_set "$conf" SERVER serial_port "$pty"
  ini_set "$conf" SERVER coap_host 127.0.0.1
  ini_set "$conf" SERVER coap_port "$coap_port"
  ini_set "$conf" URL cloud_base_url "https://127.0.0.1:$https_port"
  ini_set "$conf" URL ca_file "$WORK/certs/ca.pem"
  for kv in "${overrides[@]}"; do
    key=${kv%%=*}
    ini_set "$conf" "${key%%.*}" "${key#*.}" "${kv#*=}"
  done
  [ -z "${prepare:-}" ] || "$prepare" "$prog" || { echo "cannot prepare $name" >&2; exit 1; }
  started_s=$(date +%s)
  (cd "$prog" && exec ${launcher:-} ./varnel-station) >"$WORK/$name-station.out" 2>&1 &
  station_pid=$!
  pids+=("$station_pid")
}
