#!/usr/bin/env bash
# The request path's goals in one run, each as a ratio to a minimal server on this machine:
#   bench/goals.sh [BUILD_DIR]          (default: build-release beside bench/)
# Builds the server and load_tool in Release, starts the real headless server in a temporary
# folder with the default options (both store options off) and prints
#   - ReadCard and IssueCard round trips, p50 and p99, at 1 and 32 clients, against load_tool's
#     minimal server (goal: at most 1.25x);
#   - idle resident memory of the headless server against the minimal server's (goal: 2x);
#   - spawn to first accepted connection against the minimal server's (goal: 2x);
#   - the store's own cost: IssueCard with UseNativeDoorlockDb=1 and SaveDoorlockRecord=1.
# SECONDS_PER_MEASUREMENT (default 2) and RUNS (start-ups per program, default 10) tune it. The
# figures move with the machine's load: run it on a quiet machine, and compare ratios, not times.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source/build-release}
seconds=${SECONDS_PER_MEASUREMENT:-2}
runs=${RUNS:-10}

mkdir -p "$build"
{ cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DNORVIK_TESTS=OFF &&
  cmake --build "$build" -j2 --target NorvikDoorlock load_tool lockgateway; } >"$build/goals-build.log" 2>&1 ||
  { cat "$build/goals-build.log" >&2; echo "goals.sh: the build failed" >&2; exit 1; }
program=$build/host/NorvikDoorlock
tool=$build/bench/load_tool

work=$(mktemp -d)
server=
stop_server() {
  if [ -n "$server" ]; then kill -TERM "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  server=
}
trap 'stop_server; rm -rf "$work"' EXIT

free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then echo "$port"; return; fi
  done
  echo "goals.sh: no free port" >&2
  exit 1
}

# A program folder for the server on `port`; $3 the [DoorlockOption] lines.
folder() {
  local dir=$work/$1 port=$2
  rm -rf "$dir"
  mkdir -p "$dir"
  printf '[SysOption]\r\nDoorlockPortNo=%s\r\n[DoorlockOption]\r\n%s' "$port" "${3:-}" >"$dir/Option.ini"
  echo "$dir"
}

start_server() {  # DIR PORT
  LOCKGATEWAY_STATE_DIR= "$program" --headless --dir "$1" >"$1/out" 2>"$1/err" &
  server=$!
  for _ in $(seq 500); do
    grep -qs "listening on port $2" "$1/out" && return
    sleep 0.02
  done
  cat "$1/out" "$1/err" >&2
  echo "goals.sh: the server did not start" >&2
  exit 1
}

read_card='<?xml version="1.0" encoding="UTF-8"?><Request type="ReadCard"></Request>'
issue_card='<Request type="IssueCard"><RequestID/><RegisterId>R1</RegisterId><BuildingNo>00</BuildingNo><FloorNo>01</FloorNo><RoomNo>8101</RoomNo><GuestName>Guest</GuestName><CheckInDate>2024-05-01</CheckInDate><CheckInTime>14:30:00</CheckInTime><CheckOutDate>2024-05-03</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy></Request>'

summary=()
goal() {  # NAME RATIO LIMIT
  summary+=("$(awk -v n="$1" -v r="$2" -v l="$3" 'BEGIN { printf "%-44s %6.2fx  goal <= %sx  %s", n, r, l, (r <= l ? "met" : "NOT MET") }')")
}

# compare NAME REQUEST PORT: the round trips, with the ratio lines kept for the summary.
compare() {
  echo "== $1"
  "$tool" compare --port "$3" --seconds "$seconds" --request "$2" | tee "$work/compare.txt"
  while read -r clients p50 p99; do
    goal "$1, $clients client(s), p50" "$p50" 1.25
    goal "$1, $clients client(s), p99" "$p99" 1.25
  done < <(awk '/^ratio/ { for (i = 1; i < NF; ++i) { if ($i == "p50") a = $(i + 1); if ($i == "p99") b = $(i + 1) }
                     sub(/,/, "", $3); print $3, a, b }' "$work/compare.txt")
}

echo "NorvikDoorlock $(git -C "$source" rev-parse --short HEAD 2>/dev/null || echo '?'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

port=$(free_port)
dir=$(folder defaults "$port")
start_server "$dir" "$port"
compare "ReadCard" "$read_card" "$port"
compare "IssueCard" "$issue_card" "$port"
stop_server

echo "== start-up and idle memory ($runs runs each)"
port=$(free_port)
minimal=$("$tool" launch --port "$port" --runs "$runs" -- "$tool" server --port "$port" --seconds 60)
echo "minimal: $minimal"
dir=$(folder launch "$port")
real=$(LOCKGATEWAY_STATE_DIR= "$tool" launch --port "$port" --runs "$runs" -- "$program" --headless --dir "$dir")
echo "server:  $real"
# What Qt cost the headless server when the program linked it: its libraries loaded at start.
qt=$(LD_PRELOAD=libQt6Widgets.so.6 LOCKGATEWAY_STATE_DIR= "$tool" launch --port "$port" --runs "$runs" -- "$program" --headless --dir "$dir")
echo "server with Qt's libraries preloaded (as when the program linked them): $qt"
figure() { echo "$1" | awk -v k="$2" '{ for (i = 1; i < NF; ++i) if ($i == k) print $(i + 1) }'; }
goal "start-up (spawn to first accepted connection)" \
  "$(awk -v a="$(figure "$real" start-up)" -v b="$(figure "$minimal" start-up)" 'BEGIN { print a / b }')" 2
goal "idle memory (VmRSS)" \
  "$(awk -v a="$(figure "$real" VmRSS)" -v b="$(figure "$minimal" VmRSS)" 'BEGIN { print a / b }')" 2

echo "== the store's own cost: IssueCard with UseNativeDoorlockDb=1, SaveDoorlockRecord=1"
port=$(free_port)
dir=$(folder store "$port" $'UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n')
start_server "$dir" "$port"
"$tool" compare --port "$port" --seconds "$seconds" --request "$issue_card"
stop_server

echo "== goals (target/minimal, one run)"
printf '%s\n' "${summary[@]}"
