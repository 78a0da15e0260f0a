#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need, when any is missing.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools pkgconf libxcb1-dev libuchardet-dev
    libwayland-dev wayland-protocols
    # build: Qt's platform interface, for its Wayland connection; test: Qt's private headers
    # to switch accessibility on offscreen
    qt6-base-private-dev
    # run: Qt's own texts in the user's language, and the fonts that stand in for the window fonts
    qt6-translations-l10n qt6-qpa-plugins fonts-liberation2 fonts-urw-base35 xdg-utils
    # test: the fuzz targets are built with clang's libFuzzer
    clang libclang-rt-14-dev
    clang-format xvfb xauth xdotool x11-utils dbus dbus-bin at-spi2-core python3 python3-pyatspi
    imagemagick openbox orca speech-dispatcher xclip
    # test: the program natively on Wayland, under a headless compositor; wayvnc for the pointer
    # that it keeps on the seat
    qt6-wayland sway wl-clipboard wtype wayvnc
    desktop-file-utils appstream dpkg-dev file lintian
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
