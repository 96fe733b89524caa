#!/usr/bin/env bash
# Runs the industry validators on the built bundles under a virtual display: pluginval at
# strictness 10 with a fixed seed on the VST3 (with Steinberg's validator inside its run) and on
# the LV2. Fails on any failure. Usage: scripts/validate.sh [BUILD_DIR] (default build).
# Where the validators are not found (see scripts/validators.sh) it says so in one line and skips
# them, unless QUORVANE_REQUIRE_VALIDATORS=1 (as CI sets), which makes that a failure.
# PLUGINVAL_PRELOAD names libraries to preload into pluginval: a sanitizer build's bundles need
# the sanitizer runtimes, which pluginval itself does not link.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
artefacts=$build_dir/Quorvane_artefacts/Release

. scripts/validators.sh
if ! find_validators; then
  if [ "${QUORVANE_REQUIRE_VALIDATORS:-0}" = 1 ]; then
    echo "validate: FAILED: pluginval and vst3validator not found in $validators_looked_in (set QUORVANE_TOOLS to their folder)" >&2
    exit 1
  fi
  echo "validate: skipped: pluginval and vst3validator not found in $validators_looked_in (set QUORVANE_TOOLS to their folder)"
  exit 0
fi
tools=$validators_dir

# JUCE 7.0.5 finds LV2 bundles only in ~/.lv2 and the system folders: a private HOME links ours.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir "$home/.lv2"
ln -s "$(cd "$artefacts/LV2/Quorvane.lv2" && pwd)" "$home/.lv2/Quorvane.lv2"

status=0
validate() {
  local name=$1
  shift
  local log="$home/$name.log" started=$SECONDS
  if "$@" >"$log" 2>&1 && ! grep -q -e '^!!! Test' -e 'FAILED' "$log"; then
    echo "validate: $name passed ($(grep -c '^Starting tests in' "$log") test groups, $((SECONDS - started)) s)"
  else
    cat "$log"
    echo "validate: $name FAILED ($((SECONDS - started)) s)"
    status=1
  fi
}

pluginval=("$tools/pluginval")
if [ -n "${PLUGINVAL_PRELOAD:-}" ]; then
  pluginval=(env "LD_PRELOAD=$PLUGINVAL_PRELOAD" "$tools/pluginval")
fi

validate VST3 xvfb-run -a "${pluginval[@]}" --strictness-level 10 --random-seed 42 \
  --vst3validator "$(cd "$tools" && pwd)/vst3validator" --validate "$artefacts/VST3/Quorvane.vst3"
validate LV2 env HOME="$home" xvfb-run -a "${pluginval[@]}" --strictness-level 10 --random-seed 42 \
  --validate urn:farrowgate:quorvane

exit $status
