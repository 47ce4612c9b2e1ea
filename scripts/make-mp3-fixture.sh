#!/usr/bin/env bash
# Makes tests/material/fixtures/tone.mp3, the one test file JUCE cannot write:
# half a second at 44.1 kHz, a 440 Hz tone on the left and 880 Hz on the right.
# Run once; the result is committed. Needs Debian's lame (installed if missing).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$top/scripts/install-deps.sh" lame

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
rate, frames = 44100, 22050
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(rate)
    data = bytearray()
    for i in range(frames):
        for freq in (440.0, 880.0):
            data += struct.pack("<h", int(16000 * math.sin(2 * math.pi * freq * i / rate)))
    w.writeframes(bytes(data))
PY

lame --quiet -b 128 --cbr -m s --noreplaygain "$work/tone.wav" "$top/tests/material/fixtures/tone.mp3"
ls -l "$top/tests/material/fixtures/tone.mp3"
