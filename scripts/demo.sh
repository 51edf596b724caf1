#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs emu-main on the project's own guest demo. The demo's
# disc (built with the rest) boots without a BIOS; it runs headless for 300 frames (five seconds of NTSC
# video) while a pad script presses buttons, and every 10th frame is written as a PNG file into out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release

cue="$PWD/build/release/demo/dunmor-demo.cue"
if [ ! -x build/release/emu-main ] || [ ! -f "$cue" ]; then
  echo "demo: emu-main or the demo disc was not built (is the guest tool chain, gcc-mipsel-linux-gnu, installed?)" >&2
  exit 1
fi

out="$PWD/out/demo"
rm -rf "$out"
mkdir -p "$out"
# Frames are counted from the start: CROSS (the square's colours and the indicator) from frame 90, CIRCLE (spin
# direction) at frame 150, LEFT (scroll direction) from frame 200.
cat > "$out/pad1.txt" <<'PAD'
90 CROSS
140
150 CIRCLE
160
200 LEFT
260
PAD

echo
echo "demo: running build/release/emu-main on $cue"
build/release/emu-main -cdimage="host:$cue" --headless --frames=300 --every=10 --dump-frames="$out" \
  --pad1="$out/pad1.txt" --stats
echo
echo "demo: $(ls "$out"/frame_*.png | wc -l) frames written as PNG files into $out (frame_000010.png ... frame_000300.png)"
echo "demo: with a display, run it in a window (arrow keys, Z = CROSS, X = CIRCLE):"
echo "demo:   build/release/emu-main -cdimage=host:$cue"
