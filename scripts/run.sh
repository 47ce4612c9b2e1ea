#!/usr/bin/env bash
# Installs what is missing, builds the standalone application and starts it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$release_dir" -DCMAKE_BUILD_TYPE=Release -DTARV_BUILD_TESTS=OFF -DTARV_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$release_dir" --parallel "$jobs" --target TarvPro_Standalone
exec "$release_dir/TarvPro_artefacts/Release/Standalone/TARV Pro" "$@"
