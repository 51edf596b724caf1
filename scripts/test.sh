#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite on the optimised build, the unit tests
# again on the AddressSanitizer + UndefinedBehaviorSanitizer build, the GS and GPU tests (which draw on the GS
# thread) and the sound tests (the mixing threads beside the program's register writes: the SPU2 player's and the
# software SPU's own tests, and a guest program keying voices on and off in each program with sound) on the
# ThreadSanitizer build, then each fuzz target briefly on its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

scripts/build.sh release
ctest --test-dir build/release --output-on-failure -j "$jobs"
# The guest-program and end-to-end tests again with the EE executor's interpreter (the translator is the
# default where the build has it; the executor's own tests run both modes themselves).
DUNMOR_EE_EXECUTOR=interpreter ctest --test-dir build/release -L guest --output-on-failure -j "$jobs"

scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -L unit --output-on-failure -j "$jobs"

scripts/build.sh tsan
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build/tsan \
  -R '^(gs_test|gs_host_output_test|gpu_test|gpu_launcher_test|gpu_guest_test|spu2_player_test|spu_soft_(voice|regs|output)_test|sound_threads_test)$' \
  --output-on-failure -j "$jobs"

scripts/fuzz.sh ci
