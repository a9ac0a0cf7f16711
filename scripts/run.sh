#!/usr/bin/env bash
# Builds the interface server (and the encoder library it binds) and starts it with ./run as its
# program folder, on the embedded defaults: emulated encoder, SQLite store. Extra arguments go to
# the program. The tests are not built: scripts/test.sh does that.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVIK_TESTS=OFF -DNORVIK_BENCH=OFF
cmake --build build -j"$(nproc)" --target NorvikDoorlock
mkdir -p run
# The main window needs a display; without one the server runs headless.
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || set -- --headless "$@"
exec build/host/NorvikDoorlock --dir run "$@"
