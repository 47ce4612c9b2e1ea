# Shared by the scripts: where things are and how to build them.
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# TARV_JOBS caps the build's parallel jobs (the default is one per core).
jobs="${TARV_JOBS:-$(nproc 2>/dev/null || echo 2)}"
release_dir="$top/build/release"
sanitize_dir="$top/build/sanitize"
export CCACHE_DIR="${CCACHE_DIR:-$top/build/ccache}"
export CCACHE_BASEDIR="$top"

# CTest counts a program whose cases were skipped as passed: the test programs
# append each skipped case and its reason to the file TARV_SKIPPED_LOG names
# (tests/TestMain.cpp), and the test command lists them after the summary.
list_skipped_cases()
{
    if [ -s "$1" ]; then
        echo "== Skipped test cases ($(wc -l < "$1"))"
        sed 's/^/    /' "$1"
    else
        echo "== No test case was skipped"
    fi
}
