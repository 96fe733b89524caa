#!/usr/bin/env bash
# Builds if needed, then installs the VST3 and LV2 bundles, the standalone application, the renderer,
# the desktop entry and the icons. Without options it installs for the current user (~/.vst3,
# ~/.lv2, ~/.local/...); `--prefix /usr` or `--prefix /usr/local` installs for everyone (asking
# for sudo when the folders are not writable). Other `cmake --install` options pass through.
# scripts/uninstall.sh removes what was installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}

./scripts/build.sh

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    --prefix) prefix=${args[i + 1]:-} ;;
    --prefix=*) prefix=${args[i]#--prefix=} ;;
  esac
done

# The nearest existing folder of the prefix tells whether this user may write there.
probe=$prefix
while [ ! -e "$probe" ]; do probe=$(dirname "$probe"); done
sudo_cmd=()
if [ ! -w "$probe" ] && [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

"${sudo_cmd[@]}" cmake --install "$build_dir" --strip "$@"
echo "install: installed under $prefix; the list of files is $build_dir/install_manifest.txt (scripts/uninstall.sh removes them)"
