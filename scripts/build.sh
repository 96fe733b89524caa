#!/usr/bin/env bash
# Configures and builds everything into build/ (override with BUILD_DIR). Builds are serialised
# with a lock so that two builds never compete for this machine's two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
"$(dirname "$0")/setup.sh"
build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
exec 9>/tmp/quorvane-build.lock
flock 9
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
fi
cmake --build "$build_dir" -j "$jobs" ${TARGETS:+--target $TARGETS}
