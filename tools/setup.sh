#!/usr/bin/env bash
# Installs what is missing on Debian. A no-op when all is present.
#
#   bash tools/setup.sh play   what building and playing the show needs
#   bash tools/setup.sh test   that, and the test, benchmark and fuzzing tools (the default)
set -euo pipefail

# Building and playing: the compiler, CMake, SDL2, stb and an OpenGL driver.
play_packages=(
  build-essential cmake
  libsdl2-dev libstb-dev libgl-dev libgl1-mesa-dri
)

# Testing on top: GoogleTest, Google Benchmark, a private X server, ffmpeg for the recorded video, the
# PCI names for the system report, clang and its runtimes for the fuzzers, cairo for a comparison benchmark.
test_packages=(
  pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth ffmpeg pci.ids
  clang-14 libclang-rt-14-dev
  libcairo2-dev libpixman-1-dev
)

set_name="${1:-test}"
case "$set_name" in
  play) packages=("${play_packages[@]}") ;;
  test) packages=("${play_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "setup: unknown package set '$set_name' (use play or test)" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
