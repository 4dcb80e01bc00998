#!/usr/bin/env bash
# Installs what Sonavel needs to build, run and test on Debian 12. Idempotent: when every
# package is already there it does nothing (and needs no network).
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build mold pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl1-mesa-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav
  libespeak-ng-dev espeak-ng espeak-ng-data
  libsodium-dev libpulse-dev fonts-noto-cjk
  libmosquitto-dev mosquitto mosquitto-clients python3
  libuchardet-dev qt6-translations-l10n
  xvfb xauth pulseaudio pulseaudio-utils sox dbus tzdata
  dpkg-dev file lintian desktop-file-utils appstream sqlite3
  qt6-httpserver-dev qt6-websockets-dev chromium nodejs
)
# The browser test's driver (puppeteer-core, tests/browser) is installed with npm, which a
# nodejs from elsewhere may bring along; Debian's comes as its own package.
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
