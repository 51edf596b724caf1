#!/usr/bin/env bash
# The main job: builds the emulator and runs it. Until the main build can run a guest program this only
# builds and says what is ready.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
echo
echo "demo: the build is ready in build/release."
echo "demo: the emulator cannot run a guest program yet; see README.md for what works so far."
