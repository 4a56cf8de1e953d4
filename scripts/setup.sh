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
  # The LV2 UI in jalv.gtk3: suil's module that puts an X11 UI in a GTK 3
  # window (libsuil_x11_in_gtk3.so) is in Debian's libsuil-0-0.
  libsuil-0-0
  # The LV2 plug-in in ffmpeg's lv2 filter.
  ffmpeg
  # Screenshots of the app under Xvfb (import).
  imagemagick
  # The engine on other CPUs: user-mode emulation and an aarch64 cross compiler.
  qemu-user g++-aarch64-linux-gnu libc6-dev-arm64-cross
  # The package and its tests: CPack's dependency search (file), lintian,
  # desktop-file-validate, man, and Ardour as the host of both plug-ins.
  file lintian desktop-file-utils man-db ardour
  # Windows: the MinGW-w64 cross compiler, zlib for it, Wine to run what it
  # builds, NSIS for the installer, GoogleTest's sources to build it for
  # MinGW, and the source packages' tools (the codecs are cross-built from
  # Debian's sources by scripts/build-windows.sh).
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 nsis googletest dpkg-dev
)

# apt-get source needs deb-src entries; add them beside each deb entry of
# Debian's own lists when none are there yet.
add_deb_src() {
  local lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
  if grep -qsE '^(deb-src|Types:.*deb-src)' "${lists[@]}"; then return 1; fi
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    if [ ! -f "$f" ] || ! grep -q 'deb.debian.org' "$f"; then continue; fi
    echo "setup: adding deb-src entries beside $f"
    sed 's/^Types: deb$/Types: deb-src/' "$f" | $SUDO tee "${f%.sources}-src.sources" >/dev/null
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    echo "setup: adding deb-src lines to /etc/apt/sources.list"
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee /etc/apt/sources.list.d/zarn-src.list >/dev/null
  fi
  return 0
}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
sources_added=0
if add_deb_src; then sources_added=1; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  if [ "$sources_added" -eq 1 ]; then $SUDO apt-get update -qq -o DPkg::Lock::Timeout=600; fi
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable realtime scheduling; answer it up front.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -qq -o DPkg::Lock::Timeout=600
$SUDO apt-get install -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends "${missing[@]}"
