#!/usr/bin/env bash
# Builds the whole project under a sanitizer and runs every test with it.
#   scripts/sanitize.sh address   AddressSanitizer with UndefinedBehaviorSanitizer (CI runs this)
#   scripts/sanitize.sh undefined UndefinedBehaviorSanitizer alone
#   scripts/sanitize.sh thread    ThreadSanitizer; races inside Qt's own threads are suppressed
#                                 by tests/tsan-qt.supp, which names Qt's libraries only
# Each kind builds in its own folder, build-<kind>. Any finding stops the test that made it.
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-}
case "$kind" in
  address) sanitizers=address,undefined ;;
  undefined) sanitizers=undefined ;;
  thread) sanitizers=thread ;;
  -h|--help|*)
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    [ "$kind" = -h ] || [ "$kind" = --help ] && exit 0
    exit 2 ;;
esac

scripts/install-deps.sh --tests
build="build-$kind"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVIK_SANITIZE="$sanitizers" -DNORVIK_BENCH=OFF
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan-qt.supp"
echo "Running every test under $sanitizers"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
