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
#   and a title in an ID3v1 tag at its end;
# - vbr.mp3, vbr-mpeg2.mp3, vbr-mpeg25.mp3: half a second of noise (0.15 s) then
#   the tones, of varying bit rate (-V 4), at 44.1, 22.05 and 8 kHz (MPEG-1, 2 and
#   2.5 layer III): the noise's frames are the largest, so a length guessed from
#   the first frame's size falls far short;
# - tone-mpeg2-64k.mp3: tone-mpeg2.mp3 at 64 kbit/s, whose frames are large enough
#   for lame's Info tag (it leaves the tag out of tone-mpeg2.mp3's frames of 96 bytes);
# - each of these and tone.mp3 again as -untagged.mp3: the same frames with no
#   Xing/Info tag before them to count them (lame -t).
# And from them, seeds of the audio fuzz program in fuzz/corpus/audio (the
# extension byte 4, then the file): vbr-mpeg2.mp3 twice joined, behind two
# ID3v2 tags, with 2000 zero bytes between its frames; vbr-mpeg25.mp3 behind
# 1000 random bytes and behind an ID3v2.4 tag with a footer.
# Run once; the results are committed. Needs Debian's lame (installed if missing),
# and ffmpeg, whose decoded length of each untagged file it prints: the samples
# its frames hold, for the tests' tables.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$top/scripts/install-deps.sh" lame ffmpeg

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fixtures="$top/tests/material/fixtures"

python3 - "$work" <<'PY'
import math, random, struct, sys, wave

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

noise = random.Random(1)
write(sys.argv[1] + "/noise-then-tone.wav", 22050,
      lambda i, c: int(noise.uniform(-10000, 10000)) if i < 0.15 * 44100
                   else int(16000 * math.sin(2 * math.pi * (440.0, 880.0)[c] * i / 44100)))
PY

lame --quiet -b 128 --cbr -m s --noreplaygain "$work/tone.wav" "$fixtures/tone.mp3"
lame --quiet -b 32 --cbr -m s --resample 24 --noreplaygain "$work/tone.wav" "$fixtures/tone-mpeg2.mp3"
lame --quiet -V 9 --noreplaygain "$work/silence.wav" "$fixtures/silence.mp3"
lame --quiet -b 8 --cbr --resample 24 --noreplaygain "$work/silence.wav" "$fixtures/densest.mp3"
lame --quiet -t -V 2 --noreplaygain --id3v1-only --tt Silence "$work/short-silence.wav" "$fixtures/silence-untagged-vbr.mp3"
for rate in 44.1 22.05 8; do
    name=vbr$( [ $rate = 44.1 ] || echo "-mpeg$( [ $rate = 8 ] && echo 25 || echo 2 )")
    lame --quiet -V 4 --resample $rate --noreplaygain "$work/noise-then-tone.wav" "$fixtures/$name.mp3"
    lame --quiet -t -V 4 --resample $rate --noreplaygain "$work/noise-then-tone.wav" "$fixtures/$name-untagged.mp3"
done

lame --quiet -t -b 128 --cbr -m s --noreplaygain "$work/tone.wav" "$fixtures/tone-untagged.mp3"
lame --quiet -b 64 --cbr -m s --resample 24 --noreplaygain "$work/tone.wav" "$fixtures/tone-mpeg2-64k.mp3"
lame --quiet -t -b 64 --cbr -m s --resample 24 --noreplaygain "$work/tone.wav" "$fixtures/tone-mpeg2-64k-untagged.mp3"

ls -l "$fixtures"/*.mp3

# What ffmpeg decodes from each untagged file (it trims nothing without a tag), stereo 16-bit.
for file in "$fixtures"/*-untagged*.mp3 "$fixtures"/tone-mpeg2.mp3; do
    echo "$(basename "$file"): $(( $(ffmpeg -v error -i "$file" -f s16le - | wc -c) / 4 )) samples"
done

python3 - "$fixtures" "$top/fuzz/corpus/audio" <<'PY'
import random, sys

fixtures, corpus = sys.argv[1], sys.argv[2]
vbr2 = open(fixtures + "/vbr-mpeg2.mp3", "rb").read()
vbr25 = open(fixtures + "/vbr-mpeg25.mp3", "rb").read()

def id3(version, body, footer=False):
    size = bytes((len(body) >> s) & 0x7f for s in (21, 14, 7, 0))
    flags = 0x10 if footer else 0
    return b"ID3" + bytes((version, 0, flags)) + size + body + (b"3DI" + bytes((version, 0, flags)) + size if footer else b"")

def title(text):
    return b"TIT2" + (len(text) + 1).to_bytes(4, "big") + b"\0\0\0" + text

def frame_starts(data):
    """Where the frames of an MPEG-2 layer III file with no tags begin."""
    kbits = (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160)
    rates = (22050, 24000, 16000)
    starts, i = [], 0
    while i + 4 <= len(data) and data[i] == 0xff and data[i + 1] & 0xe0 == 0xe0:
        starts.append(i)
        i += 72000 * kbits[data[i + 2] >> 4] // rates[(data[i + 2] >> 2) & 3] + (data[i + 2] >> 1 & 1)
    return starts

starts = frame_starts(vbr2)
middle = starts[len(starts) // 2]
seeds = {
    "vbr-mpeg2-joined.mp3": vbr2 + vbr2,
    "two-id3v2-tags.mp3": id3(3, title(b"One")) + id3(3, title(b"Two") + bytes(300)) + vbr2,
    "zeros-between-frames.mp3": vbr2[:middle] + bytes(2000) + vbr2[middle:],
    "junk-before-frames.mp3": random.Random(1).randbytes(1000) + vbr25,
    "id3v24-footer.mp3": id3(4, title(b"Footer"), footer=True) + vbr25,
}

for name, data in seeds.items():
    open(corpus + "/" + name, "wb").write(b"\x04" + data)
PY
