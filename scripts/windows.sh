#!/usr/bin/env bash
# Builds the Windows deliverables with mingw-w64, 32- and 64-bit, and checks them under Wine:
#   scripts/windows.sh
# - every DLL exports exactly its table (t5557encoder.dll: the plain names at their ordinals,
#   the empty slots empty); every DLL and program imports only Windows' own DLLs;
# - a C caller, 32- and 64-bit, loads t5557encoder.dll, has t5557-tool lay a blank card on the
#   emulated reader, makes a guest card for room 1203, reads it back and compares it with the
#   golden card; another does the same with lockgateway.dll and lockgateway-tool;
# - the reader's state between processes: a process holding it keeps another waiting, and goes
#   on being shared after the holder is killed;
# - the server without its window (NorvikDoorlock.exe), 32- and 64-bit: its imports, then under
#   Wine it serves a card issue and read, refuses a second program its port, drops an unfinished
#   request after its time-out and stops on Ctrl+C (scripts/windows-core-check.sh);
# - the unit tests of platform/, xml/ and t5557encoder/, 64- and 32-bit, through CTest under Wine.
# Build folders: build-win32 and build-win64; Wine's prefix lies in build-win64/wineprefix.
# Installs what it needs first (scripts/install-deps.sh --windows). Exit status 0 when all pass.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh --windows

# What each architecture builds.
targets_win32=(t5557encoder lockgateway t5557-tool lockgateway-tool t5557_windows_caller lockgateway_windows_caller
               NorvikDoorlock platform_tests xml_tests t5557encoder_tests)
targets_win64=("${targets_win32[@]}")
jobs=${JOBS:-2}
# Wine starts slowly but never needs this long; a hung run is ended.
wine_timeout=${WINE_TIMEOUT:-300}

failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

build() {  # build ARCH TOOLCHAIN TARGET...
  local folder=build-$1 toolchain=$2
  shift 2
  echo "== Building $folder"
  cmake -S . -B "$folder" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$folder" -j"$jobs" --target "$@"
}

# ---- Export tables and imports

# The exported names of a DLL, one a line, sorted.
export_names() {  # export_names OBJDUMP DLL
  "$1" -p "$2" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort
}

# Windows' own DLLs; the mingw runtimes (libwinpthread-1.dll, libgcc_s_*.dll, libstdc++-6.dll)
# must not be among the imports, since the runtimes are linked in.
windows_dll='^(kernel32|msvcrt|user32|advapi32|shell32|ole32|oleaut32|ws2_32|mswsock|bcrypt|crypt32|rpcrt4|api-ms-win-[a-z0-9-]+)\.dll$'

check_binaries() {  # check_binaries ARCH OBJDUMP
  local folder=build-$1 objdump=$2
  echo "== Exports and imports ($1)"
  cmake -DLIBRARY="$folder/bin/t5557encoder.dll" -DOBJDUMP="$objdump" \
        -DDEF="$root/t5557encoder/t5557encoder.def" -P tests/t5557encoder/check_exports.cmake ||
    fail "t5557encoder.dll ($1) does not export exactly its table"
  local expected
  expected=$(printf '%s\n' GetBeep MakeCardOpenPort MakeGuestCard ReadGuestCard ReadRom SelectDoorLockType \
             SystemInitialization | sort)
  if [ "$(export_names "$objdump" "$folder/bin/lockgateway.dll")" != "$expected" ]; then
    fail "lockgateway.dll ($1) exports: $(export_names "$objdump" "$folder/bin/lockgateway.dll" | tr '\n' ' ')"
  else
    echo "-- lockgateway.dll exports its seven functions"
  fi
  local binary dll
  for binary in "$folder"/bin/*.dll "$folder"/bin/*.exe; do
    local imports=()
    while read -r dll; do
      imports+=("$dll")
      echo "${dll,,}" | grep -Eq "$windows_dll" || fail "$(basename "$binary") ($1) imports $dll"
    done < <("$objdump" -p "$binary" | awk '/DLL Name:/ { print $3 }')
    echo "-- $(basename "$binary") imports ${imports[*]}"
  done
}

# ---- Wine

export WINEPREFIX=$root/build-win64/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no prompts for Wine's .NET and browser add-ons

start_wine() {
  mkdir -p "$WINEPREFIX"
  stop_wine  # one left over from a run that was cut short
  timeout 60 wineserver -p
  timeout "$wine_timeout" wine wineboot -i >/dev/null 2>&1
}
stop_wine() { timeout 60 wineserver -k 2>/dev/null || true; }

run_caller() {  # run_caller ARCH PROGRAM VARIABLE [FOLDER]: the device's folder in VARIABLE, or none
  local folder=build-$1 program=$2 variable=$3 what="default folder"
  if [ -n "${4:-}" ]; then
    rm -rf "$4"
    export "$variable=$4"
    what=$variable
  else
    unset "$variable"
  fi
  echo "== $program ($1, $what)"
  timeout "$wine_timeout" wine "$folder/bin/$program.exe" || fail "$program ($1, $what)"
  unset "$variable"
}

# A process and every process below it, deepest first: Wine starts a program from a launcher.
process_tree() {
  local child
  for child in $(ps -o pid= --ppid "$1"); do process_tree "$child"; done
  echo "$1"
}

# The unit tests share a state between processes only on Linux (they fork); here the tool does.
check_shared_reader() {
  local tool=build-win64/bin/t5557-tool.exe held=$root/build-win64/held.out shown=$root/build-win64/shown.out
  echo "== Reader state shared between processes (win64)"
  export T5557_READER_DIR=$root/build-win64/shared-reader
  rm -rf "$T5557_READER_DIR" "$held" "$shown"
  timeout "$wine_timeout" wine "$tool" reader busy --seconds 600 >"$held" 2>&1 &
  local holder=$!
  for _ in $(seq 300); do grep -q busy "$held" && break; sleep 0.2; done
  grep -q busy "$held" || fail "t5557-tool did not take the reader: $(cat "$held")"
  timeout "$wine_timeout" wine "$tool" reader show >"$shown" 2>&1 &
  local waiter=$!
  sleep 3
  kill -0 "$waiter" 2>/dev/null || fail "a call went through while another process held the reader"
  # Windows lets go of a dead process's file lock: the waiting call goes on.
  kill -9 $(process_tree "$holder") 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  for _ in $(seq 150); do kill -0 "$waiter" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$waiter" 2>/dev/null; then
    fail "the reader stayed held after its holder was killed"
    kill -9 $(process_tree "$waiter") 2>/dev/null || true
  fi
  wait "$waiter" 2>/dev/null && grep -q "^card:" "$shown" || fail "the waiting call: $(cat "$shown")"
  [ "$failed" -ne 0 ] || echo "-- a held reader keeps another process waiting, a killed holder frees it"
  unset T5557_READER_DIR
}

# ---- The run

build win32 mingw-i686.cmake "${targets_win32[@]}"
build win64 mingw-x86_64.cmake "${targets_win64[@]}"
check_binaries win32 i686-w64-mingw32-objdump
check_binaries win64 x86_64-w64-mingw32-objdump

# One wineserver for every run below, stopped on every way out, so that no run can hang on it.
trap stop_wine EXIT
start_wine

for arch in win32 win64; do
  run_caller $arch t5557_windows_caller T5557_READER_DIR "$root/build-$arch/caller-reader"
  run_caller $arch lockgateway_windows_caller LOCKGATEWAY_STATE_DIR "$root/build-$arch/caller-encoder"
done
# Without the variable the library and the tool meet under %LOCALAPPDATA%, as at a front desk.
local_data=$(timeout "$wine_timeout" wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')
rm -rf "$(timeout "$wine_timeout" winepath -u "$local_data")/Norvik/t5557reader"
run_caller win32 t5557_windows_caller T5557_READER_DIR
state=$(timeout "$wine_timeout" winepath -u "$local_data\\Norvik\\t5557reader\\state")
[ -f "$state" ] || fail "no reader state under %LOCALAPPDATA%: $state"
check_shared_reader

source scripts/windows-core-check.sh
for arch in win32 win64; do
  echo "== The server without its window ($arch)"
  windows_core_check "build-$arch" || fail "the server core ($arch)"
done

# Most callers are 32-bit: the library's own tests run in both widths.
for arch in win64 win32; do
  echo "== Unit tests ($arch, under Wine)"
  ctest --test-dir build-$arch --output-on-failure --timeout "$wine_timeout" || fail "unit tests ($arch) under Wine"
done

if [ "$failed" -ne 0 ]; then
  echo "windows.sh: FAILED" >&2
  exit 1
fi
echo "windows.sh: all Windows checks passed"
