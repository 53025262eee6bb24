#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program next to a simulated device.
#
# The simulator registers itself as a COM port (the highest free number), so the port
# window lists it as "COMn  available"; it is stopped when the program ends.
# With TQ_NO_SIM=1 the program starts alone, for a real device.
set -euo pipefail
# Configurations are kept in storedStrings/ below the folder the program starts in:
# the caller's folder, not this script's.
start_dir=$PWD
cd "$(dirname "$0")"
./scripts/deps.sh build
BUILD_DIR=$(realpath -m "${BUILD_DIR:-build}")
if [ ! -x "$BUILD_DIR/tq480vnx" ]; then
  echo "Building the program for the first time: this takes a few minutes."
fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target tq480vnx tq480vnx-sim

if [ "${TQ_NO_SIM:-0}" = 1 ]; then
  cd "$start_dir"
  exec "$BUILD_DIR/tq480vnx"
fi

# The simulator's output (its port, then every completed upload) goes to this terminal
# and to a file from which its port is read.
sim_out=$(mktemp)
"$BUILD_DIR/sim/tq480vnx-sim" > >(tee "$sim_out") 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; rm -f "$sim_out"' EXIT
for _ in $(seq 50); do
  grep -q '^device: ' "$sim_out" && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if grep -q '^port: ' "$sim_out"; then
  echo "Simulated TQ-480-VNX on $(sed -n 's/^port: //p' "$sim_out") ($(sed -n 's/^device: //p' "$sim_out")); each upload it receives is printed here"
else
  echo "The simulated device did not start." >&2
fi
cd "$start_dir"
"$BUILD_DIR/tq480vnx"
