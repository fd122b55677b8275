#!/bin/sh
# The operator screens measured as the operator sees them: on a real X
# display (Xvfb) at 1920x1080 and 1366x768, with 200 and 1,000 instruments.
#
#   bench/gui/run_gui_bench.sh [build dir]
#
# Prints, as "scenario: name value" lines and the benchmark's own table:
# - refresh times of the tank list and the monitor shown (bench_gui_pages);
# - window-thread CPU with 1,000 instruments at 5 and 14 reports a second,
#   each of the five pages shown, at both screen sizes (gui_load reports);
# - resident memory with the monitor shown, 0 / 200 / 1,000 instruments,
#   offscreen and on Xvfb;
# - 250, 500 and 1,000 instruments in alarm at once: time until the last
#   popup is open and until a click reaches the window, memory, and a refresh
#   with every popup open (gui_load flood).
# VARNEL_BENCH_CPU_SECONDS sets the length of each reports run (10 s).
# Needs xvfb-run (Debian package xvfb) and xdotool for the click. Each run is
# its own process, started and waited for here.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
pages=$build/bench/gui/bench_gui_pages
load=$build/bench/gui/gui_load
seconds=${VARNEL_BENCH_CPU_SECONDS:-10}

for tool in "$pages" "$load"; do
    [ -x "$tool" ] || { echo "build $(basename "$tool") first (ninja -C $build $(basename "$tool"))" >&2; exit 1; }
done
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }

on_x() {
    size=$1
    shift
    xvfb-run -a -s "-screen 0 ${size}x24" env QT_QPA_PLATFORM=xcb "$@" 2>/dev/null
}

tagged() {
    sed -n "s|^\([a-z_0-9]*\) \(.*\)$|$1: \1 \2|p"
}

for size in 1920x1080 1366x768; do
    echo "== pages shown on Xvfb $size"
    on_x "$size" env VARNEL_BENCH_DESKTOP="$size" "$pages" --benchmark_min_time=1 | grep -E '^(BM_|platform|---|Benchmark)'
done

for size in 1920x1080 1366x768; do
    echo "== window thread, 1,000 instruments, Xvfb $size, ${seconds} s per run"
    for rate in 5 14; do
        for page in monitor tanklist history alarmset config; do
            on_x "$size" "$load" reports 1000 "$size" "$rate" "$seconds" "$page" |
                grep -E '^(reports|window_cpu|notification|last_report)' | tagged "$rate/s $page"
        done
    done
done

echo "== resident memory, monitor shown"
for n in 0 200 1000; do
    QT_QPA_PLATFORM=offscreen "$load" memory "$n" 1920x1080 monitor 2>/dev/null | grep rss | tagged "offscreen $n"
    on_x 1920x1080 "$load" memory "$n" 1920x1080 monitor | grep rss | tagged "xvfb $n"
done

echo "== instruments in alarm at once, Xvfb 1920x1080"
for n in 250 500 1000; do
    on_x 1920x1080 "$load" flood "$n" 1920x1080 | grep -v -E '^(platform|instruments|desktop|page)' | tagged "flood $n"
done
echo "== 1,000 instruments in alarm at once, Xvfb 1366x768"
on_x 1366x768 "$load" flood 1000 1366x768 | grep -v -E '^(platform|instruments|desktop|page)' | tagged "flood 1000"
