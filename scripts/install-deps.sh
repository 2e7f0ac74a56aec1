#!/usr/bin/env bash
# Installs every Debian and npm dependency of the workstation. Safe to run again: it only installs what is missing.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false

debian_packages=(
  build-essential cmake ninja-build pkg-config mold git chromium
  libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth x11-utils imagemagick
  libayatana-appindicator3-dev libnotify-dev xdg-utils desktop-file-utils python3 python3-gi
  libssl-dev openssl libargon2-dev nlohmann-json3-dev libpoppler-private-dev poppler-utils qpdf libzip-dev libbrotli-dev libicu-dev
  libcurl4-openssl-dev libasio-dev libspdlog-dev libfmt-dev
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11 libglib2.0-bin fonts-noto-color-emoji
  libgtest-dev libgmock-dev googletest libbenchmark-dev minisign strace libseccomp-dev
)

# One question to dpkg for all of them: a second `make run` spends no time here.
declare -A installed=()
while read -r p; do installed[$p]=1; done < <(dpkg-query -W -f='${Package} ${Status}\n' "${debian_packages[@]}" 2>/dev/null |
  awk '/ install ok installed$/ { print $1 }')
missing=()
for p in "${debian_packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then
    missing+=("$p")
  fi
done
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "Installing Node.js and npm"
  $SUDO apt-get install -y -q --no-install-recommends nodejs npm
fi

# npm packages: the web user interface, the end-to-end client and the SQLCipher amalgamation, each from its lock file.
for dir in web e2e third_party/sqlcipher; do
  if [ -f "$top/$dir/package.json" ]; then
    lock="$top/$dir/package-lock.json"
    stamp="$top/$dir/node_modules/.install-stamp"
    if [ ! -f "$stamp" ] || [ "$lock" -nt "$stamp" ]; then
      echo "Installing npm packages in $dir"
      (cd "$top/$dir" && npm ci --no-audit --no-fund --loglevel=error)
      touch "$stamp"
    fi
  fi
done
