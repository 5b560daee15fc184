#!/usr/bin/env bash
# Soak test of the hang guard: for every effect key in turn, plays the show with GX_HANG=KEY (the effect's
# drawing hangs for good) and checks that the watchdog started a copy that carried on from the show time of
# the hang without the effect and ran to its end. Prints one line per key and the count at the end.
#
#   tools/soak_hang.sh [-j JOBS] [-e PROGRAM] [-f FRAMES] [-t SECONDS] [-l] [KEY ...]
#   tools/soak_hang.sh -k DIR [KEY ...]     judges the runs kept in DIR again (SOAK_KEEP=1 keeps them)
#
# PROGRAM defaults to build/grim-opal, FRAMES (the smoke test's length) to 300, SECONDS (where the show
# starts, --t) to 20, JOBS to 4. Without a display it runs itself under tests/with_xvfb.sh.
#
# GX_HANG stops the first drawing of its effect: for most keys that is the start-up warm-up, so the copy
# must carry on from the start time; the effect built in the background is first drawn while the show
# plays, under "finishing", which the watchdog gives four minutes. A restart counts only when the
# watchdog caught the hung draw itself ("first frame of KEY" or "finishing KEY ..."), not a slow step
# taken for a hang. With -l (light) the simulations that start-up pre-rolls (rd, lp, kal) are switched
# off beforehand in every run but their own key's: on a software renderer their pre-roll is most of the
# start-up. Each key takes about a minute; the background-built one about five.
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=4
program="$root/build/grim-opal"
frames=300
start=20
kept=""
light=""
while getopts "j:e:f:k:t:l" opt; do
  case $opt in
    l) light=1 ;;
    k) kept=$(realpath "$OPTARG") ;;
    j) jobs=$OPTARG ;;
    t) start=$OPTARG ;;
    e) program=$(realpath "$OPTARG") ;;
    f) frames=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
keys=("$@")
if [ ${#keys[@]} -eq 0 ]; then
  keys=(kifs pt cloud text rd lp meta tun sdf kal part vantora vox hwy iri rays kifsin lobby mosh bulb)
fi
if [ -z "$kept" ] && [ ! -x "$program" ]; then
  echo "soak_hang: no program at $program (build it first)" >&2
  exit 2
fi
if [ -z "$kept" ] && [ -z "${DISPLAY:-}" ] && [ -z "${SOAK_UNDER_XVFB:-}" ]; then
  export SOAK_UNDER_XVFB=1
  exec bash tests/with_xvfb.sh bash "$0" -j "$jobs" -e "$program" -f "$frames" -t "$start" ${light:+-l} "${keys[@]}"
fi
export GX_NOBOX=1 SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" LP_NUM_THREADS="${LP_NUM_THREADS:-4}"
export MESA_SHADER_CACHE_DIR="${MESA_SHADER_CACHE_DIR:-$root/build/mesa-cache}"
if [ -n "$kept" ]; then
  work=$kept
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/grim-soak-XXXXXX")
  [ -n "${SOAK_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
fi

# The build identifier the program writes into its guard files: from the header of a log it starts.
build_of_program() {
  local dir="$work/.build" pid id=""
  mkdir -p "$dir"
  ln "$program" "$dir/grim-opal" 2>/dev/null || cp "$program" "$dir/grim-opal"
  (cd "$dir" && exec ./grim-opal --window --nosound --smoke 1 >/dev/null 2>&1 </dev/null) &
  pid=$!
  for _ in $(seq 1 100); do
    id=$(head -1 "$dir/grim-opal-log.txt" 2>/dev/null | sed -n 's/^GRIM OPAL log, .*, build \(.*\) (.*)$/\1/p')
    [ -n "$id" ] && break
    sleep 0.1
  done
  kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  echo "$id"
}

# One key in a folder of its own; writes "<key> <verdict> <details>" to its result file.
soak_one() {
  local key=$1 dir="$work/$1" k
  mkdir -p "$dir"
  ln "$program" "$dir/grim-opal" 2>/dev/null || cp "$program" "$dir/grim-opal"
  if [ -n "$build" ]; then
    echo "build $build" >"$dir/grim-opal-guard.txt"
    for k in rd lp kal; do [ "$k" = "$key" ] || echo "off $k" >>"$dir/grim-opal-guard.txt"; done
  fi
  (cd "$dir" && GX_HANG="$key" timeout -s KILL 420 ./grim-opal --window --nosound --smoke "$frames" --t "$start" \
     >/dev/null 2>"$dir/err.txt" </dev/null)
  judge "$key" "$dir" $?
}

# The verdict on a run of key in dir whose first process ended with exit code rc.
judge() {
  local key=$1 dir=$2 rc=$3
  local verdict details
  if [ $rc -ne 3 ]; then
    verdict="no-restart"; details="exit code $rc (never hung?)"
  else
    # The copy replaces the stuck process's log; wait for it to end (slow on a busy machine).
    [ -n "$kept" ] || for _ in $(seq 1 3000); do
      grep -qE '^(quit|finished) at ' "$dir/grim-opal-log.txt" 2>/dev/null && break
      sleep 0.2
    done
    # The last stuck process's log is the previous one; the copy that played on wrote the current one.
    local stuck from restarts off blamed
    stuck=$(grep -oE 'starting again at -?[0-9.]+ s' "$dir/grim-opal-log.prev.txt" | tail -1 | grep -oE '[-0-9.]+')
    from=$(grep -oE 'after a hang \(restart [0-9]+\), from -?[0-9.]+ s' "$dir/grim-opal-log.txt" | grep -oE '[-0-9.]+ s$' | grep -oE '[-0-9.]+')
    restarts=$(grep -oE 'after a hang \(restart [0-9]+\)' "$dir/grim-opal-log.txt" | grep -oE '[0-9]+')
    off=$(grep -E '^off ' "$dir/grim-opal-log.txt" | cut -c5- | tr '\n' ' ')
    blamed=$(grep -oE 'stuck for [0-9]+ s drawing \(.*\): starting again' "$dir/grim-opal-log.prev.txt" | tail -1 |
             sed -E 's/^stuck for [0-9]+ s drawing \((.*)\): starting again$/\1/')
    if ! grep -qE '^(quit|finished) at ' "$dir/grim-opal-log.txt"; then
      verdict="copy-failed"; details="hang at ${stuck:-?} s, the copy did not reach its end"
    elif [ "$blamed" != "first frame of $key" ] && [ "${blamed#finishing $key }" = "$blamed" ]; then
      verdict="other-step"; details="stuck during \"$blamed\", not the hung draw of $key (a slow step taken for a hang?)"
    elif ! grep -q "^off $key\$" "$dir/grim-opal-log.txt"; then
      verdict="not-off"; details="the copy did not switch $key off (off: $off)"
    # The copy gets the time to a hundredth, and each log line rounds it to a tenth on its own.
    elif [ -z "$stuck" ] || [ -z "$from" ] || ! awk -v a="$stuck" -v b="$from" 'BEGIN { d = a - b; exit !(d < 0.101 && d > -0.101) }'; then
      verdict="moved"; details="hang at ${stuck:-?} s, copy from ${from:-?} s"
    elif [ "${restarts:-0}" != 1 ]; then
      verdict="extra"; details="$restarts restarts, switched off: $off(a slow step taken for a hang)"
    else
      verdict="ok"; details="hang at $stuck s, copy from $from s, played to its end"
    fi
  fi
  echo "$key $verdict $details" >"$dir/result"
}

build=""
if [ -z "$kept" ] && [ -n "$light" ]; then
  build=$(build_of_program)
  [ -n "$build" ] || echo "soak_hang: the program's build identifier is unknown: the pre-rolls stay on" >&2
fi
running=0
for key in "${keys[@]}"; do
  if [ -n "$kept" ]; then
    [ -f "$work/$key/grim-opal-log.prev.txt" ] && judge "$key" "$work/$key" 3
    continue
  fi
  soak_one "$key" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

ok=0
for key in "${keys[@]}"; do
  line=$(cat "$work/$key/result" 2>/dev/null || echo "$key missing no result")
  read -r k verdict details <<<"$line"
  printf '%-8s %-11s %s\n' "$k" "$verdict" "$details"
  [ "$verdict" = ok ] && ok=$((ok + 1))
done
echo "restarts that carried on from the same show time: $ok/${#keys[@]}"
[ -n "${SOAK_KEEP:-}" ] && echo "(runs kept in $work)"
[ "$ok" -eq "${#keys[@]}" ]
