#!/bin/sh
# Writes the compressed audio fixtures of the audio tests: half a second of stereo 44100 Hz with a 440 Hz
# sine on the left channel and an 880 Hz sine on the right, at half amplitude. Needs sox, vorbis support
# for sox (libsox-fmt-all) and lame; the tests only read the committed files.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -c 2 -b 16 "$tmp/tone.wav" synth 0.5 sine 440 sine 880 vol 0.5
sox "$tmp/tone.wav" -C 0 tone_l440_r880.ogg
lame --quiet -b 96 --resample 44.1 "$tmp/tone.wav" tone_l440_r880.mp3
