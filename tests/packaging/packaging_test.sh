#!/usr/bin/env bash
# One step of the packaging checks: packaging_test.sh STEP BUILD SOURCE WORK [TOOL]
#   install  cmake --install into WORK/prefix; nothing lands outside it; no path into the build tree
#   serve    the installed server issues a card over TCP (reply 200) and stops on SIGTERM
#   caller   a C caller builds against the installed library with pkg-config and find_package
#   units    systemd-analyze verify on the installed units
#   deb      CPack builds the .deb; dpkg-deb shows its files and fields; lintian finds no error
# Exit 77 means skipped (a tool is missing); the reason is printed.
set -euo pipefail
step=$1 build=$2 source=$3 work=$4 tool=${5:-}
prefix=$work/prefix

fail() { echo "FAILED: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }
need() { command -v "$1" >/dev/null || skip "$1 is not installed ($2)"; }

# A loopback port nothing answers on.
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then echo "$port"; return; fi
  done
  fail "no free port"
}

# start_installed DIR [NAME=VALUE...] PROGRAM [ARG...]: starts the installed server in a fresh
# program folder DIR on a free port (with $options appended to its Option.ini) and waits until it
# listens; sets pid and port.
start_installed() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  port=$(free_port)
  printf '[SysOption]\r\nDoorlockPortNo=%s\r\n%s' "$port" "${options:-}" >"$dir/Option.ini"
  env "$@" --dir "$dir" >"$dir/out" 2>"$dir/err" &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  for _ in $(seq 500); do
    grep -q "listening on port $port" "$dir/out" && return
    kill -0 $pid 2>/dev/null || { cat "$dir/out" "$dir/err"; fail "the installed server ended"; }
    sleep 0.02
  done
}

case $step in
install)
  rm -rf "$work"
  mkdir -p "$work"
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
  while read -r file; do
    case $file in "$prefix"/*) ;; *) fail "installed outside the prefix: $file" ;; esac
  done <"$build/install_manifest.txt"
  for file in bin/NorvikDoorlock bin/lockgateway-tool bin/t5557-tool include/t5557encoder.h \
              lib/liblockgateway.so lib/libt5557encoder.so lib/libt5557encoder.so.1 \
              lib/norvik-doorlock/libnorvik-window.so lib/norvik-doorlock/libnorvik-postgres.so \
              lib/pkgconfig/t5557encoder.pc lib/cmake/t5557encoder/t5557encoderConfig.cmake \
              lib/systemd/system/norvik-doorlock.service lib/systemd/system/norvik-doorlock@.service \
              lib/systemd/system/norvik-doorlock-cleanup.service \
              lib/systemd/system/norvik-doorlock-cleanup.timer share/doc/norvik-doorlock/README.md; do
    [ -e "$prefix/$file" ] || fail "not installed: $file"
  done
  [ "$(readlink "$prefix/lib/liblockgateway.so")" = liblockgateway.so.1 ] || fail "liblockgateway.so is no name link"
  objdump -p "$prefix/lib/libt5557encoder.so.1" | grep -q 'SONAME *libt5557encoder.so.1' || fail "no SONAME"
  rpath=$(objdump -p "$prefix/bin/NorvikDoorlock" | awk '/R(UN)?PATH/ {print $2}')
  [ "$rpath" = '$ORIGIN/../lib' ] || fail "the installed server's search path is '$rpath'"
  # Neither a search path nor a library path may lead back into the build tree (the compiler's
  # debugging notes may name it: they load nothing).
  if grep -rlE --binary-files=text "$build/(lockgateway|t5557encoder)/lib" "$prefix"; then
    fail "installed files name a library of the build tree"
  fi
  if cat "$prefix"/lib/systemd/system/* "$prefix"/lib/pkgconfig/* "$prefix"/lib/cmake/t5557encoder/* |
       sed "s|$prefix||g" | grep "$build"; then
    fail "installed text files name the build tree"
  fi
  rpath=$(objdump -p "$prefix/bin/t5557-tool" | awk '/R(UN)?PATH/ {print $2}')
  [ "$rpath" = '$ORIGIN/../lib' ] || fail "the installed t5557-tool's search path is '$rpath'"
  grep -qx "ExecStart=$prefix/bin/NorvikDoorlock --headless --dir /var/lib/norvik-doorlock" \
    "$prefix/lib/systemd/system/norvik-doorlock.service" || fail "the unit does not start the installed server"
  echo "installed into $prefix"
  ;;

serve)
  run=$work/run
  start_installed "$run" "$prefix/bin/NorvikDoorlock" --headless
  grep -q "^encoder: library $prefix/bin/../lib/liblockgateway.so bound; .*system code initialised" "$run/out" ||
    { cat "$run/out"; fail "the installed server did not bind the installed encoder library"; }
  request='<Request type="IssueCard"><RequestID/><RegisterId>R1</RegisterId><BuildingNo>00</BuildingNo><FloorNo>01</FloorNo><RoomNo>8101</RoomNo><GuestName>Guest</GuestName><CheckInDate>2024-05-01</CheckInDate><CheckInTime>14:30:00</CheckInTime><CheckOutDate>2024-05-03</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy></Request>'
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf '%s\0' "$request" >&3
  reply=$(tr '\0' '\n' <&3)
  exec 3<&-
  [ "$reply" = '<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>发卡成功</ResultMessage><CardNo>202405011430101</CardNo></DoorResponse>' ] ||
    fail "reply: $reply"
  if grep -E '/lib(Qt6|norvik-window)' "/proc/$pid/maps"; then fail "the headless server maps the window's libraries"; fi
  kill -TERM $pid
  status=0
  wait $pid || status=$?
  trap - EXIT
  [ $status -eq 0 ] || fail "exit status $status after SIGTERM"
  tail -n1 "$run/out" | grep -qx '接口监听服务器已经停止。' || fail "no stop line"
  # With a window, the installed program loads the installed window module.
  window=$work/window
  start_installed "$window" QT_QPA_PLATFORM=offscreen "$prefix/bin/NorvikDoorlock"
  grep -q " $prefix/lib/norvik-doorlock/libnorvik-window.so$" "/proc/$pid/maps" ||
    { cat "$window/out" "$window/err"; fail "the window program did not load the installed window module"; }
  kill -TERM $pid
  wait $pid || true
  trap - EXIT
  # A database URL naming PostgreSQL makes it load the installed backend module.
  options=$'[Database]\r\nUrl=postgresql://desk@127.0.0.1:1/rooms\r\n' \
    start_installed "$work/postgres" "$prefix/bin/NorvikDoorlock" --headless
  grep -q " $prefix/lib/norvik-doorlock/libnorvik-postgres.so$" "/proc/$pid/maps" ||
    { cat "$work/postgres/out" "$work/postgres/err"; fail "the server did not load the installed PostgreSQL module"; }
  kill -TERM $pid
  wait $pid || true
  trap - EXIT
  echo "card issued, reply 200, stopped on SIGTERM; the window and PostgreSQL modules load from the install"
  ;;

caller)
  need cc "the C compiler"
  need pkg-config "pkg-config"
  out=$work/caller
  rm -rf "$out"
  mkdir -p "$out"
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  # shellcheck disable=SC2046
  # CALLER_CFLAGS: a sanitized build's library needs its caller built with the same sanitizers.
  cc ${CALLER_CFLAGS:-} -o "$out/c_caller" "$source/tests/t5557encoder/c_caller.c" $(pkg-config --cflags --libs t5557encoder) \
    -Wl,-rpath,"$(pkg-config --variable=libdir t5557encoder)"
  linked=$(ldd "$out/c_caller" | awk '/libt5557encoder/ {print $3}')
  [ "$(readlink -f "$linked")" = "$(readlink -f "$prefix/lib/libt5557encoder.so.1")" ] ||
    fail "linked to '$linked', not to the installed library"
  "$tool" "$out/reader" place 0A1B2C3D
  T5557_READER_DIR=$out/reader "$out/c_caller" || fail "the C caller built with pkg-config failed"
  # The same caller as a CMake project.
  mkdir -p "$out/project"
  cat >"$out/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(caller C)
find_package(t5557encoder 1.0 REQUIRED)
add_executable(c_caller $source/tests/t5557encoder/c_caller.c)
target_link_libraries(c_caller PRIVATE t5557encoder::t5557encoder)
CMAKE
  cmake -S "$out/project" -B "$out/project/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="${CALLER_CFLAGS:-}" >/dev/null
  cmake --build "$out/project/build" >/dev/null
  "$tool" "$out/reader" place 0A1B2C3D
  T5557_READER_DIR=$out/reader "$out/project/build/c_caller" || fail "the C caller built with find_package failed"
  ;;

units)
  need systemd-analyze "systemd"
  units=$prefix/lib/systemd/system
  # A template is verified as an instance of it; the user is not needed for that.
  cp "$units/norvik-doorlock@.service" "$work/norvik-doorlock@3.service"
  output=$(SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no \
             "$units/norvik-doorlock.service" "$work/norvik-doorlock@3.service" \
             "$units/norvik-doorlock-cleanup.service" "$units/norvik-doorlock-cleanup.timer" 2>&1) ||
    { echo "$output"; fail "systemd-analyze verify"; }
  # Messages about this machine's own units are not ours.
  if echo "$output" | grep -i norvik; then fail "systemd-analyze has remarks on our units"; fi
  grep -q -- '--mode %i --dir /var/lib/norvik-doorlock/%i' "$units/norvik-doorlock@.service" || fail "template"
  echo "units verified"
  ;;

deb)
  need dpkg-deb "dpkg"
  need dpkg-shlibdeps "dpkg-dev"
  packages=$work/deb
  rm -rf "$packages"
  mkdir -p "$packages"
  (cd "$build" && cpack -G DEB -B "$packages" >"$packages/cpack.log") || { cat "$packages/cpack.log"; fail cpack; }
  deb=$(ls "$packages"/*.deb)
  [ "$(dpkg-deb -f "$deb" Package)" = norvik-doorlock ] || fail "package name"
  depends=$(dpkg-deb -f "$deb" Depends)
  for dependency in adduser libc6 libsqlite3-0 libqt6widgets6 libpq5; do
    echo "$depends" | grep -q "$dependency" || fail "Depends lacks $dependency: $depends"
  done
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for file in ./usr/bin/NorvikDoorlock ./usr/bin/lockgateway-tool ./usr/lib/liblockgateway.so \
              ./usr/lib/norvik-doorlock/libnorvik-window.so ./usr/lib/norvik-doorlock/libnorvik-postgres.so \
              ./usr/lib/libt5557encoder.so.1.0.0 ./usr/include/t5557encoder.h \
              ./usr/lib/pkgconfig/t5557encoder.pc ./usr/lib/systemd/system/norvik-doorlock.service \
              ./usr/lib/systemd/system/norvik-doorlock@.service \
              ./usr/share/doc/norvik-doorlock/copyright; do
    echo "$contents" | grep -qx -- "$file" || fail "not in the package: $file"
  done
  if echo "$contents" | grep -E '^\./(etc|var|home|tmp)/'; then fail "files outside /usr"; fi
  dpkg-deb -x "$deb" "$packages/root"
  dpkg-deb -e "$deb" "$packages/control"
  if objdump -p "$packages/root/usr/bin/NorvikDoorlock" | grep -E 'R(UN)?PATH'; then fail "an RPATH in the package"; fi
  grep -qx 'ExecStart=/usr/bin/NorvikDoorlock --headless --dir /var/lib/norvik-doorlock' \
    "$packages/root/usr/lib/systemd/system/norvik-doorlock.service" || fail "unit ExecStart"
  [ -x "$packages/control/postinst" ] || fail "no postinst"
  grep -q 'adduser --system' "$packages/control/postinst" || fail "postinst creates no user"
  if grep -E 'systemctl|deb-systemd-invoke' "$packages/control/postinst"; then fail "postinst starts the unit"; fi
  if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$deb" >"$packages/lintian.txt" 2>&1 || true
    cat "$packages/lintian.txt"
    if grep -q '^E:' "$packages/lintian.txt"; then fail "lintian reports errors"; fi
  else
    echo "SKIPPED: lintian is not installed; the package was not linted"
  fi
  echo "package $(basename "$deb") checked"
  ;;
*) fail "unknown step $step" ;;
esac
