#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (GCC, the first finding
# ends the run) into build-asan/ (through the build lock) and runs the complete suite, the
# hosting tests included, a short render of every factory program through the renderer, and the
# validators on the sanitizer build's bundles. Not part of CI: the build compiles JUCE again.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

BUILD_DIR=build-asan ./scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DQUORVANE_ASAN=ON -DQUORVANE_BENCH=OFF

# LeakSanitizer's suppressions name leaks inside JUCE's own LV2 hosting only (see the file).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=1 ${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0 ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1 ${UBSAN_OPTIONS:-}"

(cd build-asan && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 1800 -j 1)

render=build-asan/quorvane-render
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for program in 0 1 2 3 4; do
  "$render" -o "$out/program-$program.wav" --seconds 2 --program "$program" --note 1 --note 3@0.5 --note 6@1+0.5
done

# pluginval links no sanitizer runtime; the bundles need it loaded first. Its own leaks are not
# ours to judge, so LeakSanitizer stays off there (the suite above covers the plug-in's).
PLUGINVAL_PRELOAD="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)" \
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=0" ./scripts/validate.sh build-asan

echo "sanitize: clean in $(( $(date +%s) - start )) s"
