#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test (under a virtual display, since
# hosting a plug-in may touch the windowing system), then the industry validators on both bundles,
# then every fuzz target for a short run so that none can rot.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
(cd build && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 900 -j 1)
./scripts/validate.sh build
FUZZ_SECONDS=${FUZZ_SECONDS:-30} ./scripts/fuzz.sh
