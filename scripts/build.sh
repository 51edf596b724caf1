#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [release|asan|tsan] (default release). The tsan tree
# (ThreadSanitizer, for the GS thread and the sound threads) builds only the GS, GPU and SPU2 player tests, the
# software SPU's tests and the sound programs' key-on run.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
jobs=$(nproc)
# A compiler cache, where the machine has one, makes rebuilds of several trees (and work trees) cheap.
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
case "$kind" in
  release) cmake -S . -B build/release "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ;;
  asan)    cmake -S . -B build/asan "${launcher[@]}" -DCMAKE_BUILD_TYPE=Debug -DDUNMOR_SANITIZE=ON -DDUNMOR_BENCH=OFF >/dev/null ;;
  tsan)    cmake -S . -B build/tsan "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUNMOR_TSAN=ON -DDUNMOR_BENCH=OFF >/dev/null ;;
  *) echo "usage: scripts/build.sh [release|asan|tsan]" >&2; exit 2 ;;
esac
if [ "$kind" = tsan ]; then
  cmake --build build/tsan -j "$jobs" --target gs_test gs_host_output_test gpu_test gpu_launcher_test gpu_guest_test \
    spu2_player_test spu_soft_voice_test spu_soft_regs_test spu_soft_output_test sound_threads_test
else
  cmake --build "build/$kind" -j "$jobs"
fi
