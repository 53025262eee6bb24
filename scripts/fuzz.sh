#!/usr/bin/env bash
# Builds the configuration reader's fuzz target with clang (instrumented, warnings are
# errors) and runs it for a while, starting from the test configurations.
#
#   scripts/fuzz.sh [SECONDS]     default 60
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh fuzz
seconds=${1:-60}
dir=${FUZZ_BUILD_DIR:-build-fuzz}
CXX=clang++-14 cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_FUZZ=ON -DTQ_BUILD_UI=OFF \
  -DBUILD_TESTING=OFF -DTQ_WERROR=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" --target tq_core tq_cli tq480vnx-sim fuzz_configfile
# The fuzzer's finds go to a corpus folder of its own; the test data stays as it is.
corpus="$dir/corpus"
mkdir -p "$corpus"
"$dir/tests/fuzz/fuzz_configfile" -max_total_time="$seconds" -print_final_stats=1 "$corpus" tests/data/configs
