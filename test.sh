#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero on any failure.
#
#   ./test.sh               the whole program and every test
#   ./test.sh --core-only   only the core library, the simulator and their tests, built
#                           without Qt Widgets: proves that the core needs no window code
#   ./test.sh --portable    the build for Windows and macOS, made here: every platform seam
#                           on Qt and the standard library (TQ_PORTABLE), windows included;
#                           its tests use the simulator of the normal build (built first)
# Other arguments go to ctest (for example -R tst_upload).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh build
ui=ON
default_dir=build
extra=()
case "${1:-}" in
--core-only)
  shift
  ui=OFF
  default_dir=build-core
  ;;
--portable)
  shift
  default_dir=build-portable
  # The simulator is a pseudo-terminal program: the normal build makes it.
  sim_dir=${SIM_BUILD_DIR:-build}
  cmake -S . -B "$sim_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$sim_dir" -j"$(nproc)" --target tq480vnx-sim
  extra=(-DTQ_PORTABLE=ON "-DTQ_SIM_EXECUTABLE=$(cd "$sim_dir" && pwd)/sim/tq480vnx-sim")
  ;;
esac
BUILD_DIR=${BUILD_DIR:-$default_dir}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_BUILD_UI=$ui "${extra[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" "$@"
