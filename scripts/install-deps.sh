#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Zarn needs.
# Does nothing when all of them are already installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 6 and QCoro
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6sql6-sqlite
  qt6-httpserver-dev qt6-websockets-dev qcoro-qt6-dev
  # secrets, markdown, crypto, text
  libsecret-1-dev libsecret-tools gnome-keyring
  libcmark-gfm-dev libcmark-gfm-extensions-dev libssl-dev libicu-dev
  # benchmarks (curl: the download benchmark's reference client)
  libbenchmark-dev curl
  # test session: D-Bus, X server, tray host
  dbus dbus-bin xvfb xauth x11-xserver-utils trayer
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
