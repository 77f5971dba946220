#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need. Safe to run again:
# when everything is already there it changes nothing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libsqlite3-dev sqlite3 nlohmann-json3-dev libicu-dev libssl-dev libcurl4-openssl-dev libasio-dev
  libcrypt-dev libbrotli-dev libsecret-1-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev xvfb
)
# What the program itself needs at run time that --no-install-recommends would leave out: the
# system's trusted authorities, for the relay's HTTPS.
packages+=(ca-certificates)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
