# Shared by the package tests. Sourced.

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

# Prints the path of the package that package_build.sh left in folder $1.
# None means that step was skipped, so the test skips too.
package_deb() {
    local deb
    deb=$(find "$1" -maxdepth 1 -name 'varnel-station_*.deb' 2>/dev/null | head -n 1 || true)
    if [ -z "$deb" ]; then
        echo "SKIP: no package in $1 (package_build did not build one)" >&2
        exit 77
    fi
    echo "$deb"
}

# The DEFAULT version of the shipped settings: the package's version.
shipped_version() {
    sed -n 's/^version[ \t]*=[ \t]*\([^ \t#]*\).*/\1/p' "$SOURCE/resources/conf/config.ini" | head -n 1
}
