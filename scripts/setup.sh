#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need, and the web
# application's npm packages (from its lockfile). Safe to run again: when everything is already
# there it changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libsqlite3-dev sqlite3 nlohmann-json3-dev libicu-dev libssl-dev libcurl4-openssl-dev libasio-dev
  libcrypt-dev libbrotli-dev libsecret-1-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev clang-format xvfb xauth
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev brotli
  webkit2gtk-driver x11-utils chromium
)
# The dial-code picker shows country flags, which are emoji: a colour emoji font draws them.
packages+=(fonts-noto-color-emoji)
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

# The web application's packages. Node.js comes with the machine: its build tools need 20.19 or
# later, and Debian 12's own nodejs is 18, so it cannot stand in. npm ci runs again only when the
# lockfile changed since the last install.
if [ -f ui/package-lock.json ]; then
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "setup: Node.js 20.19 or later with npm is needed to build the web application in ui/" \
         "(Debian 12's nodejs is 18, too old for it); none is on PATH" >&2
    exit 1
  fi
  if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number);
                process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
    echo "setup: Node.js 20.19 or later is needed to build the web application in ui/;" \
         "$(command -v node) is $(node --version)" >&2
    exit 1
  fi
  sum=$(sha256sum ui/package-lock.json | cut -d' ' -f1)
  if [ "$(cat ui/node_modules/.dorvane-lock-sum 2>/dev/null)" != "$sum" ]; then
    (cd ui && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
    echo "$sum" > ui/node_modules/.dorvane-lock-sum
  fi
fi
