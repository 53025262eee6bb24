#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero on any failure.
#
#   ./test.sh               the whole program and every test
#   ./test.sh --core-only   only the core library, the simulator and their tests, built
#                           without Qt Widgets: proves that the core needs no window code
# Other arguments go to ctest (for example -R tst_upload).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh build
ui=ON
default_dir=build
if [ "${1:-}" = --core-only ]; then
  shift
  ui=OFF
  default_dir=build-core
fi
BUILD_DIR=${BUILD_DIR:-$default_dir}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_BUILD_UI=$ui >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" "$@"
