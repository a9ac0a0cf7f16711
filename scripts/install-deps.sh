#!/usr/bin/env bash
# Installs the Debian packages the build needs.
#   scripts/install-deps.sh           what building and running the server needs
#   scripts/install-deps.sh --tests   that, and what the tests, benchmarks and packaging checks need
#   scripts/install-deps.sh --fuzz    that, and the compiler of the fuzz targets
#   scripts/install-deps.sh --windows what scripts/windows.sh needs: mingw-w64 and Wine
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

# The server: compiler, CMake, the record store (SQLite, or PostgreSQL through libpq), the
# window, command lines, Chinese glyphs.
server=(
  build-essential cmake
  libsqlite3-dev libpq-dev
  qt6-base-dev
  libcli11-dev
  fonts-wqy-microhei
)
# The tests and benchmarks.
tests=(
  libgtest-dev libgmock-dev
  libbenchmark-dev libpugixml-dev
  postgresql        # the tests start a throwaway server; running the program does not need it
  pkg-config        # the installed card library is compiled against through pkg-config
  dpkg-dev file     # the .deb: CPack's dependency scan (dpkg-shlibdeps), dpkg-deb
  lintian           # checks the .deb
  systemd           # systemd-analyze verifies the units
)
# The libFuzzer targets (-DNORVIK_FUZZ=ON).
fuzz=(
  clang
)
# The Windows cross-builds and their checks under Wine: -posix compilers (std::thread), the
# sources of GoogleTest and the CLI11 header (both built into the Windows programs), and Wine
# with its 32-bit half (wine32 needs the i386 architecture).
windows=(
  build-essential cmake
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  googletest libcli11-dev
  wine wine64 wine32:i386
)

# The server's packages come with every set but --windows alone, whose build has no server yet.
packages=()
[ "$*" = "--windows" ] || packages=("${server[@]}")
for arg in "$@"; do
  case "$arg" in
    --tests) packages+=("${tests[@]}") ;;
    --fuzz) packages+=("${tests[@]}" "${fuzz[@]}") ;;
    --windows) packages+=("${windows[@]}") ;;
    *) echo "usage: $0 [--tests] [--fuzz] [--windows]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
for p in "${missing[@]}"; do
  if [[ "$p" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
done
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
