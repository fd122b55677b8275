#!/usr/bin/env bash
# Builds the station, runs every test and builds the Debian package.
#   ./test.sh                    Release-type build in build/, all tests, build/varnel-station_*.deb
#   ./test.sh --with-sanitizers  also an AddressSanitizer+UBSan build in build-asan/
# VARNEL_JOBS=N caps the build and test jobs (a machine shared with other builds).
# Exits non-zero when any step or test fails.
set -euo pipefail
cd "$(dirname "$0")"

with_sanitizers=0
for arg in "$@"; do
  case "$arg" in
    --with-sanitizers) with_sanitizers=1 ;;
    -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
    *) echo "test.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

export QT_QPA_PLATFORM=offscreen
./scripts/install-deps.sh

cores=$(nproc 2>/dev/null || echo 2)
# Compiling Qt code takes about 1 GB per job; stay inside the machine's memory.
mem_kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
jobs=$cores
if [ "${mem_kb:-0}" -gt 0 ]; then
  by_mem=$(( mem_kb / 1000000 ))
  [ "$by_mem" -lt 1 ] && by_mem=1
  [ "$by_mem" -lt "$jobs" ] && jobs=$by_mem
fi
if [ -n "${VARNEL_JOBS:-}" ]; then
  jobs=$VARNEL_JOBS
  cores=$VARNEL_JOBS
fi

build_and_test() {
  local dir=$1; shift
  echo "== configure $dir"
  cmake -S . -B "$dir" -G Ninja "$@"
  echo "== build $dir"
  cmake --build "$dir" -j "$jobs"
  echo "== test $dir"
  (cd "$dir" && ctest --output-on-failure -j "$cores")
}

# Warnings fail the build here (and so in CI); a plain cmake build only reports them.
build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_WERROR=ON
echo "== package build"
# The package tests built it already; build it here only when they skipped.
deb=$(find build/tests/packaging/deb -maxdepth 1 -name 'varnel-station_*.deb' 2>/dev/null | head -n 1 || true)
if [ -n "$deb" ]; then
  cp "$deb" build/
else
  cmake --build build --target package
fi
if [ "$with_sanitizers" -eq 1 ]; then
  build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DVARNEL_SANITIZE=ON -DVARNEL_BUILD_BENCHMARKS=OFF -DVARNEL_WERROR=ON
fi
echo "== all tests passed"
