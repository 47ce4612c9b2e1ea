#!/usr/bin/env bash
# Installs what is missing, builds the deliverables (release) and the tests
# (AddressSanitizer and UndefinedBehaviorSanitizer), and runs every test under Xvfb.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$top/scripts/install-deps.sh"

echo "== Building the deliverables (release)"
cmake -S "$top" -B "$release_dir" -DCMAKE_BUILD_TYPE=Release -DTARV_BUILD_TESTS=OFF -DTARV_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$release_dir" --parallel "$jobs"

echo "== Building the tests (sanitizers)"
cmake -S "$top" -B "$sanitize_dir" -DCMAKE_BUILD_TYPE=Debug -DTARV_SANITIZE=ON -DTARV_BUILD_BENCHMARKS=OFF \
      -DTARV_RELEASE_DIR="$release_dir" >/dev/null
cmake --build "$sanitize_dir" --parallel "$jobs"

echo "== Running the tests"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$top/tests/ubsan.supp"
cd "$sanitize_dir"
# Each test program appends its skipped cases here (see list_skipped_cases).
export TARV_SKIPPED_LOG="$sanitize_dir/skipped-tests.txt"
rm -f "$TARV_SKIPPED_LOG"
status=0
# The link's ports are the machine's: two test runs at once would talk to each other.
# Only flock holds the lock: an X server or a program a test started that outlives
# the run would otherwise keep every later run waiting.
flock --close /tmp/tarv-link-ports.lock xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure "$@" || status=$?
list_skipped_cases "$TARV_SKIPPED_LOG"
exit "$status"
