#!/usr/bin/env bash
# Installs what is missing, builds the program and plays the show. Extra
# arguments go to the program (for example --window).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target grim-opal
exec ./build/grim-opal "$@"
