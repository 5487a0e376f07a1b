#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Zarn needs,
# and generates the locales the tests run under. Does nothing when all of them
# are already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # lld: links the test executables several times faster than ld.bfd
  lld
  # Qt 6 and QCoro
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6sql6-sqlite
  qt6-httpserver-dev qt6-websockets-dev qcoro-qt6-dev
  # lrelease, for the translations (and the test fixture translation)
  qt6-l10n-tools
  # secrets, markdown, crypto, text
  libsecret-1-dev libsecret-tools gnome-keyring
  libcmark-gfm-dev libcmark-gfm-extensions-dev libssl-dev libicu-dev
  # release keys and signatures, archives (publishing, the local update feed),
  # and the run command's look for a zarn an update started
  openssl xz-utils procps
  # X11 root window backgrounds; the display's DPMS power level
  libxcb1-dev libxext-dev
  # the pixel check of downloaded JPEG pictures
  libjpeg-dev
  # unpacking the release archives of updates
  libarchive-dev
  # benchmarks (curl: the download benchmark's reference client)
  libbenchmark-dev curl
  # the apply benchmark's reference for the X11 root window
  feh
  # the tray benchmark finds the tray icons' windows
  x11-utils xdotool
  # desktop pictures: the GNOME, Cinnamon and MATE schemas on a real dconf
  # database, GIO's settings API (libglib2.0-dev), and sway (with swaybg) run headless
  gsettings-desktop-schemas cinnamon-desktop-data mate-desktop-common
  libglib2.0-bin libglib2.0-dev dconf-gsettings-backend dconf-service sway swaybg
  # reads back what swaybg draws on the headless sway
  grim
  # Qt's Wayland plugin: on a Wayland desktop (sway) zarn runs as a Wayland
  # client and meets the compositor's own output names; without it Qt falls
  # back to Xwayland. Xwayland itself, where the tests run zarn as an X11 client
  qt6-wayland xwayland
  # GNOME Shell run headless, which draws what the GNOME backend sets
  # (about 100 MiB to download without recommends)
  gnome-shell
  # test session: D-Bus, X server, tray host, locales
  dbus dbus-bin xvfb xauth x11-xserver-utils trayer locales
  # Xorg with its dummy driver: real RandR outputs that xrandr turns off, on
  # and moves, which the desktop backends' tests need where monitors matter
  # (Xvfb has one output)
  xserver-xorg-core xserver-xorg-video-dummy
  # drives the tray icon and its menu in the end-to-end test
  xdotool
  # stand-ins for logind and the screen savers on private buses
  python3-dbusmock
  # flag emoji of the country-code picker and the phone field
  fonts-noto-color-emoji
  # desktop settings services the desktop backends are tested against, and
  # xfdesktop, which draws what the XFCE backend sets
  xfconf xfdesktop4
  # KDE Plasma 5's real shell (plasmashell, its desktop containment and the
  # image wallpaper), run headless by the KDE backend's test
  plasma-workspace plasma-desktop
  # check and launch the desktop entries the program writes (autostart)
  desktop-file-utils libglib2.0-bin
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
lists_updated=false
update_lists() {
  $lists_updated && return 0
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get update -q
  lists_updated=true
}

# clang-query, for the check of the coroutine shapes g++ 12 miscompiles: the
# newest clang-tools-NN this Debian has (16 or later on Debian 12, 19 or later
# on Debian 13); one already installed is kept when it is 16 or later, the
# first that parses C++20's parenthesised aggregates.
newest_clang_tools() {
  local installed
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' 'clang-tools-[0-9]*' 2>/dev/null |
              awk '/install ok installed/ {print $1}' | sort -t- -k3 -n |
              awk -F- '$3 >= 16' | tail -n 1)
  if [ -n "$installed" ]; then echo "$installed"; return; fi
  update_lists >&2
  apt-cache pkgnames clang-tools- | grep -E '^clang-tools-[0-9]+$' | sort -t- -k3 -n | tail -n 1
}
clang_tools=$(newest_clang_tools)
if [ -z "$clang_tools" ]; then echo "This Debian has no clang-tools-NN package" >&2; exit 1; fi
packages+=("$clang_tools")

# The local identity service runs on Node.js. A Node.js that is already there
# (with its own npm) is kept; otherwise Debian's packages (Node.js 18 on Debian
# 12, 20 on Debian 13, both older than the service supports:
# testing/identity-server/install.sh then adds a pinned one).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

# Locales the tests switch to (as "<name>.UTF-8").
test_locales=(de_DE)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  update_lists
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# `locale -a` lists "de_DE.UTF-8" as "de_DE.utf8".
for name in "${test_locales[@]}"; do
  if ! locale -a 2>/dev/null | grep -qx "${name}.utf8"; then
    echo "Generating the locale ${name}.UTF-8"
    "${sudo_cmd[@]}" localedef -i "$name" -c -f UTF-8 -A /usr/share/locale/locale.alias "${name}.UTF-8"
  fi
  if ! locale -a 2>/dev/null | grep -qx "${name}.utf8"; then
    echo "The locale ${name}.UTF-8 could not be generated" >&2
    exit 1
  fi
done
