# Shared by the package tests. Sourced; expects BUILD (the build tree) and
# WORK (a scratch folder of the test's own).

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
            exit 77
        fi
    done
}

# Builds the package from the build tree into $WORK/deb and prints its path.
# cpack only lays out what the build made; it compiles nothing.
build_package() {
    rm -rf "$WORK/deb"
    mkdir -p "$WORK/deb"
    if ! cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/deb" >"$WORK/cpack.log" 2>&1; then
        cat "$WORK/cpack.log" >&2
        fail "cpack could not build the package"
    fi
    deb=$(find "$WORK/deb" -maxdepth 1 -name 'varnel-station_*.deb' | head -n 1)
    [ -n "$deb" ] || fail "cpack made no varnel-station_*.deb: $(cat "$WORK/cpack.log")"
    echo "$deb"
}

# The DEFAULT version of the shipped settings: the package's version.
shipped_version() {
    sed -n 's/^version[ \t]*=[ \t]*\([^ \t#]*\).*/\1/p' "$SOURCE/resources/conf/config.ini" | head -n 1
}
