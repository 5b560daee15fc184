#!/usr/bin/env bash
# Makes assets/music/voice.raw, the spoken line mixed into the show at its voice cues: 116,584 signed
# 16-bit little-endian mono samples at 44.1 kHz (2.64 s). Run once by hand; the build only embeds the
# committed result. Needs espeak-ng and sox (apt-get install espeak-ng sox).
set -euo pipefail
cd "$(dirname "$0")/../.."

phrase="thirty years of pixels"
out=assets/music/voice.raw
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A calm, low, slightly slow synthetic voice.
espeak-ng -v en-us+m3 -s 128 -p 32 -a 160 -g 2 -w "$work/speech.wav" "$phrase"

# To the music's rate; a band-pass so it sits between the pad and the hats; a short doubling and an
# echo a dotted eighth later (0.32 s at 139.995 BPM); compressed so that it carries over the break at
# the cue's gain of 0.35; peaks to -1.5 dB; exactly 116,584 samples with a short fade at both ends.
sox "$work/speech.wav" -r 44100 -c 1 -b 16 "$work/shaped.wav" gain -9 \
    rate -v 44100 \
    highpass 260 lowpass 4200 equalizer 2400 1.2q 3 \
    echo 0.9 0.8 23 0.25 321 0.3 \
    compand 0.005,0.12 -70,-70,-45,-15,-25,-7,0,-3 -2 -90 0.02 \
    norm -1.5 \
    pad 0.06 pad 0 3 trim 0 116584s fade t 0.01 116584s 0.25

sox "$work/shaped.wav" -t raw -e signed-integer -b 16 -L "$out"
bytes=$(stat -c %s "$out")
if [ "$bytes" -ne 233168 ]; then
    echo "make_voice: $out has $bytes bytes, not 233168" >&2
    exit 1
fi
echo "wrote $out"
