#!/usr/bin/env bash
# Installs what playing needs, builds the program (without the tests and benchmarks) and plays the show.
# Extra arguments go to the program (for example --window).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh play
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DGRIM_BENCH=OFF
cmake --build build -j"$(nproc)" --target grim-opal
exec ./build/grim-opal "$@"
