#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer into build-tsan/ (through the build lock) and runs the
# controller mapping's concurrency tests under it. TSAN_FILTER picks other tests. Not part of CI:
# the build compiles JUCE again.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=build-tsan TARGETS=quorvane_tests ./scripts/build.sh -DQUORVANE_TSAN=ON -DQUORVANE_BENCH=OFF

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
exec ./build-tsan/tests/quorvane_tests --gtest_filter="${TSAN_FILTER:-MappingStressTest*:MappingDevicesTest*:MappingDispatchTest*:MappingServiceTest*:MappingProcessorIntegrationTest*}"
