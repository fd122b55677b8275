#!/usr/bin/env bash
# What the autostart entry's script does at a graphical login: nothing for
# root or for an account that does not own conf/; for the operator, the user
# unit started through systemctl (with the session's display handed over and
# an earlier give-up cleared), or the station itself when there is no user
# manager. systemctl and the station are stand-ins that write down their calls.
#   autostart_test.sh <source dir>
set -euo pipefail

SOURCE=$1
# shellcheck source=package_lib.sh
. "$(dirname "$0")/package_lib.sh"

# In the temporary folder, which another account can reach.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/app/conf" "$WORK/bin" "$WORK/out"
chmod 755 "$WORK" "$WORK/app" "$WORK/bin"
chmod 777 "$WORK/out"
cp "$SOURCE/packaging/varnel-autostart" "$WORK/app/varnel-autostart"
cat >"$WORK/app/varnel-station" <<EOF
#!/bin/sh
echo "station \$(id -u)" >>"$WORK/out/calls"
EOF
cat >"$WORK/bin/systemctl" <<EOF
#!/bin/sh
echo "systemctl \$*" >>"$WORK/out/calls"
# No user manager when the test says so.
[ "\$2" != show-environment ] || [ ! -e "$WORK/out/no-manager" ]
EOF
chmod 755 "$WORK/app/varnel-autostart" "$WORK/app/varnel-station" "$WORK/bin/systemctl"

# The operator: an unprivileged account that owns conf/. As root the test
# takes nobody; otherwise it is the account running it.
if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$WORK/app/conf"
    as_operator() { setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; }
else
    as_operator() { "$@"; }
fi

# Runs the script as a desktop session would (through the runner given, if
# any) and prints what it called.
login() {
    rm -f "$WORK/out/calls"
    "$@" env -i PATH="$WORK/bin:/usr/bin:/bin" DISPLAY=:3 XAUTHORITY=/tmp/xauth-test XDG_SESSION_TYPE=x11 \
        "$WORK/app/varnel-autostart" || fail "the script failed"
    cat "$WORK/out/calls" 2>/dev/null || true
}

calls=$(login as_operator)
expected="systemctl --user show-environment
systemctl --user import-environment DISPLAY XAUTHORITY XDG_SESSION_TYPE
systemctl --user reset-failed varnel-station.service
systemctl --user start varnel-station.service"
[ "$calls" = "$expected" ] || fail "operator with a user manager: got
$calls"

touch "$WORK/out/no-manager"
calls=$(login as_operator)
[ "$(tail -n 1 <<<"$calls")" = "station $(as_operator id -u)" ] || fail "operator without a user manager: got
$calls"
rm "$WORK/out/no-manager"

if [ "$(id -u)" -eq 0 ]; then
    # root never starts it, not even when it owns conf/.
    chown root "$WORK/app/conf"
    [ -z "$(login)" ] || fail "root started the station"
    # Another account: conf/ is root's.
    [ -z "$(login as_operator)" ] || fail "an account that does not own conf/ started the station"
else
    # conf/ of someone else (root's /).
    rmdir "$WORK/app/conf"
    ln -s / "$WORK/app/conf"
    [ -z "$(login)" ] || fail "an account that does not own conf/ started the station"
fi

echo "autostart: ok"
