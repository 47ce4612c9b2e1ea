#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with, and
# any further packages named as arguments (a tool's own needs).
# Quick when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache
    juce-modules-source libcurl4-openssl-dev libmpg123-dev
    libgtest-dev libgmock-dev libbenchmark-dev lame
    xvfb xauth fonts-dejavu-core libxtst-dev
    python3
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi

echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
