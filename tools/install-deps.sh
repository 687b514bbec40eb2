#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when some are missing.
set -euo pipefail
packages=(cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev libpng-dev mesa-common-dev libosmesa6-dev
          g++-mingw-w64-i686 binutils-mingw-w64-i686)
# The layer check and the generated-table check in CI.
packages+=(python3)
# The GLX front (glx/) and the real X11 programs run on it under a virtual X server.
packages+=(libx11-dev libxext-dev libgl-dev xvfb mesa-utils freeglut3-dev x11-apps imagemagick piglit)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# The control panel's real Win32 page is looked at under wine on a virtual X display: 32-bit
# wine, Xvfb, a Japanese font for the Japanese resources and xwd for the screenshots.
wine_packages=(wine wine32 xvfb fonts-ipafont-gothic x11-apps)
wine_missing=()
for p in "${wine_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || wine_missing+=("$p")
done
if [ ${#wine_missing[@]} -gt 0 ]; then
  echo "installing: ${wine_missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${wine_missing[@]}" ||
    echo "install-deps: wine could not be installed; the control panel's wine test will be skipped"
fi
