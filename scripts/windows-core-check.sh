#!/bin/bash
# Checks the server core built for Windows, under Wine: NorvikDoorlock.exe imports only Windows'
# own DLLs, starts headless in a fresh program folder, answers a ReadCard request over TCP (when
# lockgateway.dll lies beside it, on a card it issued first on the emulated encoder), keeps a
# second program off its port, gives up a request that is never finished, and stops cleanly on Ctrl+C (Wine hands
# SIGINT to the program's console handler) while a client is still connected.
#
#   scripts/windows-core-check.sh BUILD_DIR     BUILD_DIR: a mingw build tree (bin/NorvikDoorlock.exe)
#
# Run alone, it starts a Wine server for the prefix (WINEPREFIX, else BUILD_DIR/wineprefix) and
# stops it at the end. Sourced (scripts/windows.sh does, under set -euo pipefail), it defines
# windows_core_check BUILD_DIR, which expects WINEPREFIX set and the server started by the caller.
# Exit status 0: every check passed. Needs bash, wine and objdump only.

# Whether something listens on the local port.
core_check_listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Whether the peer on descriptor $1 closes within 30 s without sending anything.
core_check_closed() {
  local byte="" status=0
  IFS= read -r -d '' -n 1 -t 30 byte <&"$1" 2>/dev/null || status=$?
  ((status != 0 && status <= 128)) && [[ -z $byte ]]
}

# Sends one request on a connection of its own; the reply, without its NUL, in `reply`.
core_check_ask() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf '<?xml version="1.0" encoding="GBK"?>%s\0' "$1" >&3
  reply=""
  IFS= read -r -d '' -t 30 reply <&3
  local status=$?
  exec 3<&-
  return $status
}

core_check_failed() {
  echo "core check: FAILED: $*" >&2
  return 1
}

# The checks on the running program; uses windows_core_check's variables. Stops at the first
# failure.
core_check_requests() {
  local reply began refused=0
  [[ -n $exe_pid ]] || core_check_failed "the program's process was not found" || return
  core_check_listening "$port" || core_check_failed "the program did not listen on port $port" ||
    return

  # With the emulated encoder beside the program, a card issued first must read back.
  local issued=""
  if grep -q '^encoder: library .* bound' "$run/stdout.txt"; then
    core_check_ask '<Request type="IssueCard"><RequestID/><RegisterId>R1</RegisterId><BuildingNo>00</BuildingNo><FloorNo>01</FloorNo><RoomNo>8101</RoomNo><GuestName>张三</GuestName><CheckInDate>2024-05-01</CheckInDate><CheckInTime>14:30:00</CheckInTime><CheckOutDate>2024-05-03</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy></Request>' ||
      core_check_failed "no reply to IssueCard" || return
    echo "core check: IssueCard reply: $reply"
    [[ $reply =~ \<ResultCode\>200\</ResultCode\>.*\<CardNo\>([0-9]+)\< ]] ||
      core_check_failed "the emulated encoder issued no card" || return
    issued=${BASH_REMATCH[1]}
  fi
  core_check_ask '<Request type="ReadCard"></Request>' || core_check_failed "no reply to ReadCard" ||
    return
  echo "core check: ReadCard reply: $reply"
  local complete='^<DoorResponse><RequestID></RequestID><ResultCode>[0-9]+</ResultCode>'
  complete+='<ResultMessage>[^<]*</ResultMessage><CardNo>[0-9]+</CardNo></DoorResponse>$'
  [[ $reply =~ $complete ]] || core_check_failed "not a complete reply" || return
  [[ -z $issued || $reply == *"<ResultCode>200</ResultCode>"*"<CardNo>$issued</CardNo>"* ]] ||
    core_check_failed "the issued card $issued did not read back" || return

  timeout 60 wine "$exe" --headless --dir "$(winepath -w "$run/second")" \
    >"$run/second/stdout.txt" 2>"$run/second/stderr.txt" || refused=$?
  echo "core check: a second program on the port: $(cat "$run/second/stderr.txt")"
  ((refused == 1)) && grep -q "cannot listen on port $port" "$run/second/stderr.txt" ||
    core_check_failed "a second program was not refused the port (exit status $refused)" ||
    return

  # A request begun and never ended is given up after the request time-out.
  exec 4<>"/dev/tcp/127.0.0.1/$port"
  printf '<Request' >&4
  began=$SECONDS
  core_check_closed 4 || core_check_failed "an unfinished request was not given up" || return
  exec 4<&-
  echo "core check: an unfinished request was closed within $((SECONDS - began + 1)) s"

  # Stopping closes an idle connection, whose read is blocked meanwhile.
  exec 5<>"/dev/tcp/127.0.0.1/$port"
  sleep 0.5
  kill -INT "$exe_pid"
  core_check_closed 5 || core_check_failed "the idle connection was not closed at the stop" ||
    return
  exec 5<&-
}

windows_core_check() {
  local build exe objdump dlls run winrun port wine_pid exe_pid="" status=0
  build=$(realpath "$1")
  exe=$build/bin/NorvikDoorlock.exe
  [[ -f $exe ]] || core_check_failed "no $exe" || return

  # Only Windows' own DLLs: the C and C++ runtimes and winpthread are linked in.
  objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
  dlls=$("$objdump" -p "$exe" | awk '/DLL Name:/ {print $3}')
  echo "core check: $exe imports: $(echo $dlls)"
  if grep -i -E 'winpthread|libgcc|libstdc|sqlite|libpq' <<<"$dlls"; then
    core_check_failed "imports a runtime or library DLL" || return
  fi

  run=$build/core-check
  rm -rf "$run" && mkdir -p "$run/second"
  port=$((20000 + RANDOM % 20000))
  while core_check_listening "$port"; do port=$((port + 1)); done
  printf '[SysOption]\r\nDoorlockPortNo=%s\r\nRequestTimeoutSeconds=1\r\n[DoorlockOption]\r\n' \
    "$port" >"$run/Option.ini"
  cp "$run/Option.ini" "$run/second/"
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
  for _ in $(seq 300); do
    core_check_listening "$port" && break
    sleep 0.2
  done

  if ! core_check_requests; then
    [[ -z $exe_pid ]] || kill "$exe_pid" 2>/dev/null || true
    wait "$wine_pid" || true
    cat "$run/stdout.txt" "$run/stderr.txt"
    return 1
  fi
  wait "$wine_pid" || status=$?
  cat "$run/stdout.txt"
  if ((status != 0)) || ! grep -q '接口监听服务器已经停止。' "$run/stdout.txt"; then
    cat "$run/stderr.txt" >&2
    core_check_failed "no clean stop (exit status $status)" || return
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
