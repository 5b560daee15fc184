#!/usr/bin/env bash
# Installs what is missing (the play and the test packages), builds everything with warnings as errors in
# both build types and runs the whole test suite (on the RelWithDebInfo build).
#
#   bash tools/test.sh --sanitize   instead builds in build-asan with AddressSanitizer and
#                                   UndefinedBehaviorSanitizer and runs the whole suite there
#
# GRIM_JOBS (default: every processor) caps the build and test jobs on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${GRIM_JOBS:-$(nproc)}"
bash tools/setup.sh test
if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DGRIM_BENCH=OFF \
    -DGRIM_WERROR=OFF -DGRIM_SANITIZE=ON
  cmake --build build-asan -j"$jobs"
  # What the system libraries keep until the process ends is not a leak of ours.
  export LSAN_OPTIONS="suppressions=$PWD/tools/sanitize/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 1800
  exit 0
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DGRIM_BENCH=ON -DGRIM_WERROR=ON
cmake --build build -j"$jobs"
# The optimiser of a Release build warns about things the other build type never sees (a value that may be
# used uninitialised, a copy that may be cut): that build must be clean as well.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DGRIM_BENCH=ON -DGRIM_WERROR=ON
cmake --build build-release -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 900
