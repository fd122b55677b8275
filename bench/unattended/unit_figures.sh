#!/usr/bin/env bash
# Figures of the user unit under a real systemd user manager (private mount
# namespace; see tests/packaging/user_unit_test.sh, which does the work): a
# serial port that appears 30 s after the start, and kill -9 six times within
# a minute. Uses the package the build's package tests made, or builds it.
#   bench/unattended/unit_figures.sh [--build DIR] [--port-delay S]
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
build=$ROOT/build delay=30
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2; shift 2 ;;
    --port-delay) delay=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--port-delay S]" >&2; exit 2 ;;
    esac
done
deb_dir=$build/tests/packaging/deb
if ! ls "$deb_dir"/varnel-station_*.deb >/dev/null 2>&1; then
    deb_dir=$(mktemp -d)
    trap 'rm -rf "$deb_dir"' EXIT
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$deb_dir" >/dev/null
fi
echo "load before: $(uptime)"
bash "$ROOT/tests/packaging/user_unit_test.sh" "$deb_dir" \
    "$build/tools/concentrator_sim/varnel-concentrator-sim" "$delay" | grep -E '^(figure|SKIP|FAIL)'
echo "load after: $(uptime)"
