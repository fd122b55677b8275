# Shell helpers shared by ./run.sh (the live demo) and the end-to-end test:
# editing the station's settings file, throwaway certificates for the test
# cloud, free loopback ports, and starting/stopping the helper programs.
# Source it; it defines functions only.

DEMO_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")

# ini_get FILE SECTION KEY: the value, unquoted, without a trailing comment.
ini_get() {
  awk -v sec="$2" -v key="$3" '
    /^[ \t]*\[/ { s = $0; sub(/^[ \t]*\[/, "", s); sub(/\].*$/, "", s); insec = (s == sec); next }
    insec {
      line = $0; sub(/^[ \t]+/, "", line)
      if (index(line, key) != 1) next
      rest = substr(line, length(key) + 1)
      if (rest !~ /^[ \t]*=/) next
      sub(/^[ \t]*=[ \t]*/, "", rest)
      if (rest ~ /^"/) { sub(/^"/, "", rest); sub(/".*$/, "", rest) }
      else if (rest ~ /^\x27/) { sub(/^\x27/, "", rest); sub(/\x27.*$/, "", rest) }
      else { sub(/[ \t]*#.*$/, "", rest); sub(/[ \t]+$/, "", rest) }
      print rest; found = 1; exit
    }
    END { exit found ? 0 : 1 }' "$1"
}

# ini_set FILE SECTION KEY VALUE: sets one "key = value" line inside SECTION,
# adding the key at the end of the section when it is missing. Everything else
# in the file (comments, order, other sections) is left as it is. The value is
# written between double quotes, so commas, "#" and blanks stay text.
ini_set() {
  local file=$1 section=$2 key=$3 value=$4 tmp rc
  case $value in
    *'"'*|*\\*) echo "ini_set: refusing a value with a quote or backslash: $value" >&2; return 2 ;;
  esac
  tmp=$(mktemp "$file.XXXXXX") || return 1
  rc=0
  awk -v sec="$section" -v key="$key" -v val="$value" '
    function emit() { print key " = \"" val "\""; done = 1 }
    /^[ \t]*\[/ {
      s = $0; sub(/^[ \t]*\[/, "", s); sub(/\].*$/, "", s)
      if (insec && !done) emit()
      insec = (s == sec); seen = seen || insec
      print; next
    }
    insec && !done {
      line = $0; sub(/^[ \t]+/, "", line)
      if (index(line, key) == 1 && substr(line, length(key) + 1) ~ /^[ \t]*=/) { emit(); next }
    }
    { print }
    END { if (insec && !done) emit(); if (!seen) exit 3 }' "$file" > "$tmp" || rc=$?
  if [ "$rc" -ne 0 ]; then
    rm -f "$tmp"
    [ "$rc" -eq 3 ] && echo "ini_set: section [$section] missing in $file" >&2
    return 1
  fi
  # Keep the file's mode; replace it in one step.
  chmod --reference="$file" "$tmp" 2>/dev/null || true
  mv -f "$tmp" "$file"
}

# ini_add_missing FROM TO: copies into TO every section and key of FROM that
# TO lacks, with FROM's value exactly as written (lists stay lists). Keys TO
# already has are never touched.
ini_add_missing() {
  local from=$1 to=$2 section key raw tmp
  while IFS=$'\t' read -r section key raw; do
    if ! grep -q "^[[:space:]]*\[$section\]" "$to"; then
      printf '\n[%s]\n' "$section" >>"$to"
    fi
    ini_get "$to" "$section" "$key" >/dev/null && continue
    tmp=$(mktemp "$to.XXXXXX") || return 1
    awk -v sec="$section" -v line="$key = $raw" '
      /^[ \t]*\[/ {
        s = $0; sub(/^[ \t]*\[/, "", s); sub(/\].*$/, "", s)
        if (insec && !done) { print line; done = 1 }
        insec = (s == sec)
      }
      { print }
      END { if (!done) print line }' "$to" >"$tmp" && chmod --reference="$to" "$tmp" 2>/dev/null; mv -f "$tmp" "$to"
  done < <(awk '
    /^[ \t]*\[/ { s = $0; sub(/^[ \t]*\[/, "", s); sub(/\].*$/, "", s); next }
    /^[ \t]*(#|$)/ { next }
    s != "" && index($0, "=") > 0 {
      k = substr($0, 1, index($0, "=") - 1); v = substr($0, index($0, "=") + 1)
      gsub(/^[ \t]+|[ \t]+$/, "", k); sub(/^[ \t]+/, "", v)
      print s "\t" k "\t" v
    }' "$from")
}

# port_in_use PORT: true when a TCP or UDP socket on this host has that local port.
port_in_use() {
  local hex
  hex=$(printf '%04X' "$1")
  cat /proc/net/tcp /proc/net/tcp6 /proc/net/udp /proc/net/udp6 2>/dev/null \
    | awk -v p=":$hex" 'NR > 0 { split($2, a, ":"); if (":" a[2] == p) { found = 1; exit } } END { exit found ? 0 : 1 }'
}

# free_port: a loopback port that no TCP or UDP socket uses right now.
free_port() {
  local p tries=0
  while [ $tries -lt 200 ]; do
    p=$(( 20000 + (RANDOM * 32768 + RANDOM) % 30000 ))
    if ! port_in_use "$p"; then echo "$p"; return 0; fi
    tries=$((tries + 1))
  done
  return 1
}

# make_certs DIR: a throwaway CA and a server certificate for 127.0.0.1 and
# localhost, signed by it (ca.pem, server.pem, server.key). Kept when present.
make_certs() {
  local dir=$1
  if [ -s "$dir/ca.pem" ] && [ -s "$dir/server.pem" ] && [ -s "$dir/server.key" ]; then
    return 0
  fi
  mkdir -p "$dir"
  (
    set -e
    cd "$dir"
    umask 077
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
      -keyout ca.key -out ca.pem -subj "/CN=Varnel demo CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -sha256 -keyout server.key -out server.csr \
      -subj "/CN=127.0.0.1" 2>/dev/null
    printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" "basicConstraints=CA:FALSE" \
      "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" > server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days 825 \
      -extfile server.ext -out server.pem 2>/dev/null
    rm -f server.csr server.ext ca.srl
    chmod 644 ca.pem server.pem
  )
}

# program_dir_from_stage STAGE STATION DIR: a program directory made from the
# stage with STATION as its program (it finds its files beside its own
# executable) and a log folder.
program_dir_from_stage() {
  mkdir -p "$3" && cp -r "$1/." "$3/" && rm -f "$3/varnel-station" && cp "$2" "$3/varnel-station" &&
    mkdir -p "$3/log"
}

# wait_for_line FILE SECONDS: prints the first line of FILE once it is there.
wait_for_line() {
  local file=$1 limit=$(( $2 * 10 )) i=0 line
  while [ $i -lt $limit ]; do
    if [ -s "$file" ]; then
      line=$(head -n 1 "$file")
      if [ -n "$line" ]; then echo "$line"; return 0; fi
    fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# pgid_of PID: the process group of a process (field 5 of /proc/PID/stat,
# counted after the command name, which may hold blanks).
pgid_of() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  set -- $stat
  echo "$3"
}

# wait_for_ports FILE SECONDS: waits until the test cloud's port file names
# both its ports ("coap=N" and "https=N" lines).
wait_for_ports() {
  local file=$1 limit=$(( $2 * 10 )) i=0
  while [ $i -lt $limit ]; do
    if grep -q '^coap=[0-9]' "$file" 2>/dev/null && grep -q '^https=[0-9]' "$file" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# stop_group PID...: ends each program this script started (its whole process
# group when it leads one), TERM first, KILL after a grace period.
stop_group() {
  local pid target
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    kill -0 "$pid" 2>/dev/null || continue
    target=$pid
    if [ "$(pgid_of "$pid")" = "$pid" ]; then target=-$pid; fi
    kill -TERM -- "$target" 2>/dev/null || true
  done
  local i=0
  while [ $i -lt 30 ]; do
    local alive=0
    for pid in "$@"; do [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && return 0
    sleep 0.1
    i=$((i + 1))
  done
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    kill -0 "$pid" 2>/dev/null || continue
    target=$pid
    if [ "$(pgid_of "$pid")" = "$pid" ]; then target=-$pid; fi
    kill -KILL -- "$target" 2>/dev/null || true
  done
}

# start_watchdog OWNER PID...: a guard in a session of its own that stops the
# given programs once OWNER (the calling script) is gone, however it ended
# (killed outright by a test runner's time-out, a closed terminal). Prints the
# guard's pid. It ends by itself shortly after OWNER.
start_watchdog() {
  local owner=$1; shift
  setsid bash -c '
    . "$0"
    owner=$1; shift
    trap "" INT HUP PIPE
    while kill -0 "$owner" 2>/dev/null; do sleep 0.5; done
    stop_group "$@"' "$DEMO_LIB" "$owner" "$@" </dev/null >/dev/null 2>&1 &
  echo $!
}
