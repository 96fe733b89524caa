#!/usr/bin/env bash
# Builds if needed, then writes the Debian package quorvane_VERSION_amd64.deb and the plain archive
# quorvane-VERSION-linux-x86_64.tar.gz into build/packages/ (BUILD_DIR overrides build). Both are
# made by CPack from the project's install rules, with stripped binaries. A build tree made with
# the sanitizers or for fuzzing, or not in Release, is refused: it is not what musicians should get.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}

./scripts/build.sh

cache=$build_dir/CMakeCache.txt
for option in QUORVANE_ASAN QUORVANE_TSAN QUORVANE_FUZZ; do
  if grep -q "^$option:BOOL=ON" "$cache"; then
    echo "package: $build_dir is configured with $option; packages come from a plain Release build" >&2
    exit 1
  fi
done
if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache"; then
  echo "package: $build_dir is not a Release build" >&2
  exit 1
fi

out=$build_dir/packages
rm -rf "$out"
flock /tmp/quorvane-build.lock cpack --config "$build_dir/CPackConfig.cmake" -B "$out" >"$build_dir/cpack.log" 2>&1 \
  || { cat "$build_dir/cpack.log"; exit 1; }
rm -rf "$out/_CPack_Packages"
for file in "$out"/*.deb "$out"/*.tar.gz; do
  echo "package: $(pwd)/$file"
done
