#!/usr/bin/env bash
# Renders this build's LV2 bundle beside two other instruments from Debian's packages (synthv1 and
# ZynAddSubFX, at their default patches) through one headless LV2 host in one run, eight notes
# held, and prints each one's speed. Extra arguments go to the host (--seconds, --repeats, --rate,
# --block, --notes). Installs the two instruments when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh synthv1-lv2 zynaddsubfx-lv2

build_dir=${BUILD_DIR:-build}
TARGETS="Quorvane_LV2 quorvane_lv2bench" ./scripts/build.sh
# One of them loads a GUI toolkit even without its editor: give it no display to look for.
LV2_PATH="$build_dir/Quorvane_artefacts/Release/LV2:/usr/lib/lv2" QT_QPA_PLATFORM=offscreen \
  "$build_dir/bench/quorvane_lv2bench" "$@" \
  urn:farrowgate:quorvane http://synthv1.sourceforge.net/lv2 http://zynaddsubfx.sourceforge.net
