#!/usr/bin/env bash
# Installs the Debian packages the station needs to build, run and test.
# Only packages that are missing are installed; a machine that has them all
# is left untouched (no apt-get update, no network).
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev
  libsqlite3-dev sqlite3
  libcurl4-openssl-dev ca-certificates openssl
  libcoap3-bin
  nlohmann-json3-dev
  libgtest-dev googletest libgmock-dev libbenchmark-dev
  libfreexl-dev python3-xlrd
  libxlsxwriter-dev python3-openpyxl
  libqwt-qt5-dev
  fonts-wqy-microhei fonts-dejavu-core
  xvfb xauth xdotool libxcb1-dev
  libfaketime
  python3-configobj
  clang libclang-rt-dev clang-format
  dpkg-dev fakeroot lintian debconf passwd file
  systemd man-db
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
