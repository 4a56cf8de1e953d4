#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Zarn needs.
# Idempotent: the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  clang clang-format clang-tidy libclang-rt-14-dev libfuzzer-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev valgrind
  # The maths functions' test: MPFR's correctly rounded results.
  libmpfr-dev
  juce-modules-source lv2-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
  libgl-dev libcurl4-gnutls-dev
  libflac-dev libvorbis-dev libogg-dev
  fonts-dejavu-core
  xvfb xauth xdotool x11-utils jackd2 jack-tools jalv lilv-utils sordi sox python3
  # The LV2 plug-in in ffmpeg's lv2 filter.
  ffmpeg
  # Screenshots of the app under Xvfb (import).
  imagemagick
  # The engine on other CPUs: user-mode emulation and an aarch64 cross compiler.
  qemu-user g++-aarch64-linux-gnu libc6-dev-arm64-cross
  # The package and its tests: CPack's dependency search (file), lintian,
  # desktop-file-validate, man, and Ardour as the host of both plug-ins.
  file lintian desktop-file-utils man-db ardour
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable realtime scheduling; answer it up front.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
