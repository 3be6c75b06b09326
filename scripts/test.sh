#!/usr/bin/env bash
# Sets up the machine, builds corvale and runs every test: once in a normal
# build and once with AddressSanitizer and UndefinedBehaviorSanitizer.
# CORVALE_TEST_SANITIZE=0 skips the sanitizer pass.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
JOBS="$(nproc)"

run_suite() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$JOBS"
  if ! (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 600); then
    # A failing test's output stands where it ended, far above the run's
    # last lines: say again, at the end, why each one failed.
    python3 "$ROOT/scripts/failure_digest.py" "$dir" || true
    echo "test.sh: tests failed in $dir"
    return 1
  fi
}

run_suite "$ROOT/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The sanitizer passes check the C++ code: they build no benchmark, run none
# of the interface's own tests (Vitest, Chromium) and embed the interface the
# normal pass built instead of running npm and Vite again.
SANITIZED=(-DCMAKE_BUILD_TYPE=Debug -DCORVALE_BUILD_BENCH=OFF -DCORVALE_UI_TESTS=OFF
           -DCORVALE_UI_PREBUILT="$ROOT/build/test/src/shell/ui-dist")
if [ "${CORVALE_TEST_SANITIZE:-1}" != "0" ]; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$ROOT/build/asan" "${SANITIZED[@]}" -DCORVALE_SANITIZE=ON
fi

# CORVALE_TEST_TSAN=1 adds a ThreadSanitizer pass (the scanner's threads).
if [ "${CORVALE_TEST_TSAN:-0}" = "1" ]; then
  TSAN_OPTIONS=halt_on_error=1 \
    run_suite "$ROOT/build/tsan" "${SANITIZED[@]}" -DCORVALE_SANITIZE=thread
fi
