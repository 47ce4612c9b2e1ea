#!/usr/bin/env bash
# Writes what ffmpeg decodes from each MP3 file in tests/material/fixtures that
# holds a sound, to tests/material/fixtures/ffmpeg/<name>.flac (16-bit): the
# drawer's MP3 rows hold their samples to it. loud-peak-3.mp3, which decodes
# to peaks of 3.0, is written at a quarter of its level, as FLAC holds no
# sample beyond full scale. Run once; the results are committed.
#
# The MP3 files made elsewhere (scripts/make-mp3-fixture.sh makes the rest):
# - two-id3v2-tags.mp3, junk-before-frames.mp3, two-files-joined.mp3,
#   zeros-40k-between-frames.mp3, id3v24-footer.mp3: VBR files from lame 3.100
#   with what each name says added (files joined with cat, the junk random);
# - loud-peak-3.mp3 and loud-peak-3.ogg: a float WAV file of 2 s of 440 and
#   660 Hz sines peaking at 3.0, coded by
#   `ffmpeg -i hot.wav -c:a libmp3lame -q:a 2 -write_xing 0` and `oggenc -q 5`.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$top/scripts/install-deps.sh" ffmpeg

fixtures="$top/tests/material/fixtures"
mkdir -p "$fixtures/ffmpeg"

for name in two-id3v2-tags junk-before-frames two-files-joined zeros-40k-between-frames id3v24-footer loud-peak-3 \
            tone tone-untagged tone-mpeg2 tone-mpeg2-64k tone-mpeg2-64k-untagged \
            vbr vbr-untagged vbr-mpeg2 vbr-mpeg2-untagged vbr-mpeg25 vbr-mpeg25-untagged; do
    level=1
    [ "$name" = loud-peak-3 ] && level=0.25
    ffmpeg -v error -y -i "$fixtures/$name.mp3" -map 0:a -af "volume=$level" -c:a flac -sample_fmt s16 \
        -compression_level 12 "$fixtures/ffmpeg/$name.flac"
    echo "$name.mp3: $(( $(ffmpeg -v error -i "$fixtures/$name.mp3" -map 0:a -ac 1 -f f32le - | wc -c) / 4 )) samples a channel"
done
