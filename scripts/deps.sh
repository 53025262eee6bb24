#!/usr/bin/env bash
# Installs the Debian packages that building (and, with "run", showing) the program needs.
set -euo pipefail
# qt6-svg-dev brings the SVG plugins that draw the pictures; the rest checks the desktop
# entry, the software-centre listing and the file type as the desktop reads them, and
# the .deb as Debian's lintian reads it (dpkg-dev gives cpack the libraries' packages).
# qt6-multimedia-dev plays the production window's sounds.
# The screen preview draws its characters with DejaVu Sans Mono, also without a display.
# The line keeps its jobs in PostgreSQL (libpq); its tests start a private server.
need=(cmake g++ qt6-base-dev qt6-serialport-dev qt6-svg-dev qt6-multimedia-dev libxkbcommon-dev
  desktop-file-utils appstream libglib2.0-bin shared-mime-info fonts-dejavu-core dpkg-dev lintian
  libpq-dev postgresql)
# "fuzz": the clang build of the configuration reader's fuzz target; libFuzzer and the
# sanitizers' runtime are in libclang-rt-14-dev; the command line links libpq.
if [ "${1:-}" = fuzz ]; then
  need=(cmake clang-14 libclang-rt-14-dev qt6-base-dev qt6-serialport-dev libpq-dev)
fi
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
