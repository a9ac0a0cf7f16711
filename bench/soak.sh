#!/usr/bin/env bash
# Soak of the interface server: 1000 idle connections plus steady traffic for SECONDS (default
# 180), then its threads and resident memory against the baseline. Extra arguments go to soak.
#   bench/soak.sh [SECONDS] [--idle N] [--clients N]
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in -h|--help) sed -n '2,4p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
seconds=180
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j"$(nproc)" --target NorvikDoorlock soak
exec build-release/bench/soak --program build-release/host/NorvikDoorlock --seconds "$seconds" "$@"
