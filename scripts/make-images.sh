#!/usr/bin/env bash
# Rebuilds the image generator and rewrites the editor's PNGs in resources/.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build/imagegen"
jobs="$(nproc 2>/dev/null || echo 2)"

cmake -S "$repo/tools/imagegen" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$jobs"

generator="$build/tarv_imagegen_artefacts/Release/tarv_imagegen"

if [[ ! -x "$generator" ]]; then
    echo "make-images: generator executable not found under $build" >&2
    exit 1
fi

"$generator" "$repo/resources"
