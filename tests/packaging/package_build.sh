#!/usr/bin/env bash
# Builds the Debian package from the build tree into a folder of its own, once
# per test run, for the package tests that inspect and install it. cpack only
# lays out what the build made; it compiles nothing.
#   package_build.sh <build dir> <package dir>
set -euo pipefail

BUILD=$1 DEB_DIR=$2
# shellcheck source=package_lib.sh
. "$(dirname "$0")/package_lib.sh"

# Nothing of an earlier run may stand in for this one's package.
rm -rf "$DEB_DIR"
need cpack dpkg-deb
mkdir -p "$DEB_DIR"
if ! cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$DEB_DIR" >"$DEB_DIR/cpack.log" 2>&1; then
    cat "$DEB_DIR/cpack.log" >&2
    fail "cpack could not build the package"
fi
deb=$(find "$DEB_DIR" -maxdepth 1 -name 'varnel-station_*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack made no varnel-station_*.deb: $(cat "$DEB_DIR/cpack.log")"
echo "package built: $deb"
