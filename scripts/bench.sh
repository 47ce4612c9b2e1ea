#!/usr/bin/env bash
# Builds the benchmarks (release) and runs them; arguments go to Google Benchmark.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$release_dir" -DCMAKE_BUILD_TYPE=Release -DTARV_BUILD_TESTS=OFF -DTARV_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$release_dir" --parallel "$jobs" --target tarv_benchmarks
# Processors open link ports: never beside a test run.
flock --close /tmp/tarv-link-ports.lock xvfb-run -a -s "-screen 0 1280x800x24" "$release_dir/benchmarks/tarv_benchmarks" "$@"
