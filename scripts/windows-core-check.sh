#!/bin/bash
# Checks the server core built for Windows, under Wine: NorvikDoorlock.exe imports only Windows'
# own DLLs, starts headless in a fresh program folder, answers a ReadCard request over TCP (on
# the emulated encoder when lockgateway.dll lies beside it), keeps a second program off its
# port, gives up a request that is never finished, and stops cleanly on Ctrl+C (Wine hands
# SIGINT to the program's console handler) while a client is still connected.
#
#   scripts/windows-core-check.sh BUILD_DIR     BUILD_DIR: a mingw build tree (bin/NorvikDoorlock.exe)
#
# Run alone, it starts a Wine server for the prefix (WINEPREFIX, else BUILD_DIR/wineprefix) and
# stops it at the end. Sourced (scripts/windows.sh does, under set -euo pipefail), it defines
# windows_core_check BUILD_DIR, which expects WINEPREFIX set and the server started by the caller.
# Exit status 0: every check passed.

windows_core_check() {
  local build exe objdump run winrun port wine_pid exe_pid="" status=0
  build=$(realpath "$1")
  exe=$build/bin/NorvikDoorlock.exe
  [[ -f $exe ]] || { echo "core check: no $exe" >&2; return 1; }

  # Only Windows' own DLLs: the C and C++ runtimes and winpthread are linked in.
  objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
  local dlls
  dlls=$("$objdump" -p "$exe" | awk '/DLL Name:/ {print $3}')
  echo "core check: $exe imports: $(echo $dlls)"
  if grep -i -E 'winpthread|libgcc|libstdc|sqlite|libpq' <<<"$dlls"; then
    echo "core check: FAILED: imports a runtime or library DLL" >&2
    return 1
  fi

  run=$build/core-check
  rm -rf "$run" && mkdir -p "$run"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf '[SysOption]\r\nDoorlockPortNo=%s\r\nRequestTimeoutSeconds=1\r\n[DoorlockOption]\r\n' \
    "$port" >"$run/Option.ini"
  winrun=$(winepath -w "$run")

  timeout 120 wine "$exe" --headless --dir "$winrun" >"$run/stdout.txt" 2>"$run/stderr.txt" &
  wine_pid=$!
  # The program's own process: a 64-bit one is started apart from the wine command.
  for _ in $(seq 100); do
    exe_pid=$(ps -eo pid=,args= | CHECK_DIR=$winrun awk \
      'index($0, "NorvikDoorlock.exe --headless --dir " ENVIRON["CHECK_DIR"]) &&
       $2 ~ /NorvikDoorlock\.exe$/ {print $1}')
    [[ -n $exe_pid ]] && break
    sleep 0.2
  done

  # A second program for the same port, which must be refused it.
  mkdir -p "$run/second"
  cp "$run/Option.ini" "$run/second/"

  # One ReadCard request; the second program; then a client stays connected, idle, while the
  # program stops.
  python3 - "$port" "$exe_pid" "$exe" "$(winepath -w "$run/second")" <<'EOF' || status=$?
import os, re, signal, socket, subprocess, sys, time

port, pid, exe, second = int(sys.argv[1]), int(sys.argv[2] or 0), sys.argv[3], sys.argv[4]
deadline = time.time() + 60
while True:
    try:
        client = socket.create_connection(("127.0.0.1", port), timeout=10)
        break
    except OSError:
        if time.time() > deadline:
            sys.exit("core check: FAILED: the program did not listen on port %d" % port)
        time.sleep(0.2)
client.sendall(b'<?xml version="1.0" encoding="GBK"?><Request type="ReadCard"></Request>\0')
reply = b""
while not reply.endswith(b"\0"):
    chunk = client.recv(4096)
    if not chunk:
        break
    reply += chunk
print("core check: ReadCard reply:", reply[:-1].decode("utf-8", "replace"))
if not re.fullmatch(rb"<DoorResponse><RequestID></RequestID><ResultCode>\d+</ResultCode>"
                    rb"<ResultMessage>[^<]*</ResultMessage><CardNo>\d+</CardNo></DoorResponse>\0",
                    reply):
    sys.exit("core check: FAILED: not a complete reply")
refused = subprocess.run(["timeout", "60", "wine", exe, "--headless", "--dir", second],
                         capture_output=True, text=True)
print("core check: a second program on the port:", refused.stderr.strip())
if refused.returncode != 1 or "cannot listen on port %d" % port not in refused.stderr:
    sys.exit("core check: FAILED: a second program was not refused the port (exit status %d)"
             % refused.returncode)
# A request begun and never ended is given up after the request time-out.
slow = socket.create_connection(("127.0.0.1", port), timeout=10)
slow.sendall(b"<Request")
slow.settimeout(30)
begun = time.time()
try:
    if slow.recv(1) != b"":
        sys.exit("core check: FAILED: bytes on an unfinished request")
except ConnectionResetError:
    pass
except socket.timeout:
    sys.exit("core check: FAILED: an unfinished request was not given up")
print("core check: an unfinished request was closed after %.1f s" % (time.time() - begun))
idle = socket.create_connection(("127.0.0.1", port), timeout=10)
if not pid:
    sys.exit("core check: FAILED: the program's process was not found")
time.sleep(0.5)  # the idle connection is being served, its read blocked
os.kill(pid, signal.SIGINT)
# Stopping closes the idle connection; the program does not wait for its client to go.
idle.settimeout(30)
try:
    if idle.recv(1) != b"":
        sys.exit("core check: FAILED: bytes on an idle connection")
except ConnectionResetError:
    pass
except socket.timeout:
    sys.exit("core check: FAILED: the idle connection was not closed at the stop")
EOF
  if ((status != 0)); then
    [[ -z $exe_pid ]] || kill "$exe_pid" 2>/dev/null || true
    wait "$wine_pid" || true
    cat "$run/stdout.txt" "$run/stderr.txt"
    return 1
  fi
  wait "$wine_pid" || status=$?
  cat "$run/stdout.txt"
  if ((status != 0)) || ! grep -q '接口监听服务器已经停止。' "$run/stdout.txt"; then
    echo "core check: FAILED: no clean stop (exit status $status)" >&2
    cat "$run/stderr.txt" >&2
    return 1
  fi
  echo "core check: passed"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -u
  [[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
  export WINEPREFIX=${WINEPREFIX:-$(realpath "$1")/wineprefix} WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  wineserver -p
  trap 'wineserver -k 2>/dev/null' EXIT
  windows_core_check "$1"
fi
