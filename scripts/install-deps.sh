#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the hall.
# Idempotent: does nothing (and prints nothing) when everything is present.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-tidy
  libboost-dev libboost-system-dev libboost-date-time-dev libboost-thread-dev
  protobuf-compiler libprotobuf-dev
  libgoogle-glog-dev libgflags-dev
  libmariadb-dev mariadb-server mariadb-client
  libhiredis-dev redis-server
  libjsoncpp-dev
  libtinyxml-dev
  libmemcached-dev memcached
  libsnappy-dev
  nettle-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  tzdata
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Keep package installs from starting the system's own servers: tests start their own.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
