#!/usr/bin/env bash
# Builds every libFuzzer target and runs each for SECONDS (default 60) on its committed seed
# corpus, then prints the executions and findings of each target.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# New inputs that widen coverage go to build-fuzz/corpus/<target> (the committed seeds under
# fuzz/corpus stay as they are); crashes are saved as build-fuzz/findings/<target>/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
seconds=${1:-60}
shift || true
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: SECONDS must be a whole number" >&2; exit 2; }

scripts/install-deps.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVIK_FUZZ=ON \
  -DNORVIK_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
targets=("$@")
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(sed -n 's/^norvik_fuzz(\([a-z_0-9]*\) .*/\1/p' fuzz/CMakeLists.txt)
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

summary=()
failed=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target findings=build-fuzz/findings/$target
  mkdir -p "$corpus" "$findings"
  seeds=fuzz/corpus/${target#fuzz_}
  [ -d "$seeds" ] || seeds=
  echo "== $target: $seconds s"
  log=build-fuzz/$target.log
  stamp=build-fuzz/$target.started
  touch "$stamp"  # findings of earlier runs are older than this
  if build-fuzz/fuzz/"$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" $seeds >"$log" 2>&1; then status=0; else status=$?; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  crashes=$(find "$findings" -type f -newer "$stamp" | wc -l)
  [ "$status" -eq 0 ] || { failed=1; tail -n 30 "$log"; }
  summary+=("$(printf '%-22s %8s s %12s runs %4s findings' "$target" "$seconds" "${runs:-?}" "$crashes")")
done
printf '%s\n' "${summary[@]}"
exit $failed
