#!/usr/bin/env bash
# Installs the package with dpkg into a throwaway root (its own passwd, group
# and debconf database; maintainer scripts run without chroot, on DPKG_ROOT,
# under fakeroot), then: the operator gets conf/, bin/, log/ and the group
# dialout; a site changes its settings and database; an upgrade to a newer
# package and a reinstall over itself keep both byte for byte; an older
# package whose schema is older than the site's database is refused before
# it unpacks anything; the installed station's first start adds missing
# settings keys, updates DEFAULT version and migrates an old database; a
# second station in the same directory is refused while the first keeps
# answering its line; another operator takes the site over (and the package
# takes the earlier one out of dialout again); root is refused; a removal
# stops the running station and keeps the site's files, a purge stops a
# station left running and removes them; a preseeded account that does not
# exist, and the advice given for it.
#   package_install_test.sh <source dir> <package dir> <scratch dir> <concentrator simulator>
set -euo pipefail

SOURCE=$1 DEB_DIR=$2 WORK=$3 SIM=$4
# shellcheck source=package_lib.sh
. "$(dirname "$0")/package_lib.sh"
need dpkg dpkg-deb fakeroot sqlite3 debconf-set-selections usermod flock
[ -x "$SIM" ] || { echo "SKIP: no concentrator simulator at $SIM"; exit 77; }

rm -rf "$WORK"
mkdir -p "$WORK"
deb=$(package_deb "$DEB_DIR")
version=$(shipped_version)
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
export DEBIAN_FRONTEND=noninteractive
unset DEBCONF_SYSTEMRC DEBIAN_HAS_FRONTEND DEBCONF_REDIR

# A newer version of the same package whose shipped settings gained a key.
mkdir -p "$WORK/newer"
dpkg-deb -R "$deb" "$WORK/newer"
newer_version="$version+upgrade1"
sed -i "s/^Version: .*/Version: $newer_version/" "$WORK/newer/DEBIAN/control"
printf '\n[EXPORT]\nfolder = ""\n' >>"$WORK/newer/opt/varnel-station/defaults/config.ini"
(cd "$WORK/newer" && find opt usr etc -type f -exec md5sum {} + >DEBIAN/md5sums)
fakeroot dpkg-deb -b "$WORK/newer" "$WORK/newer.deb" >/dev/null

# An older version whose program knows only an older schema; and one that
# knows the site's schema (a downgrade that works).
older_deb() {
    local name=$1 schema=$2
    rm -rf "$WORK/$name"
    dpkg-deb -R "$deb" "$WORK/$name"
    sed -i "s/^Version: .*/Version: 2.0.9/" "$WORK/$name/DEBIAN/control"
    sed -i "s/^schema=.*/schema=$schema/; s/^version=.*/version=2.0.9/" "$WORK/$name/DEBIAN/preinst"
    fakeroot dpkg-deb -b "$WORK/$name" "$WORK/$name.deb" >/dev/null
}
schema_version=$(sed -n 's/^schema=//p' "$WORK/newer/DEBIAN/preinst")
older_deb older-schema $((schema_version - 1))
older_deb same-schema "$schema_version"

# Processes this test starts, stopped by their pids whatever happens.
pids=()
stop_all() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_all EXIT

# ---------------------------------------------------------------- the root
make_root() {
    local root=$1
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" \
             "$root/etc" "$root/var/cache/debconf"
    : >"$root/var/lib/dpkg/status"
    cp /etc/debconf.conf "$root/etc/debconf.conf"
}
ROOT="$WORK/root"
make_root "$ROOT"
# The listing order is not the uid order: the first regular user is uid 1000.
cat >"$ROOT/etc/passwd" <<'EOF'
root:x:0:0:root:/root:/bin/bash
daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin
zhang:x:1001:1001:Zhang:/home/zhang:/bin/bash
li:x:1002:1002:Li:/home/li:/bin/bash
operator1:x:1000:1000:Operator:/home/operator1:/bin/bash
nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin
EOF
cat >"$ROOT/etc/group" <<'EOF'
root:x:0:
dialout:x:20:li
operator1:x:1000:
zhang:x:1001:
li:x:1002:
nogroup:x:65534:
EOF

STATE="$WORK/fakeroot.state"
: >"$STATE"
as_root() { fakeroot -i "$STATE" -s "$STATE" -- "$@"; }
# Reading the faked owners needs no save (which takes a second).
as_reader() { fakeroot -i "$STATE" -- "$@"; }
dpkg_root() { as_root dpkg --root="$ROOT" --force-script-chrootless --force-depends --force-not-root "$@"; }
debconf_root() { DPKG_ROOT="$ROOT" debconf-set-selections; }
owner() { as_reader stat -c '%u:%g %a' "$1"; }
status_of() { dpkg --root="$ROOT" -s varnel-station 2>/dev/null | sed -n 's/^Status: //p'; }
app="$ROOT/opt/varnel-station"

# ---------------------------------------------------------------- first install
dpkg_root -i "$deb" >"$WORK/install.log" 2>&1 || fail "install: $(cat "$WORK/install.log")"
[ "$(status_of)" = "install ok installed" ] || fail "status after install: $(status_of)"
# Nobody was asked: the output says whom the package took and how to change it.
grep -q 'the station runs for the account operator1, the first regular user (nobody was asked)' "$WORK/install.log" \
    && grep -q 'debconf-set-selections, then dpkg-reconfigure varnel-station' "$WORK/install.log" \
    || fail "the silent choice of the account was not reported: $(cat "$WORK/install.log")"
for sub in conf bin log; do
    [ "$(owner "$app/$sub")" = "1000:1000 755" ] || fail "$sub/ is $(owner "$app/$sub"), the first regular user's expected"
done
for f in conf/config.ini bin/data.db; do
    [ "$(owner "$app/$f")" = "1000:1000 644" ] || fail "$f is $(owner "$app/$f")"
done
cmp -s "$app/conf/config.ini" "$SOURCE/resources/conf/config.ini" || fail "first install did not lay out the shipped settings"
[ "$(owner "$app/varnel-station")" = "0:0 755" ] || fail "the program is $(owner "$app/varnel-station")"
grep -q '^dialout:x:20:li,operator1$' "$ROOT/etc/group" || fail "operator1 is not in dialout: $(grep dialout "$ROOT/etc/group")"
[ "$(DPKG_ROOT="$ROOT" debconf-show varnel-station 2>/dev/null | sed -n 's/^[* ]*varnel-station\/operator: //p')" = operator1 ] \
    || fail "the chosen operator is not kept for upgrades"
leftover=$(find "$app/conf" "$app/bin" -name '*.??????')
[ -z "$leftover" ] || fail "a temporary file was left behind: $leftover"

# ---------------------------------------------------------------- the site's own data
# Settings edited by a technician and by the running station; history in the database.
sed -i 's|^serial_port = .*|serial_port = /dev/ttySITE9   # the site'"'"'s port|' "$app/conf/config.ini"
sed -i '/^coap_host = /d' "$app/conf/config.ini"
printf '# kept by the site\n' >>"$app/conf/config.ini"
sqlite3 "$app/bin/data.db" \
    "INSERT INTO realtime_data (product_id, device_name, update_time) VALUES ('201001', '一号罐', 1700000000);
     INSERT INTO his_data (product_id, percent, percent_status, time) VALUES ('201001', 40.5, 0, 1700000000);
     PRAGMA wal_checkpoint(TRUNCATE);"
echo "2024-01-02 03:04:05 - earlier run" >"$app/log/error.log"
sha() { sha256sum "$app/conf/config.ini" "$app/bin/data.db" "$app/log/error.log" | awk '{print $1}' | tr '\n' ' '; }
site=$(sha)

# ---------------------------------------------------------------- upgrade, reinstall
dpkg_root -i "$WORK/newer.deb" >"$WORK/upgrade.log" 2>&1 || fail "upgrade: $(cat "$WORK/upgrade.log")"
[ "$(dpkg --root="$ROOT" -s varnel-station | sed -n 's/^Version: //p')" = "$newer_version" ] || fail "upgrade did not take"
[ "$(sha)" = "$site" ] || fail "the upgrade changed the site's settings, database or log"
grep -q '^\[EXPORT\]' "$app/defaults/config.ini" || fail "the newer shipped settings were not installed"
dpkg_root -i "$WORK/newer.deb" >"$WORK/reinstall.log" 2>&1 || fail "reinstall: $(cat "$WORK/reinstall.log")"
[ "$(sha)" = "$site" ] || fail "installing over itself changed the site's settings, database or log"
for sub in conf bin log; do
    [ "$(owner "$app/$sub")" = "1000:1000 755" ] || fail "after the upgrade $sub/ is $(owner "$app/$sub")"
done
[ "$(grep -c operator1 "$ROOT/etc/group")" = 2 ] || fail "dialout membership was added twice: $(cat "$ROOT/etc/group")"

# ---------------------------------------------------------------- downgrades
# The site's database has the current schema: a program that knows only an
# older one is refused before unpacking; the installed package and the site
# stay as they were.
installed_files=$(sha256sum "$app/varnel-station" "$app/defaults/config.ini")
if dpkg_root -i "$WORK/older-schema.deb" >"$WORK/downgrade.log" 2>&1; then
    fail "a package with an older schema was installed over a newer database"
fi
grep -q "has schema version $schema_version; version 2.0.9 of the station knows schema versions up to $((schema_version - 1))" "$WORK/downgrade.log" \
    || fail "no clear message for the refused downgrade: $(cat "$WORK/downgrade.log")"
[ "$(dpkg --root="$ROOT" -s varnel-station | sed -n 's/^Version: //p')" = "$newer_version" ] || fail "the refused downgrade changed the installed version"
[ "$(status_of)" = "install ok installed" ] || fail "status after the refused downgrade: $(status_of)"
[ "$(sha256sum "$app/varnel-station" "$app/defaults/config.ini")" = "$installed_files" ] || fail "the refused downgrade unpacked files"
[ "$(sha)" = "$site" ] || fail "the refused downgrade changed the site's files"
# An older version that knows the schema installs; the newer one goes back on.
dpkg_root -i "$WORK/same-schema.deb" >"$WORK/downgrade2.log" 2>&1 || fail "downgrade within the schema: $(cat "$WORK/downgrade2.log")"
dpkg_root -i "$WORK/newer.deb" >"$WORK/upgrade2.log" 2>&1 || fail "upgrade after the downgrade: $(cat "$WORK/upgrade2.log")"
[ "$(sha)" = "$site" ] || fail "downgrade and upgrade changed the site's files"

# ---------------------------------------------------------------- first start of the installed program
# An old site: a database of the first release (no schema version). The start
# ends at the serial port (there is none here), after the settings and the
# database were brought up to date.
sqlite3 "$app/bin/data.db" 'PRAGMA user_version = 0'
sed -i 's/^version = .*/version = 2.0.3/' "$app/conf/config.ini"
QT_QPA_PLATFORM=offscreen timeout 60 "$app/varnel-station" >"$WORK/station.out" 2>&1 && fail "the station started without its serial port"
grep -q 'ttySITE9' "$WORK/station.out" || fail "the station did not stop at the site's serial port: $(cat "$WORK/station.out")"
grep -q '^serial_port = /dev/ttySITE9   # the site.s port$' "$app/conf/config.ini" || fail "the site's serial port or its comment was lost"
grep -q '^coap_host = ""$' "$app/conf/config.ini" || fail "the missing key coap_host was not added"
grep -q '^# kept by the site$' "$app/conf/config.ini" || fail "the site's comment was lost"
grep -q 'settings taken from the shipped file: SERVER coap_host' "$app/log/error.log" || fail "no line about the added key: $(cat "$app/log/error.log")"
! grep 'settings taken from the shipped file' "$app/log/error.log" | grep -q 'DEFAULT version' \
    || fail "the version's update was called a key taken from the shipped file"
grep -q "DEFAULT version updated to $version\$" "$app/log/error.log" || fail "no line about the version: $(cat "$app/log/error.log")"
grep -q "^version = $version\$" "$app/conf/config.ini" || fail "DEFAULT version was not set to $version"
grep -q 'migrated from schema version 0 to' "$app/log/error.log" || fail "no migration line: $(cat "$app/log/error.log")"
[ "$(sqlite3 "$app/bin/data.db" 'PRAGMA user_version')" != 0 ] || fail "the database was not migrated"
[ "$(sqlite3 "$app/bin/data.db" "SELECT device_name || ' ' || count(*) FROM realtime_data JOIN his_data USING (product_id)")" = "一号罐 1" ] \
    || fail "the site's history was lost in the migration"
grep -q '^earlier run\|earlier run$' "$app/log/error.log" || fail "the site's error log was replaced"
# A database newer than the program: refused, untouched, one line, no window.
sqlite3 "$app/bin/data.db" 'PRAGMA user_version = 999'
before=$(sha256sum "$app/bin/data.db" "$app/conf/config.ini")
QT_QPA_PLATFORM=offscreen timeout 60 "$app/varnel-station" >"$WORK/station.out" 2>&1 && fail "the station started on a newer database"
grep -q 'schema version 999, newer than' "$WORK/station.out" || fail "no clear message: $(cat "$WORK/station.out")"
[ "$(sha256sum "$app/bin/data.db" "$app/conf/config.ini")" = "$before" ] || fail "a refused start changed the site's files"
[ "$(grep -c 'schema version 999' "$app/log/error.log")" = 1 ] || fail "expected one error line: $(cat "$app/log/error.log")"

# ---------------------------------------------------------------- another operator, and root
echo "varnel-station varnel-station/operator string zhang" | debconf_root
as_root env DPKG_ROOT="$ROOT" DPKG_MAINTSCRIPT_PACKAGE=varnel-station DPKG_MAINTSCRIPT_NAME=postinst \
    "$ROOT/var/lib/dpkg/info/varnel-station.postinst" configure "$newer_version" >"$WORK/reconf.log" 2>&1 \
    || fail "reconfigure: $(cat "$WORK/reconf.log")"
for f in conf conf/config.ini bin bin/data.db log log/error.log; do
    [ "$(owner "$app/$f" | cut -d' ' -f1)" = "1001:1001" ] || fail "$f did not pass to the new operator: $(owner "$app/$f")"
done
# zhang joins; operator1, whom the package had added, leaves; li was there before.
grep -q '^dialout:x:20:li,zhang$' "$ROOT/etc/group" || fail "dialout after the new operator: $(grep dialout "$ROOT/etc/group")"
grep -q 'operator1 left the group dialout' "$WORK/reconf.log" || fail "the earlier operator's leaving is not reported: $(cat "$WORK/reconf.log")"

echo "varnel-station varnel-station/operator string root" | debconf_root
if as_root env DPKG_ROOT="$ROOT" DPKG_MAINTSCRIPT_PACKAGE=varnel-station DPKG_MAINTSCRIPT_NAME=postinst \
        "$ROOT/var/lib/dpkg/info/varnel-station.postinst" configure "$newer_version" >"$WORK/root.log" 2>&1; then
    fail "root was accepted as the operator"
fi
grep -q 'must not run as root' "$WORK/root.log" || fail "no reason given for refusing root: $(cat "$WORK/root.log")"
[ "$(owner "$app/conf" | cut -d' ' -f1)" = "1001:1001" ] || fail "refusing root changed the owner"
echo "varnel-station varnel-station/operator string zhang" | debconf_root

# ---------------------------------------------------------------- a running station
# The installed station against the simulated concentrator.
start_sim() {
    "$SIM" --instruments 1001 --interval 1 --link "$WORK/ttySIM" --log "$WORK/sim.log" >"$WORK/sim.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -e "$WORK/ttySIM" ] && return 0; sleep 0.1; done
    fail "the simulator made no line: $(cat "$WORK/sim.out")"
}
answered() { grep -c '<< 2.04' "$WORK/sim.log" 2>/dev/null || true; }
# Started when it holds its lock and has answered twice since it began.
start_station() {
    local before
    before=$(answered)
    QT_QPA_PLATFORM=offscreen "$app/varnel-station" >"$WORK/$1.out" 2>&1 &
    station=$!
    pids+=("$station")
    for _ in $(seq 300); do
        if [ "$(answered)" -ge $((before + 2)) ] && ! flock -n "$app/log/station.lock" true; then
            return 0
        fi
        kill -0 "$station" 2>/dev/null || fail "the station ended: $(cat "$WORK/$1.out")"
        sleep 0.1
    done
    fail "the station does not answer the simulator"
}
sed -i "s|^serial_port = .*|serial_port = $WORK/ttySIM|" "$app/conf/config.ini"
sqlite3 "$app/bin/data.db" "PRAGMA user_version = $schema_version"
start_sim
start_station first
first=$station

# A second start in the same directory: refused at once, naming the first,
# without touching the port; the first keeps answering.
before=$(answered)
rc=0
QT_QPA_PLATFORM=offscreen timeout 60 "$app/varnel-station" >"$WORK/second.out" 2>&1 || rc=$?
[ "$rc" = 1 ] || fail "the second station exited $rc: $(cat "$WORK/second.out")"
expected="another station is running in $app (pid $first)"
[ "$(cat "$WORK/second.out")" = "varnel-station: $expected" ] || fail "the second start said: $(cat "$WORK/second.out")"
[ "$(grep -c " - $expected\$" "$app/log/error.log")" = 1 ] || fail "the refusal is not one error-log line: $(tail -n 5 "$app/log/error.log")"
! grep -q 'station stopping' "$app/log/error.log" || fail "the second start logged a stop"
for _ in $(seq 100); do [ "$(answered)" -ge $((before + 2)) ] && break; sleep 0.1; done
[ "$(answered)" -ge $((before + 2)) ] || fail "the first station stopped answering its line"
if grep -qE '<< 4\.06|unanswered|NOT_ACCEPTABLE' "$WORK/sim.log" "$app/log/error.log"; then
    fail "frames were split or refused while two stations started"
fi

# ---------------------------------------------------------------- remove, purge
# Removal stops the running station first (no user manager here: SIGTERM to
# the pid in its lock file), which stores what it holds and ends.
site=$(sha)
dpkg_root -r varnel-station >"$WORK/remove.log" 2>&1 || fail "remove: $(cat "$WORK/remove.log")"
! kill -0 "$first" 2>/dev/null || fail "remove left the station running"
wait "$first" || fail "the station stopped by the removal exited $?"
grep -q "stopping the station running in $app (pid $first)" "$WORK/remove.log" || fail "remove did not say it stops the station: $(cat "$WORK/remove.log")"
grep -q 'station stopping on SIGTERM' "$app/log/error.log" || fail "the station was not stopped by SIGTERM"
[ "$(status_of)" = "deinstall ok config-files" ] || fail "status after remove: $(status_of)"

# Installed again over the kept site, and removed with no station running:
# the site's files stay byte for byte.
dpkg_root -i "$WORK/newer.deb" >"$WORK/again.log" 2>&1 || fail "install over a removed site: $(cat "$WORK/again.log")"
site=$(sha)
dpkg_root -r varnel-station >"$WORK/remove.log" 2>&1 || fail "remove: $(cat "$WORK/remove.log")"
[ "$(status_of)" = "deinstall ok config-files" ] || fail "status after remove: $(status_of)"
[ ! -e "$app/varnel-station" ] || fail "remove left the program"
[ "$(sha)" = "$site" ] || fail "remove changed the site's settings, database or log"
# A station left running on a removed program (started by hand, or left by a
# package that did not stop it): the purge stops it before deleting.
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$ROOT" ./opt/varnel-station/varnel-station ./opt/varnel-station/static
start_station left
left=$station
rm -r "$app/varnel-station" "$app/static"
dpkg_root -P varnel-station >"$WORK/purge.log" 2>&1 || fail "purge: $(cat "$WORK/purge.log")"
! kill -0 "$left" 2>/dev/null || fail "purge left the station running"
grep -q "stopping the station running in $app (pid $left)" "$WORK/purge.log" || fail "purge did not stop the station: $(cat "$WORK/purge.log")"
# The package takes out whom it put into dialout, and nobody else.
grep -q '^dialout:x:20:li$' "$ROOT/etc/group" || fail "dialout after the purge: $(grep dialout "$ROOT/etc/group")"
[ ! -e "$ROOT/var/lib/varnel-station" ] || fail "purge left the package's state"
[ -z "$(status_of)" ] || [ "$(status_of)" = "purge ok not-installed" ] || fail "status after purge: $(status_of)"
[ ! -e "$app" ] || fail "purge left $(find "$app" | head)"
[ ! -e "$ROOT/etc/xdg/autostart/varnel-station.desktop" ] || fail "purge left the autostart entry"
if DPKG_ROOT="$ROOT" debconf-show varnel-station 2>/dev/null | grep -q operator; then
    fail "purge left the debconf answer"
fi

# ---------------------------------------------------------------- no regular user yet
ROOT="$WORK/bare"
make_root "$ROOT"
printf 'root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n' >"$ROOT/etc/passwd"
printf 'root:x:0:\ndialout:x:20:\n' >"$ROOT/etc/group"
if dpkg_root -i "$deb" >"$WORK/bare.log" 2>&1; then
    fail "installed without any account to run the station"
fi
grep -q 'dpkg --configure -a' "$WORK/bare.log" || fail "no way out shown: $(cat "$WORK/bare.log")"
[ ! -e "$ROOT/opt/varnel-station/conf" ] || fail "root-owned site files made without an operator"

# ---------------------------------------------------------------- a preseeded account that does not exist
# The configuration stops, half done; the advice it gives is the way out.
ROOT="$WORK/preseeded"
make_root "$ROOT"
printf 'root:x:0:0:root:/root:/bin/bash\nwang:x:1000:1000:Wang:/home/wang:/bin/bash\n' >"$ROOT/etc/passwd"
printf 'root:x:0:\ndialout:x:20:\nwang:x:1000:\n' >"$ROOT/etc/group"
echo "varnel-station varnel-station/operator string nosuchuser" | debconf_root
if dpkg_root -i "$deb" >"$WORK/preseeded.log" 2>&1; then
    fail "installed for an account that does not exist"
fi
[ "$(status_of)" = "install ok half-configured" ] || fail "status after the failed configure: $(status_of)"
grep -q 'the operator account "nosuchuser" does not exist' "$WORK/preseeded.log" \
    && grep -qF 'echo "varnel-station varnel-station/operator string NAME" | debconf-set-selections' "$WORK/preseeded.log" \
    && grep -q 'then run: dpkg --configure -a' "$WORK/preseeded.log" \
    || fail "the advice is not the way out: $(cat "$WORK/preseeded.log")"
! grep -q 'dpkg-reconfigure' "$WORK/preseeded.log" || fail "the advice names dpkg-reconfigure, which refuses a half-configured package"
echo "varnel-station varnel-station/operator string wang" | debconf_root
dpkg_root --configure -a >"$WORK/fixed.log" 2>&1 || fail "following the advice: $(cat "$WORK/fixed.log")"
[ "$(status_of)" = "install ok installed" ] || fail "status after following the advice: $(status_of)"
grep -q 'the station runs for the account wang\.$' "$WORK/fixed.log" || fail "the chosen account is not named: $(cat "$WORK/fixed.log")"
[ "$(owner "$ROOT/opt/varnel-station/conf" | cut -d' ' -f1)" = "1000:1000" ] || fail "conf/ did not go to wang"

rm -rf "$WORK"
echo "package install: ok"
