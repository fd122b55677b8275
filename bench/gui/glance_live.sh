#!/bin/sh
# The site at a glance as the operator sees it, on a real X display (Xvfb) at
# 1920x1080 and 1366x768: the station's link and processing threads against
# a concentrator on a pseudo-terminal (glance_live), printing per size
# - the line hung up until "串口 未连接" is painted in the strip, and the
#   line back until "串口 正常";
# - an alarm report until its popup is up, a normal report after it until
#   the popup's "已恢复" is painted;
# - with 1,000 instruments on a full line, the window thread's CPU per report
#   with the strip polling and with its timer stopped, and one poll's cost.
#
#   bench/gui/glance_live.sh [build dir]
#
# VARNEL_GLANCE_REPEATS (5) sets the repeats of the timed changes,
# VARNEL_GLANCE_PHASE_S (20) and VARNEL_GLANCE_PAIRS (3) the cost phases.
# Each run is its own process under xvfb-run, waited for here.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
tool=$build/bench/gui/glance_live
repeats=${VARNEL_GLANCE_REPEATS:-5}
phase=${VARNEL_GLANCE_PHASE_S:-20}
pairs=${VARNEL_GLANCE_PAIRS:-3}

[ -x "$tool" ] || { echo "build glance_live first (ninja -C $build glance_live)" >&2; exit 1; }
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for size in 1920x1080 1366x768; do
    for run in "linedown $repeats" "recovered $repeats" "stripcost 1000 $phase $pairs"; do
        # shellcheck disable=SC2086
        xvfb-run -a -s "-screen 0 ${size}x24" env QT_QPA_PLATFORM=xcb "$tool" ${run%% *} "$size" ${run#* } 2>/dev/null |
            sed "s|^|$size ${run%% *}: |"
    done
done
