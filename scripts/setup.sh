#!/usr/bin/env bash
# Installs what the build, the tests, the renderer and the packages need, and any packages named
# as arguments. Safe to run again: apt runs only when a package is missing. qemu-user: the tests
# run the renderer on emulated processors without AVX-512 and without AVX, to compare every
# instruction-set path.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  juce-modules-source juce-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  libexpat1-dev libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrandr-dev
  libxinerama-dev libxcursor-dev libxcomposite-dev libgl-dev libjack-jackd2-dev
  xvfb xauth locales
  libasound2 libfreetype6 libpng16-16 libjpeg62-turbo
  clang-14 libclang-rt-14-dev
  librsvg2-bin help2man
  dpkg-dev lintian desktop-file-utils lilv-utils liblilv-dev xdotool
  qemu-user
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests show parameter texts under a comma-decimal locale, as some hosts run.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "setup: generating the de_DE.UTF-8 locale"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" localedef -i de_DE -c -f UTF-8 -A /usr/share/locale/locale.alias de_DE.UTF-8
fi
