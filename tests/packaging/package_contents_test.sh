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
usr/share/man/man1/varnel-station.1.gz -rw-r--r--
usr/share/man/man1/varnel-export.1.gz -rw-r--r--
usr/bin/varnel-station lrwxrwxrwx
usr/bin/varnel-export lrwxrwxrwx
EOF
for program in varnel-station varnel-export; do
    target=$(dpkg-deb -c "$deb" | awk -v p="./usr/bin/$program" '$6 == p { print $8 }')
    [ "$target" = "/$app/$program" ] || fail "usr/bin/$program points at '$target'"
done
# Everything belongs to root and nobody else can write it (a link's mode is not its target's).
awk '$2 != "root/root" { print "owner: " $0 } $1 ~ /^[-d]....w|^[-d].......w/ { print "writable: " $0 }' \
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
# The technician's guide: this version's, and no developer's text in it.
guide="$WORK/x/usr/share/doc/varnel-station/README.Debian"
head -n 1 "$guide" | grep -qF "station $version " || fail "README.Debian is not this version's: $(head -n 1 "$guide")"
grep -q 'dpkg --configure -a' "$guide" || fail "README.Debian lacks the way out of a failed configure"
if grep -nE 'cmake|ctest|cpack|lintian|build/|@[A-Z_]+@' "$guide"; then
    fail "README.Debian holds developer text or an unfilled value"
fi
for page in varnel-station varnel-export; do
    man_file="$WORK/x/usr/share/man/man1/$page.1.gz"
    zcat "$man_file" | head -n 1 | grep -qF "\"varnel-station $version\"" || fail "$page(1) is not this version's"
    if command -v man >/dev/null 2>&1; then
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man_file" 2>&1 >/dev/null || true)
        [ -z "$warnings" ] || fail "$page(1): $warnings"
    fi
done

# ---------------------------------------------------------------- the program's command line
# --help and --version start nothing: no log folder appears in the unpacked
# program directory; anything else it does not know is refused with the usage.
station="$WORK/x/$app/varnel-station"
out=$("$station" --version) || fail "--version failed"
[ "$out" = "varnel-station $version" ] || fail "--version printed '$out'"
"$station" --help >"$WORK/help.out" || fail "--help failed"
grep -q -- '--wait-for-port' "$WORK/help.out" || fail "--help does not show --wait-for-port: $(cat "$WORK/help.out")"
rc=0
"$station" --no-such-option >"$WORK/bad.out" 2>"$WORK/bad.err" || rc=$?
[ "$rc" = 2 ] || fail "an unknown option exited $rc, 2 expected"
grep -q 'unknown argument --no-such-option' "$WORK/bad.err" && grep -q '^usage: varnel-station' "$WORK/bad.err" \
    || fail "an unknown option is not refused with the usage: $(cat "$WORK/bad.err")"
[ ! -e "$WORK/x/$app/log" ] || fail "--help, --version or a refused option started the station (log/ made)"

# ---------------------------------------------------------------- control archive
mkdir -p "$WORK/ctl"
dpkg-deb -e "$deb" "$WORK/ctl"
[ "$(cat "$WORK/ctl/conffiles")" = /etc/xdg/autostart/varnel-station.desktop ] \
    || fail "conffiles: $(cat "$WORK/ctl/conffiles")"
for s in config preinst postinst prerm postrm; do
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
# What the build puts into the scripts is there.
if grep -n '@[A-Z_]*@' "$WORK/ctl/preinst" "$WORK/ctl/postinst" "$WORK/ctl/prerm" "$WORK/ctl/postrm"; then
    fail "a maintainer script has an unfilled value"
fi
grep -q "^schema=$schema_version\$" "$WORK/ctl/preinst" || fail "preinst does not check against schema $schema_version"

# ---------------------------------------------------------------- unit and autostart
unit="$WORK/x/usr/lib/systemd/user/varnel-station.service"
value() { sed -n "s/^$1=//p" "$2"; }
[ "$(value Restart "$unit")" = on-failure ] || fail "Restart=$(value Restart "$unit"): a clean exit must not restart"
restart_sec=$(value RestartSec "$unit")
[[ "$restart_sec" =~ ^[0-9]+$ ]] && [ "$restart_sec" -le 5 ] || fail "RestartSec=$restart_sec, at most 5 s"
# No start limit: a unit that gives up leaves the site without a station.
[ "$(value StartLimitIntervalSec "$unit")" = 0 ] || fail "StartLimitIntervalSec=$(value StartLimitIntervalSec "$unit"): the unit may give up"
[ "$(value ExecStart "$unit")" = "/$app/varnel-station --wait-for-port" ] || fail "ExecStart=$(value ExecStart "$unit")"
# SIGTERM lets the station store what is queued (up to 33 s) before it is killed.
stop_sec=$(value TimeoutStopSec "$unit")
[[ "$stop_sec" =~ ^[0-9]+$ ]] && [ "$stop_sec" -ge 35 ] || fail "TimeoutStopSec=$stop_sec kills a station that is still storing"
[ "$(value ConditionUser "$unit")" = '!root' ] || fail "the unit may run as root"
# A clean exit is code 0 or SIGTERM; nothing may widen what counts as success.
for key in SuccessExitStatus RestartPreventExitStatus RestartForceExitStatus; do
    [ -z "$(value "$key" "$unit")" ] || fail "$key changes when the station restarts"
done
if command -v systemd-analyze >/dev/null 2>&1; then
    # verify checks that ExecStart exists: point it at the unpacked program.
    mkdir -p "$WORK/runtime" && chmod 700 "$WORK/runtime"
    sed "s|/$app/|$WORK/x/$app/|" "$unit" >"$WORK/runtime/varnel-station.service"
    # verify also looks up the unit's man page: the unpacked one.
    if ! MANPATH="$WORK/x/usr/share/man" XDG_RUNTIME_DIR="$WORK/runtime" systemd-analyze verify --user "$WORK/runtime/varnel-station.service" \
            >"$WORK/verify.log" 2>&1 || [ -s "$WORK/verify.log" ]; then
        fail "systemd-analyze verify: $(cat "$WORK/verify.log")"
    fi
else
    echo "note: systemd-analyze is not installed; the unit was checked by its content only"
fi
desktop="$WORK/x/etc/xdg/autostart/varnel-station.desktop"
[ "$(value Exec "$desktop")" = /$app/varnel-autostart ] || fail "autostart Exec=$(value Exec "$desktop")"
# The entry outlives a removal (a conffile): without its program it is skipped.
[ "$(value TryExec "$desktop")" = /$app/varnel-autostart ] || fail "autostart TryExec=$(value TryExec "$desktop")"
[ "$(value Type "$desktop")" = Application ] || fail "autostart Type=$(value Type "$desktop")"
icon=$(value Icon "$desktop")
[ -f "$WORK/x$icon" ] || fail "autostart icon $icon is not in the package"
grep -q 'systemctl --user start "$unit"' "$WORK/x/$app/varnel-autostart" || fail "autostart does not start the unit"
grep -q 'unit=varnel-station.service' "$WORK/x/$app/varnel-autostart" || fail "autostart names another unit"

# ---------------------------------------------------------------- lintian
if command -v lintian >/dev/null 2>&1; then
    lintian --pedantic --tag-display-limit 0 "$deb" >"$WORK/lintian.log" 2>&1 || true
    # Every tag, down to the pedantic ones, beyond the one the README lists as
    # accepted must be fixed or listed.
    accepted='recursive-privilege-change'
    if grep -E '^[EWIPX]: ' "$WORK/lintian.log" | grep -vE "^W: varnel-station: ($accepted) "; then
        fail "lintian --pedantic tags beyond the accepted one"
    fi
else
    echo "note: lintian is not installed; skipped"
fi

rm -rf "$WORK"
echo "package contents: ok"
