#!/usr/bin/env bash
# Installs the Debian packages Parlora needs: `setup.sh run` what building,
# packaging and running take; `setup.sh test` (the default) those and the
# test tools as well.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

# Building, packaging and running.
run_packages=(
  g++ cmake ninja-build pkg-config ca-certificates dpkg-dev file
  qt6-base-dev qt6-image-formats-plugins qt6-translations-l10n qt6-wayland libgl-dev fonts-noto-cjk fonts-noto-color-emoji
  libpulse-dev pulseaudio-utils
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libcurl4-openssl-dev libxcb1-dev
)
# Only the tests, fuzzing and benchmarks.
test_packages=(
  git libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev clang libclang-rt-14-dev
  xvfb xauth openbox trayer imagemagick sox iproute2 procps dbus-daemon pulseaudio nftables libssl-dev openssl
  lintian desktop-file-utils appstream man-db groff-base
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: setup.sh [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: run as root, or install sudo, to install these packages" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
