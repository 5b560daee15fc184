#!/usr/bin/env bash
# Installs what is missing (the play and the test packages), builds everything with warnings as errors in
# both build types and runs the whole test suite (on the RelWithDebInfo build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DGRIM_BENCH=ON -DGRIM_WERROR=ON
cmake --build build -j"$(nproc)"
# The optimiser of a Release build warns about things the other build type never sees (a value that may be
# used uninitialised, a copy that may be cut): that build must be clean as well.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DGRIM_BENCH=ON -DGRIM_WERROR=ON
cmake --build build-release -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 900
