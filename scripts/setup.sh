#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Parlavox need, when any is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-multimedia-dev libqt6svg6 qt6-qpa-plugins
    libespeak-ng-dev espeak-ng-data espeak-ng
    flite1-dev flite
    libsndfile1-dev libsoxr-dev lame pulseaudio pulseaudio-utils
    libpoppler-qt6-dev libpoppler-private-dev libzip-dev libxml2-dev poppler-utils
    desktop-file-utils appstream xvfb xauth dbus
    # Only record_format_bench runs these: the reference encoders it measures against.
    flac vorbis-tools opus-tools
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
