#!/usr/bin/env bash
# Inspects the Debian package that package_build.sh built: files and their
# owners and modes, what it must not carry (a site's settings, database and
# logs), conffiles, control fields, maintainer scripts, the systemd user unit,
# the autostart entry, and lintian.
#   package_contents_test.sh <source dir> <package dir> <scratch dir>
set -euo pipefail

SOURCE=$1 DEB_DIR=$2 WORK=$3
# shellcheck source=package_lib.sh
. "$(dirname "$0")/package_lib.sh"
need dpkg-deb sqlite3 file

rm -rf "$WORK"
mkdir -p "$WORK"
deb=$(package_deb "$DEB_DIR")
version=$(shipped_version)
app=opt/varnel-station

# ---------------------------------------------------------------- control
control=$(dpkg-deb -f "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = varnel-station ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version $(field Version), the program says $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
# From the binaries (dpkg-shlibdeps), and what the scripts and the texts need.
for dep in libqt5widgets5 libqt5svg5 libqt5network5 libsqlite3-0 libcurl4 libc6 \
           fonts-wqy-microhei passwd "debconf (>= 0.5) | debconf-2.0"; do
    grep -qF "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
[ -n "$(field Maintainer)" ] || fail "no Maintainer: $control"

# ---------------------------------------------------------------- files
dpkg-deb -c "$deb" | awk '{ sub(/^\.\//, "", $6); print $1, $2, $6 }' >"$WORK/files"
mode_of() { awk -v p="$1" '$3 == p { print $1 }' "$WORK/files"; }
has() { awk -v p="$1" '$3 == p { f = 1 } END { exit !f }' "$WORK/files"; }

while read -r path mode; do
    has "$path" || fail "package lacks $path"
    [ "$(mode_of "$path")" = "$mode" ] || fail "$path has mode $(mode_of "$path"), $mode expected"
done <<EOF
$app/varnel-station -rwxr-xr-x
$app/varnel-export -rwxr-xr-x
$app/varnel-autostart -rwxr-xr-x
$app/static/qss/monitor.qss -rw-r--r--
$app/static/image/icon.ico -rw-r--r--
$app/static/image/icon.png -rw-r--r--
$app/defaults/config.ini -rw-r--r--
$app/defaults/data.db -rw-r--r--
usr/lib/systemd/user/varnel-station.service -rw-r--r--
etc/xdg/autostart/varnel-station.desktop -rw-r--r--
usr/share/doc/varnel-station/copyright -rw-r--r--
usr/share/doc/varnel-station/changelog.gz -rw-r--r--
usr/share/doc/varnel-station/README.Debian -rw-r--r--
usr/share/lintian/overrides/varnel-station -rw-r--r--
EOF
# Everything belongs to root and nobody else can write it.
awk '$2 != "root/root" { print "owner: " $0 } $1 ~ /^.....w|^........w/ { print "writable: " $0 }' \
    "$WORK/files" >"$WORK/bad-files"
[ ! -s "$WORK/bad-files" ] || fail "$(cat "$WORK/bad-files")"
# The site's own files are never the package's: dpkg would replace them on an
# upgrade and take them away on a removal.
if grep -E " $app/(conf|bin|log)(/|$)" "$WORK/files"; then
    fail "the package carries a site directory"
fi

# What a first install copies in: the shipped settings and an empty database
# of the current schema (nobody's history).
mkdir -p "$WORK/x"
dpkg-deb -x "$deb" "$WORK/x"
cmp -s "$WORK/x/$app/defaults/config.ini" "$SOURCE/resources/conf/config.ini" \
    || fail "defaults/config.ini is not the shipped settings file"
db="$WORK/x/$app/defaults/data.db"
schema_version=$(sed -n 's/^PRAGMA user_version = \([0-9]*\);/\1/p' "$SOURCE/resources/db/schema.sql")
[ "$(sqlite3 "$db" 'PRAGMA user_version')" = "$schema_version" ] || fail "defaults/data.db is not schema version $schema_version"
[ "$(sqlite3 "$db" 'PRAGMA journal_mode')" = wal ] || fail "defaults/data.db is not in WAL mode"
[ "$(sqlite3 "$db" 'SELECT count(*) FROM his_data') $(sqlite3 "$db" 'SELECT count(*) FROM realtime_data')" = "0 0" ] \
    || fail "defaults/data.db carries history"
[ "$(sqlite3 "$db" 'SELECT count(*) > 10 FROM sysinfo_coap')" = 1 ] || fail "defaults/data.db lacks the catalogue"
file "$WORK/x/$app/varnel-station" | grep -q ', stripped' || fail "the station is not stripped: $(file "$WORK/x/$app/varnel-station")"
zcat "$WORK/x/usr/share/doc/varnel-station/changelog.gz" | head -n 1 | grep -qF "varnel-station ($version)" \
    || fail "changelog does not begin with $version"
grep -q '^## Deploying' "$WORK/x/usr/share/doc/varnel-station/README.Debian" || fail "README.Debian lacks the deploying guide"

# ---------------------------------------------------------------- control archive
mkdir -p "$WORK/ctl"
dpkg-deb -e "$deb" "$WORK/ctl"
[ "$(cat "$WORK/ctl/conffiles")" = /etc/xdg/autostart/varnel-station.desktop ] \
    || fail "conffiles: $(cat "$WORK/ctl/conffiles")"
for s in config postinst prerm postrm; do
    [ "$(stat -c %a "$WORK/ctl/$s")" = 755 ] || fail "$s is not executable"
    sh -n "$WORK/ctl/$s" || fail "$s does not parse"
    # Paths go through the program directory variable, so an install into
    # another root (DPKG_ROOT) never touches this machine's /opt.
    if grep -nE '(^|[^}])/opt/varnel-station' "$WORK/ctl/$s" | grep -v '^[0-9]*:#' | grep -v 'dir="${DPKG_ROOT:-}/opt/varnel-station"'; then
        fail "$s names /opt/varnel-station without DPKG_ROOT"
    fi
done
grep -q '^Template: varnel-station/operator$' "$WORK/ctl/templates" || fail "no operator question"
grep -q 'confmodule' "$WORK/ctl/postinst" || fail "postinst does not read the debconf answer"
grep -q 'dialout' "$WORK/ctl/postinst" || fail "postinst does not give the operator the serial port"

# ---------------------------------------------------------------- unit and autostart
unit="$WORK/x/usr/lib/systemd/user/varnel-station.service"
value() { sed -n "s/^$1=//p" "$2"; }
[ "$(value Restart "$unit")" = on-failure ] || fail "Restart=$(value Restart "$unit"): a clean exit must not restart"
restart_sec=$(value RestartSec "$unit")
[[ "$restart_sec" =~ ^[0-9]+$ ]] && [ "$restart_sec" -le 5 ] || fail "RestartSec=$restart_sec, at most 5 s"
[ "$(value StartLimitBurst "$unit")" = 5 ] || fail "StartLimitBurst=$(value StartLimitBurst "$unit")"
[ "$(value StartLimitIntervalSec "$unit")" = 60 ] || fail "StartLimitIntervalSec=$(value StartLimitIntervalSec "$unit")"
[ "$(value ExecStart "$unit")" = /$app/varnel-station ] || fail "ExecStart=$(value ExecStart "$unit")"
[ "$(value ConditionUser "$unit")" = '!root' ] || fail "the unit may run as root"
# A clean exit is code 0 or SIGTERM; nothing may widen what counts as success.
for key in SuccessExitStatus RestartPreventExitStatus RestartForceExitStatus; do
    [ -z "$(value "$key" "$unit")" ] || fail "$key changes when the station restarts"
done
if command -v systemd-analyze >/dev/null 2>&1; then
    # verify checks that ExecStart exists: point it at the unpacked program.
    mkdir -p "$WORK/runtime" && chmod 700 "$WORK/runtime"
    sed "s|/$app/|$WORK/x/$app/|" "$unit" >"$WORK/runtime/varnel-station.service"
    if ! XDG_RUNTIME_DIR="$WORK/runtime" systemd-analyze verify --user "$WORK/runtime/varnel-station.service" \
            >"$WORK/verify.log" 2>&1 || [ -s "$WORK/verify.log" ]; then
        fail "systemd-analyze verify: $(cat "$WORK/verify.log")"
    fi
else
    echo "note: systemd-analyze is not installed; the unit was checked by its content only"
fi
desktop="$WORK/x/etc/xdg/autostart/varnel-station.desktop"
[ "$(value Exec "$desktop")" = /$app/varnel-autostart ] || fail "autostart Exec=$(value Exec "$desktop")"
[ "$(value Type "$desktop")" = Application ] || fail "autostart Type=$(value Type "$desktop")"
icon=$(value Icon "$desktop")
[ -f "$WORK/x$icon" ] || fail "autostart icon $icon is not in the package"
grep -q 'systemctl --user start "$unit"' "$WORK/x/$app/varnel-autostart" || fail "autostart does not start the unit"
grep -q 'unit=varnel-station.service' "$WORK/x/$app/varnel-autostart" || fail "autostart names another unit"

# ---------------------------------------------------------------- lintian
if command -v lintian >/dev/null 2>&1; then
    lintian --no-tag-display-limit "$deb" >"$WORK/lintian.log" 2>&1 || true
    if grep -q '^E:' "$WORK/lintian.log"; then
        fail "lintian errors: $(grep '^E:' "$WORK/lintian.log")"
    fi
    # The warnings the README lists as accepted; a new one must be fixed or listed.
    accepted='maintainer-script-calls-systemctl|recursive-privilege-change'
    if grep '^W:' "$WORK/lintian.log" | grep -vE "^W: varnel-station: ($accepted) "; then
        fail "lintian warnings beyond the accepted ones"
    fi
else
    echo "note: lintian is not installed; skipped"
fi

rm -rf "$WORK"
echo "package contents: ok"
