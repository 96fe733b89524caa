#!/usr/bin/env bash
# Fails if a binary holds an out-of-line function that takes 32- or 64-byte vectors. The engine's
# hottest loops are built for AVX-512, AVX2 and the baseline in one binary; such a function, if
# not inlined, is compiled once for the baseline, which passes these vectors in memory, while a
# caller built for AVX passes them in registers, so the function would read garbage. Clones built
# for one instruction set each ("[clone .avx2]" and the like) and their dispatchers are not such
# copies. Usage: no-wide-vector-calls.sh BINARY...
set -euo pipefail
status=0
for binary in "$@"; do
  found=$(nm -C --defined-only "$binary" | grep -E ' [tTwW] ' \
          | grep -E '__vector\((8|16)\)|double __vector\(4\)|long __vector\((4|8)\)' | grep -v '\[clone \.' || true)
  if [ -n "$found" ]; then
    echo "$binary: out-of-line functions taking wide vectors:"
    echo "$found"
    status=1
  fi
done
exit $status
