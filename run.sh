#!/usr/bin/env bash
# Builds the Varnel-Cloud station and runs it.
#
#   ./run.sh            serial device of the station's settings present: the
#                       station alone, from build/station/; otherwise the live demo
#   ./run.sh --demo     the live demo even when the device is there
#   ./run.sh --station  the station alone, whatever the device
#   ./run.sh --no-build skip installing and building
#
# The demo runs a copy of the station in build/demo/ (kept between runs, so its
# history grows) against the simulated concentrator with its tank instruments
# and the test cloud, all on this machine. Ctrl-C stops everything it started.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=$ROOT/build
STAGE=$BUILD/stage
DEMO=$BUILD/demo
# shellcheck source=tools/concentrator_sim/demo_lib.sh
. "$ROOT/tools/concentrator_sim/demo_lib.sh"

mode=auto
build=1
for arg in "$@"; do
  case $arg in
    --demo) mode=demo ;;
    --station) mode=station ;;
    --no-build) build=0 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $arg (try --help)" >&2; exit 2 ;;
  esac
done

say() { printf '\033[1m[run]\033[0m %s\n' "$*"; }
die() { printf '[run] %s\n' "$*" >&2; exit 1; }

# ------------------------------------------------------------------ build
if [ $build -eq 1 ]; then
  say "Checking the build dependencies"
  bash "$ROOT/scripts/install-deps.sh"
  if [ ! -f "$BUILD/build.ninja" ]; then
    say "Configuring $BUILD (RelWithDebInfo)"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  # The programs the run needs and the files staged beside the station.
  wanted=(varnel-station varnel-concentrator-sim varnel-cloud-server varnel_stage_db varnel_static)
  known=$(ninja -C "$BUILD" -t targets all 2>/dev/null | sed 's/:.*//')
  targets=()
  for t in "${wanted[@]}"; do
    if grep -qx "$t" <<<"$known"; then targets+=("$t"); fi
  done
  say "Building ${targets[*]}"
  cmake --build "$BUILD" --target "${targets[@]}" -- -j"$(nproc)"
fi

STATION=$STAGE/varnel-station
SIM=$BUILD/tools/concentrator_sim/varnel-concentrator-sim
CLOUD=$BUILD/tools/cloud_server/varnel-cloud-server
[ -x "$STATION" ] || die "The station program $STATION is missing; the build did not produce it."
[ -f "$STAGE/conf/config.ini" ] || die "The staged settings file $STAGE/conf/config.ini is missing."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  say "No display found: the station runs on Qt's offscreen platform (no window is shown)."
fi

# A program directory of its own, made once from the stage and kept: the
# program and its static files follow the build, the database and the settings
# file stay the directory's own (the stage's database is rebuilt with the schema).
prepare_program_dir() {
  local dir=$1
  mkdir -p "$dir/conf" "$dir/bin" "$dir/log" "$dir/static"
  cp -f "$STATION" "$dir/varnel-station.new" && mv -f "$dir/varnel-station.new" "$dir/varnel-station"
  cp -rf "$STAGE/static/." "$dir/static/"
  if [ ! -f "$dir/bin/data.db" ]; then
    cp "$STAGE/bin/data.db" "$dir/bin/data.db"
    say "Created the database $dir/bin/data.db"
  fi
  if [ ! -f "$dir/conf/config.ini" ]; then
    cp "$STAGE/conf/config.ini" "$dir/conf/config.ini"
    say "Created the settings $dir/conf/config.ini"
  else
    # Keys a newer station reads, added with their shipped values; the
    # directory's own values stay.
    ini_add_missing "$STAGE/conf/config.ini" "$dir/conf/config.ini"
  fi
}

# ------------------------------------------------------------------ hardware
# The station with real hardware runs from build/station/; its settings file
# names the serial port (the staged one until that directory exists).
SITE=$BUILD/station
site_conf=$SITE/conf/config.ini
[ -f "$site_conf" ] || site_conf=$STAGE/conf/config.ini
port=$(ini_get "$site_conf" SERVER serial_port || true)
if [ "$mode" = station ] || { [ "$mode" = auto ] && [ -n "$port" ] && [ -e "$port" ]; }; then
  prepare_program_dir "$SITE"
  say "Serial device ${port:-?}: starting the station from $SITE (settings $SITE/conf/config.ini)"
  cd "$SITE"
  exec ./varnel-station
fi

# ------------------------------------------------------------------ demo
say "No serial device at '${port}': running the demo with simulated devices in $DEMO"
[ -x "$SIM" ] || die "The simulator $SIM is missing; build target varnel-concentrator-sim."

prepare_program_dir "$DEMO"
mkdir -p "$DEMO/certs"
CONF=$DEMO/conf/config.ini

set -m # every program below leads its own process group
pids=()
cleanup() {
  trap - INT TERM HUP EXIT
  if [ ${#pids[@]} -gt 0 ]; then
    say "Stopping the demo"
    stop_group "${pids[@]}"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap '' PIPE

# The test cloud: CoAP on UDP and HTTPS on TCP, both on loopback.
if [ -x "$CLOUD" ]; then
  make_certs "$DEMO/certs" || die "could not make the test cloud's certificates (openssl)"
  rm -f "$DEMO/cloud.ports"
  "$CLOUD" --coap-port 0 --https-port 0 \
    --cert "$DEMO/certs/server.pem" --key "$DEMO/certs/server.key" \
    --instruments "$ROOT/tools/concentrator_sim/demo-cloud-instruments.json" \
    --record "$DEMO/log/cloud-record.log" --port-file "$DEMO/cloud.ports" \
    >>"$DEMO/log/cloud-server.log" 2>&1 &
  pids+=($!)
  wait_for_ports "$DEMO/cloud.ports" 10 || die "the test cloud did not start (see $DEMO/log/cloud-server.log)"
  coap_port=$(sed -n 's/^coap=//p' "$DEMO/cloud.ports")
  https_port=$(sed -n 's/^https=//p' "$DEMO/cloud.ports")
  [ -n "$coap_port" ] && [ -n "$https_port" ] || die "the test cloud did not say its ports ($DEMO/cloud.ports)"
  ini_set "$CONF" SERVER coap_host 127.0.0.1
  ini_set "$CONF" SERVER coap_port "$coap_port"
  ini_set "$CONF" URL cloud_base_url "https://127.0.0.1:$https_port"
  ini_set "$CONF" URL ca_file "$DEMO/certs/ca.pem"
  say "Test cloud: CoAP 127.0.0.1:$coap_port, HTTPS https://127.0.0.1:$https_port (log $DEMO/log/cloud-server.log)"
else
  say "The test cloud ($CLOUD) is not built: the station stores its cloud reports for resend."
fi

# The concentrator and its instruments on a pseudo-terminal.
rm -f "$DEMO/sim.path"
"$SIM" --link "$DEMO/ttyVARNEL" --log "$DEMO/log/concentrator-sim.log" >"$DEMO/sim.path" &
pids+=($!)
pty=$(wait_for_line "$DEMO/sim.path" 10) || die "the simulator did not start (see $DEMO/log/concentrator-sim.log)"
ini_set "$CONF" SERVER serial_port "$pty"
say "Simulated concentrator on $pty (traffic log $DEMO/log/concentrator-sim.log)"

# The station.
(cd "$DEMO" && exec ./varnel-station) &
station=$!
pids+=("$station")
# Should this script be killed outright, the guard still stops the demo.
start_watchdog $$ "${pids[@]}" >/dev/null
set +m # groups are made; no job notices on the terminal
say "Station started from $DEMO (logs in $DEMO/log, database $DEMO/bin/data.db)."
say "Tanks appear within seconds, alarms within a minute. Ctrl-C or closing the window stops the demo."

rc=0
wait "$station" || rc=$?
say "The station ended (exit code $rc)"
exit "$rc"
