#!/usr/bin/env bash
# The package's systemd user unit as a site runs it, under a real systemd
# user manager started for the test in a private mount namespace (so it also
# runs where init is not systemd): /run/systemd, /run/user and /opt are the
# namespace's own, the unpacked package is bind-mounted at
# /opt/varnel-station, and the station, the manager and the simulated
# concentrator run as an unprivileged account.
#   - a serial port that appears PORT_DELAY seconds after the start is opened
#     (the unit passes --wait-for-port; the station waits instead of failing);
#   - kill -9 six times within a minute: the unit brings the station back
#     each time and never ends "failed";
#   - the package's prerm (remove) stops the unit through the user manager,
#     and nothing starts it again.
# Prints the figures (seconds): port seen after it appeared, and each restart
# from kill -9 to the new station answering its line.
#   user_unit_test.sh <package dir> <concentrator simulator> [PORT_DELAY, default 7]
# Exit 0 pass, 1 fail, 77 skipped (no systemd, no unshare, no mounts).
set -euo pipefail

DEB_DIR=$1 SIM=$2 PORT_DELAY=${3:-7}
# shellcheck source=package_lib.sh
. "$(dirname "$0")/package_lib.sh"
need dpkg-deb unshare setpriv flock
[ -x /lib/systemd/systemd ] || { echo "SKIP: systemd is not installed (scripts/install-deps.sh installs it)"; exit 77; }
[ -x "$SIM" ] || { echo "SKIP: no concentrator simulator at $SIM"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for the mount namespace and the cgroups"; exit 77; }
deb=$(package_deb "$DEB_DIR")

# Into a private mount namespace, once.
if [ -z "${VARNEL_UNIT_TEST_INSIDE:-}" ]; then
    if ! unshare -m --propagation private true 2>/dev/null; then
        echo "SKIP: no private mount namespace here (unshare -m)"
        exit 77
    fi
    exec env VARNEL_UNIT_TEST_INSIDE=1 unshare -m --propagation private -- bash "$0" "$@"
fi

OP_UID=65534
OP_GID=$(getent passwd "$OP_UID" | cut -d: -f4)
WORK=$(mktemp -d /tmp/varnel-unit.XXXXXX)
chmod 755 "$WORK"
HOME_DIR=$WORK/home
RUNTIME=/run/user/$OP_UID
APP=/opt/varnel-station
CG1=/sys/fs/cgroup/systemd/varnel-unit-test-$$
CG2=/sys/fs/cgroup/unified/varnel-unit-test-$$
manager="" sim=""

cleanup() {
    set +e
    # The manager stops its units (the station) before it ends.
    if [ -n "$manager" ]; then
        kill -TERM "$manager" 2>/dev/null
        wait "$manager" 2>/dev/null
    fi
    if [ -n "$sim" ]; then
        kill -TERM "$sim" 2>/dev/null
        wait "$sim" 2>/dev/null
    fi
    for cg in "$CG1" "$CG2"; do
        [ -d "$cg" ] && find "$cg" -depth -type d -exec rmdir {} + 2>/dev/null
    done
    [ -n "${VARNEL_KEEP:-}" ] && echo "kept: $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT
skip() { echo "SKIP: $*"; exit 77; }

# The program as the operator, in place of the calling (sub)shell: started as
# ( exec_as_operator ... ) &, $! is then the program's own pid.
exec_as_operator() {
    exec setpriv --reuid="$OP_UID" --regid="$OP_GID" --clear-groups \
        env -i HOME="$HOME_DIR" XDG_RUNTIME_DIR="$RUNTIME" PATH=/usr/bin:/bin "$@"
}
as_operator() { (exec_as_operator "$@"); }
ctl() { as_operator systemctl --user "$@"; }
prop() { ctl show -p "$2" --value "$1"; }

# ---------------------------------------------------------------- the namespace's own /run and /opt
mount -t tmpfs tmpfs /run/systemd 2>/dev/null || { mkdir -p /run/systemd && mount -t tmpfs tmpfs /run/systemd; } \
    || skip "cannot mount a tmpfs on /run/systemd"
mkdir -p /run/systemd/system  # what tells systemd it may run as a user manager
mkdir -p /run/user && mount -t tmpfs tmpfs /run/user || skip "cannot mount a tmpfs on /run/user"
mkdir -m 700 "$RUNTIME" && chown "$OP_UID:$OP_GID" "$RUNTIME"
mount -t tmpfs tmpfs /opt || skip "cannot mount a tmpfs on /opt"
mkdir "$APP"

# The package unpacked and laid out as its postinst does for the operator.
mkdir -p "$WORK/root" "$WORK/ctl"
dpkg-deb -x "$deb" "$WORK/root"
dpkg-deb -e "$deb" "$WORK/ctl"
mount --bind "$WORK/root$APP" "$APP"
mkdir "$APP/conf" "$APP/bin" "$APP/log"
cp "$APP/defaults/config.ini" "$APP/conf/config.ini"
cp "$APP/defaults/data.db" "$APP/bin/data.db"
port=$WORK/line/ttySIM
mkdir -m 755 "$WORK/line"
sed -i "s|^serial_port = .*|serial_port = $port|" "$APP/conf/config.ini"
chown -R "$OP_UID:$OP_GID" "$APP/conf" "$APP/bin" "$APP/log" "$WORK/line"
# A lock file a station started by hand as root left behind, naming a
# process long gone: the operator's station must put its own in its place.
echo 4194000 >"$APP/log/station.lock"
chmod 644 "$APP/log/station.lock"
mkdir -p "$HOME_DIR/.config/systemd/user"
cp "$WORK/root/usr/lib/systemd/user/varnel-station.service" "$HOME_DIR/.config/systemd/user/"
chown -R "$OP_UID:$OP_GID" "$HOME_DIR"

# ---------------------------------------------------------------- the user manager
mkdir -p "$CG1" "$CG2" 2>/dev/null || skip "cannot make a cgroup for the user manager"
chown -R "$OP_UID:$OP_GID" "$CG1" "$CG2"
(
    echo "$BASHPID" >"$CG1/cgroup.procs"
    echo "$BASHPID" >"$CG2/cgroup.procs"
    exec setpriv --reuid="$OP_UID" --regid="$OP_GID" --clear-groups \
        env -i HOME="$HOME_DIR" XDG_RUNTIME_DIR="$RUNTIME" PATH=/usr/bin:/bin /lib/systemd/systemd --user
) >"$WORK/manager.log" 2>&1 &
manager=$!
for _ in $(seq 100); do [ -S "$RUNTIME/systemd/private" ] && break; sleep 0.1; done
[ -S "$RUNTIME/systemd/private" ] || skip "the user manager did not start: $(tail -n 5 "$WORK/manager.log")"
# What the autostart entry hands over from the session: here no display.
ctl set-environment QT_QPA_PLATFORM=offscreen \
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
answered() { grep -c '<< 2.04' "$WORK/line/sim.log" 2>/dev/null || true; }
answers_beyond() { [ "$(answered)" -gt "$1" ]; }
# Waits up to $1 seconds for the command that follows to succeed.
within() {
    local limit=$1
    shift
    local end=$(($(date +%s) + limit))
    until "$@"; do
        [ "$(date +%s)" -lt "$end" ] || return 1
        sleep 0.05
    done
}
station_pid() { prop varnel-station.service MainPID; }
# A station other than pid $1 runs.
another_station() {
    local p
    p=$(station_pid)
    [ "$p" != "$1" ] && [ "$p" != 0 ]
}

# ---------------------------------------------------------------- the port appears after the start
ctl start varnel-station.service
within 20 grep -qs 'cannot open' "$APP/log/error.log" || fail "the station did not report the missing port: $(tail -n 5 "$APP/log/error.log" 2>/dev/null)"
[ "$(prop varnel-station.service ActiveState)" = active ] || fail "the unit is $(prop varnel-station.service ActiveState) with the port missing"
first_pid=$(station_pid)
[ "$(head -n 1 "$APP/log/station.lock")" = "$first_pid" ] \
    || fail "the lock file names $(head -n 1 "$APP/log/station.lock"), the station is $first_pid"
[ "$(stat -c %u "$APP/log/station.lock")" = "$OP_UID" ] || fail "the root-owned lock file was not replaced"
sleep "$PORT_DELAY"
[ "$(station_pid)" = "$first_pid" ] || fail "the station restarted while it waited for the port"
(exec_as_operator "$SIM" --instruments 1001 --interval 1 --link "$port" --log "$WORK/line/sim.log") \
    >"$WORK/line/sim.out" 2>&1 &
sim=$!
appeared=$(now)
within 20 grep -qs 'reopened' "$APP/log/error.log" || fail "the port that appeared was not opened: $(tail -n 5 "$APP/log/error.log")"
opened=$(since "$appeared")
within 20 answers_beyond 0 || fail "the station does not answer the simulator"
echo "figure: port appearing ${PORT_DELAY} s after the start opened after ${opened} s"

# ---------------------------------------------------------------- kill -9, six times within a minute
started=$(now)
for i in 1 2 3 4 5 6; do
    pid=$(station_pid)
    [ "$pid" -gt 0 ] || fail "no station before kill $i"
    before=$(answered)
    killed=$(now)
    kill -KILL "$pid"
    within 30 another_station "$pid" || fail "no new station after kill $i"
    within 30 answers_beyond "$before" || fail "the station after kill $i does not answer"
    echo "figure: kill -9 number $i: answering again after $(since "$killed") s"
done
total=$(since "$started")
awk -v t="$total" 'BEGIN { exit !(t < 60) }' || fail "the six kills took ${total} s, more than a minute"
[ "$(prop varnel-station.service ActiveState)" = active ] || fail "after six kills in ${total} s the unit is $(prop varnel-station.service ActiveState)"
[ "$(prop varnel-station.service NRestarts)" = 6 ] || fail "NRestarts=$(prop varnel-station.service NRestarts)"
echo "figure: six kills within ${total} s, unit active"

# ---------------------------------------------------------------- removal stops it for good
pid=$(station_pid)
dir=$APP sh "$WORK/ctl/prerm" remove >"$WORK/prerm.log" 2>&1 || fail "prerm: $(cat "$WORK/prerm.log")"
! kill -0 "$pid" 2>/dev/null || fail "prerm left the station running"
sleep 6
[ "$(prop varnel-station.service ActiveState)" = inactive ] || fail "after prerm the unit is $(prop varnel-station.service ActiveState)"
! flock -n "$APP/log/station.lock" true 2>/dev/null && fail "a station runs again after prerm"
grep -q 'station stopping on SIGTERM' "$APP/log/error.log" || fail "the station was not stopped cleanly"
echo "user unit: ok"
