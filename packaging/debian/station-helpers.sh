# Shared by the maintainer scripts: the build puts it into each of them
# (packaging/CMakeLists.txt). Needs $dir, the program directory.

lock="$dir/log/station.lock"

# The station holds an exclusive flock on its lock file for its whole life.
station_running() {
    [ -f "$lock" ] && ! flock -n "$lock" true 2>/dev/null
}

# The pid that holds the lock: the kernel's word (/proc/locks, by the lock
# file's inode) before the pid written in the file, which may be a stale one
# left by another account. Only a varnel-station process is ever named.
lock_holder() {
    inode=$(stat -c %i "$lock" 2>/dev/null) || return 0
    holder=$(awk -v inode="$inode" '$2 == "FLOCK" && $4 == "WRITE" { n = split($6, id, ":"); if (id[n] == inode) { print $5; exit } }' \
        /proc/locks 2>/dev/null || true)
    [ -n "$holder" ] || holder=$(head -n 1 "$lock" 2>/dev/null || true)
    case "$holder" in '' | *[!0-9]*) return 0 ;; esac
    case "$(readlink "/proc/$holder/exe" 2>/dev/null)" in
    */varnel-station | */varnel-station" (deleted)") echo "$holder" ;;
    esac
}

# User ids of the running systemd user managers. None for an install into
# another root (DPKG_ROOT): that system's managers are not this one's.
user_managers() {
    [ -z "${DPKG_ROOT:-}" ] || return 0
    command -v systemctl >/dev/null 2>&1 || return 0
    for socket in /run/user/*/systemd/private; do
        [ -S "$socket" ] || continue
        uid=${socket#/run/user/}
        uid=${uid%%/*}
        case "$uid" in '' | 0 | *[!0-9]*) continue ;; esac
        echo "$uid"
    done
}

# systemctl --user for the manager of user id $1, as that user.
user_systemctl() {
    uid=$1
    shift
    gid=$(getent passwd "$uid" | cut -d: -f4)
    setpriv --reuid="$uid" --regid="${gid:-$uid}" --clear-groups \
        env XDG_RUNTIME_DIR="/run/user/$uid" systemctl --user "$@"
}

# Every running user manager reads the unit files again (after an upgrade or
# a removal); a failure is reported, it does not stop the package.
reload_user_managers() {
    for uid in $(user_managers); do
        user_systemctl "$uid" daemon-reload ||
            echo "varnel-station: warning: the user manager of user id $uid did not reload its units" >&2
    done
}

# Stops the station running from the program directory, on every init: its
# user unit first (which would start it again), then SIGTERM to the pid in
# the lock file. The station stores what is queued before it exits (up to
# 33 s); a second SIGTERM ends it at once. Fails only when it cannot be
# stopped.
stop_station() {
    for uid in $(user_managers); do
        # Also a unit waiting to restart; one whose file is gone is not there.
        [ "$(user_systemctl "$uid" show -p LoadState --value varnel-station.service 2>/dev/null)" = loaded ] || continue
        user_systemctl "$uid" stop varnel-station.service ||
            echo "varnel-station: warning: could not stop varnel-station.service of user id $uid" >&2
    done
    station_running || return 0
    pid=$(lock_holder)
    if [ -z "$pid" ]; then
        echo "varnel-station: a station runs in $dir but its process cannot be told; stop it and try again" >&2
        return 1
    fi
    echo "varnel-station: stopping the station running in $dir (pid $pid)"
    kill -TERM "$pid" 2>/dev/null || true
    waited=0
    while station_running; do
        if [ "$waited" -eq 40 ]; then
            echo "varnel-station: the station (pid $pid) has not stopped within 40 s; ending it at once" >&2
            kill -TERM "$pid" 2>/dev/null || true
        elif [ "$waited" -ge 45 ]; then
            echo "varnel-station: the station (pid $pid) in $dir cannot be stopped; stop it, then try again" >&2
            return 1
        fi
        sleep 1
        waited=$((waited + 1))
    done
}
