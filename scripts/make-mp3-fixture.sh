#!/usr/bin/env bash
# Makes the MP3 files in tests/material/fixtures, the test files JUCE cannot write:
# - tone.mp3: half a second at 44.1 kHz, a 440 Hz tone on the left and 880 Hz on the right;
# - tone-mpeg2.mp3: the same tones at 24 kHz (MPEG-2 layer III, 576 samples a frame);
# - silence.mp3: ten seconds of digital silence as lame codes it by default at its
#   smallest size (-V 9: MPEG-2 at 22.05 kHz);
# - densest.mp3: ten seconds of digital silence in the densest frames there are
#   (MPEG-2 layer III at 24 kHz and 8 kbit/s: 24 bytes a frame);
# - silence-untagged-vbr.mp3: five seconds of digital silence at 44.1 kHz, of
#   varying bit rate, with no tag that counts its frames (as older coders wrote)
#   and a title in an ID3v1 tag at its end.
# Run once; the results are committed. Needs Debian's lame (installed if missing).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$top/scripts/install-deps.sh" lame

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fixtures="$top/tests/material/fixtures"

python3 - "$work" <<'PY'
import math, struct, sys, wave

def write(path, frames, sample):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        data = bytearray()
        for i in range(frames):
            for channel in (0, 1):
                data += struct.pack("<h", sample(i, channel))
        w.writeframes(bytes(data))

write(sys.argv[1] + "/tone.wav", 22050,
      lambda i, c: int(16000 * math.sin(2 * math.pi * (440.0, 880.0)[c] * i / 44100)))
write(sys.argv[1] + "/silence.wav", 10 * 44100, lambda i, c: 0)
write(sys.argv[1] + "/short-silence.wav", 5 * 44100, lambda i, c: 0)
PY

lame --quiet -b 128 --cbr -m s --noreplaygain "$work/tone.wav" "$fixtures/tone.mp3"
lame --quiet -b 32 --cbr -m s --resample 24 --noreplaygain "$work/tone.wav" "$fixtures/tone-mpeg2.mp3"
lame --quiet -V 9 --noreplaygain "$work/silence.wav" "$fixtures/silence.mp3"
lame --quiet -b 8 --cbr --resample 24 --noreplaygain "$work/silence.wav" "$fixtures/densest.mp3"
lame --quiet -t -V 2 --noreplaygain --id3v1-only --tt Silence "$work/short-silence.wav" "$fixtures/silence-untagged-vbr.mp3"
ls -l "$fixtures"/*.mp3
