#!/usr/bin/env bash
# Runs a command under a private Xvfb server: the server picks a free display
# number itself (-displayfd), so any number of these can run side by side.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "with_xvfb: Xvfb is not installed (run tools/setup.sh)" >&2
  exit 1
fi
fifo_dir=$(mktemp -d)
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/fd"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset +extension GLX 3>"$fifo_dir/fd" >"$fifo_dir/log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display <"$fifo_dir/fd" || { echo "with_xvfb: Xvfb did not start" >&2; cat "$fifo_dir/log" >&2; exit 1; }
export DISPLAY=":$display"
export GX_NOBOX=1
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export LIBGL_ALWAYS_SOFTWARE=1
"$@"
