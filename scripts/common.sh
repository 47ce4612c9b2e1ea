# Shared by the scripts: where things are and how to build them.
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# TARV_JOBS caps the build's parallel jobs (the default is one per core).
jobs="${TARV_JOBS:-$(nproc 2>/dev/null || echo 2)}"
release_dir="$top/build/release"
sanitize_dir="$top/build/sanitize"
export CCACHE_DIR="${CCACHE_DIR:-$top/build/ccache}"
export CCACHE_BASEDIR="$top"

