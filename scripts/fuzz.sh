#!/usr/bin/env bash
# The fuzz targets of tests/fuzz, built with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# their own tree, build/fuzz.
#   scripts/fuzz.sh build                    configure and build the tree (the targets and the libraries they use)
#   scripts/fuzz.sh seeds                    rewrite tests/fuzz/corpus/ with the seed maker
#   scripts/fuzz.sh ci [RUNS]                each target for RUNS inputs (default 1000) from its corpus, seed 1
#   scripts/fuzz.sh run TARGET [SECONDS] [libFuzzer options...]
#                                            one target for longer (default 3600 s); what it learns stays in
#                                            build/fuzz/corpus/TARGET, crashes and slow inputs go to
#                                            build/fuzz/findings/TARGET/
#   scripts/fuzz.sh list                     the targets
# Every input must end within one second (-timeout=1): a slow input is a finding like a crash. The short CI runs
# allow ten, so that a busy machine makes no false finding.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=build/fuzz
targets=(fuzz_cue fuzz_ccd fuzz_plain_image fuzz_iso fuzz_exe fuzz_mcd fuzz_state fuzz_launcher_elf
  fuzz_gpu fuzz_cdrom fuzz_mdec fuzz_sio fuzz_dma fuzz_rcnt)
# Targets whose known findings are being mended by their owners stay out of the CI runs until then.
ci_pending=()

have_clang() {
  command -v clang++ >/dev/null 2>&1 || return 1
  # libFuzzer's runtime comes with the compiler's runtime package.
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - >/dev/null 2>&1
}

build() {
  CC=clang CXX=clang++ cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUNMOR_FUZZ=ON -DDUNMOR_BENCH=OFF \
    >/dev/null
  cmake --build "$tree" -j "$(nproc)" --target fuzz_all
}

# The sanitizers' own settings: leaks are findings; the EE layer's fault reporter stays out of the way, so a
# bad access is reported by AddressSanitizer and its input saved; freed memory is not handed back to the system,
# whose page calls can stall an input past its time on a busy machine.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:allocator_release_to_os_interval_ms=-1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
common=(-rss_limit_mb=4096 -close_fd_mask=1 -print_final_stats=1)

run_target() { # target directory-for-new-inputs libFuzzer-options...
  local t=$1 learned=$2 own=()
  shift 2
  # The save-state target's mutator writes whole compressed states (some 20 KB each), past the default limit.
  [ "$t" = fuzz_state ] && own=(-max_len=1048576)
  mkdir -p "$learned" "$tree/findings/$t"
  "$tree/fuzz/$t" "${common[@]}" "${own[@]}" -artifact_prefix="$tree/findings/$t/" "$@" "$learned" \
    "tests/fuzz/corpus/$t"
}

case "${1:-}" in
  build) build ;;
  seeds)
    build
    rm -rf tests/fuzz/corpus
    "$tree/tests/fuzz/fuzz_make_seeds" tests/fuzz/corpus
    ;;
  ci)
    if ! have_clang; then
      echo "fuzz: clang with libFuzzer not found, fuzz targets skipped"
      exit 0
    fi
    runs=${2:-1000}
    build
    failed=0 passed=0
    for t in "${targets[@]}"; do
      case " ${ci_pending[*]} " in *" $t "*) echo "fuzz: $t left out until its known findings are mended"; continue ;; esac
      n=$runs
      # The save-state target writes and loads a 3.8 MB state for each input.
      [ "$t" = fuzz_state ] && n=$((runs / 5))
      # A scratch directory of its own, so a long run's corpus is left alone.
      rm -rf "$tree/ci/$t"
      start=$(date +%s%N)
      if run_target "$t" "$tree/ci/$t" -timeout=10 -runs="$n" -seed=1 >"$tree/$t.log" 2>&1; then
        ms=$((($(date +%s%N) - start) / 1000000))
        printf 'fuzz: %-20s %6d inputs, clean (%d.%01d s)\n' "$t" "$n" $((ms / 1000)) $((ms % 1000 / 100))
        passed=$((passed + 1))
      else
        echo "fuzz: $t FAILED"
        tail -60 "$tree/$t.log"
        failed=$((failed + 1))
      fi
    done
    echo "fuzz: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    ;;
  run)
    t=${2:?target}
    seconds=${3:-3600}
    shift $(($# < 3 ? $# : 3))
    [ -x "$tree/fuzz/$t" ] || build
    run_target "$t" "$tree/corpus/$t" -timeout=1 -max_total_time="$seconds" "$@"
    ;;
  list) printf '%s\n' "${targets[@]}" ;;
  *)
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
