#!/usr/bin/env bash
# Builds the fuzz programs (clang: libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build/fuzz) and runs them from their seeds,
# or replays inputs (findings) once each, with the same settings.
#
#   scripts/fuzz.sh [state|link|audio|all] [seconds per program] [libFuzzer flags...]
#   scripts/fuzz.sh state|link|audio --replay <file>...
#
# Defaults: every program, 60 seconds each. New inputs collect in
# build/fuzz/corpus/<program>, findings in build/fuzz/findings.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage()
{
    echo "usage: $0 [state|link|audio|all] [seconds] [libFuzzer flags...]" >&2
    echo "       $0 state|link|audio --replay <file>..." >&2
    exit 2
}

which_programs="${1:-all}"
replays=()

if [ "${2:-}" = --replay ]; then
    [ "$which_programs" != all ] && [ $# -ge 3 ] || usage

    # The runs below start in build/fuzz: name the files from here.
    for file in "${@:3}"; do
        [ -f "$file" ] || { echo "$0: no such file: $file" >&2; exit 2; }
        replays+=("$(realpath "$file")")
    done

    set --
else
    seconds="${2:-60}"
    shift $(( $# < 2 ? $# : 2 ))
fi

case "$which_programs" in
    state|link|audio) programs=("$which_programs") ;;
    all) programs=(state link audio) ;;
    *) usage ;;
esac

# Debian's clang, the runtime that holds libFuzzer, and expat (the state
# program's strict XML reader).
"$top/scripts/install-deps.sh" clang libclang-rt-14-dev libexpat1-dev

fuzz_dir="$top/build/fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARV_FUZZ=ON \
    -DTARV_BUILD_TESTS=OFF -DTARV_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$fuzz_dir" --parallel "$jobs" --target "${programs[@]/#/tarv_fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
# The tests' suppressions: the places in JUCE's own readers that tests/ubsan.supp names.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$top/tests/ubsan.supp"

# libFuzzer's -jobs write their logs (fuzz-<n>.log) into the working directory.
cd "$fuzz_dir"

for program in "${programs[@]}"; do
    corpus="$fuzz_dir/corpus/$program"
    findings="$fuzz_dir/findings"
    mkdir -p "$corpus" "$findings"
    # The programs close their processors' link ports as soon as they start (see
    # fuzz/FuzzSupport.h), so a run can go beside the tests.
    limits=(-rss_limit_mb=4096)
    display=()

    if [ "$program" = audio ]; then
        # The drawer's editor wants an X display. An input of 16 KiB may take
        # 512 MiB for each channel's samples (a silent FLAC file codes 8192 frames a byte);
        # the program checks each allocation against its own input's size.
        limits=(-rss_limit_mb=4096 -max_len=16384 -malloc_limit_mb=600)
        [ -n "${DISPLAY:-}" ] || display=(xvfb-run -a -s "-screen 0 1280x800x24")
    fi

    run=("${display[@]}" "$fuzz_dir/fuzz/tarv_fuzz_$program" -timeout=10 "${limits[@]}")
    dictionary=()
    # Pieces of XML that byte mutations alone seldom make.
    [ -f "$top/fuzz/$program.dict" ] && dictionary=(-dict="$top/fuzz/$program.dict")

    if [ ${#replays[@]} -gt 0 ]; then
        # Given files, libFuzzer runs each once, writes nothing, and fails on
        # the first that fails.
        echo "== Replaying ${#replays[@]} input(s) on $program"
        "${run[@]}" "${replays[@]}"
        continue
    fi

    echo "== Fuzzing $program for $seconds s"
    "${run[@]}" -max_total_time="$seconds" -print_final_stats=1 "${dictionary[@]}" \
        -artifact_prefix="$findings/$program-" "$@" "$corpus" "$top/fuzz/corpus/$program"
done
