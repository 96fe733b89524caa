#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and AddressSanitizer into build-fuzz/ (through the build
# lock) and runs each fuzzer for FUZZ_SECONDS (default 60) on its seed corpus in fuzz/corpus/.
# New inputs go to build-fuzz/fuzz/found/, crashes, hangs and leaks to build-fuzz/fuzz/artifacts/;
# any finding fails the run. scripts/test.sh (and so CI) runs it for 30 s a target.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
export CC=${CC:-clang-14} CXX=${CXX:-clang++-14}

BUILD_DIR=build-fuzz TARGETS=fuzz_targets ./scripts/build.sh \
  -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF

# The fuzzers run outside the build lock: they use one core each, one after the other.
status=0
for fuzzer in build-fuzz/fuzz/*Fuzz; do
  name=$(basename "$fuzzer")
  mkdir -p "build-fuzz/fuzz/found/$name" "build-fuzz/fuzz/artifacts/$name"
  echo "== $name: $seconds s"
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/fuzz/artifacts/$name/" \
    "build-fuzz/fuzz/found/$name" "fuzz/corpus/$name" || status=1
done
exit $status
