#!/usr/bin/env bash
# Renders the README's screenshots into docs/ without a display.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j2 --target tq480vnx-shots tq480vnx-station-shots
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tq480vnx-shots" docs
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tq480vnx-shots" docs --2x
# The production window against four simulated units (one failing, swapped every 2 s).
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tq480vnx-station-shots" docs
