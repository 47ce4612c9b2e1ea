#!/usr/bin/env bash
# Makes docs/window.png, the picture in the README: the built standalone
# application on a display of its own, four bands in play, one exercise
# started and graded. Run it again whenever the window changes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The screen tools are needed here only.
"$top/scripts/install-deps.sh" xdotool imagemagick x11-utils

cmake -S "$top" -B "$release_dir" -DCMAKE_BUILD_TYPE=Release -DTARV_BUILD_TESTS=OFF -DTARV_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$release_dir" --parallel "$jobs" --target TarvPro_Standalone

app="$release_dir/TarvPro_artefacts/Release/Standalone/TARV Pro"
out="$top/docs/window.png"
work="$(mktemp -d)"
pids=()

cleanup()
{
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own, so nothing else on the screen gets into the picture.
number=90
while [ -e "/tmp/.X$number-lock" ]; do
    number=$((number + 1))
done

Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$number"

for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

# The application makes itself the master and talks on the link ports: never
# beside a test run. A home of its own starts it with its default settings.
exec 9>/tmp/tarv-link-ports.lock
flock 9

HOME="$work" "$app" 9>&- >"$work/app.log" 2>&1 &
pids+=($!)

window="$(timeout 60 xdotool search --sync --onlyvisible --name '^TARV Pro$' | head -n 1)"

# The editor (1024 x 335) fills the bottom of the window, inside a 1 px border.
height="$(xwininfo -id "$window" | awk '/Height:/ { print $2 }')"
top_of_editor=$((height - 335 - 1))

click()
{
    xdotool mousemove --window "$window" $((1 + $1)) $((top_of_editor + $2)) click 1
    sleep 0.3
}

sleep 1

# Bands 125, 500, 2k and 8k in play.
for band in 2 4 6 8; do
    click $((105 + 59 * band + 14)) 296
done

click 864 184   # " Next "
click 824 229   # "Submit"
sleep 1

mkdir -p "$(dirname "$out")"
import -window "$window" "$work/window.png"
convert "$work/window.png" -strip "$out"
echo "Wrote $out"
