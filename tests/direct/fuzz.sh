#!/usr/bin/env bash
# Builds the direct protocol's fuzz target with Clang and libFuzzer (ASan and UBSan on the whole
# access layer) in build-fuzz/ and runs it, from the seeds, for SECONDS (default 180).
#   tests/direct/fuzz.sh [SECONDS] [libFuzzer options...]
# Findings are written to build-fuzz/findings/; replay one with
#   build-fuzz/tests/direct/direct_fuzz FILE   (or, in any build, build/tests/direct/direct_fuzz FILE)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
seconds=${1:-180}
shift || true

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed (apt-get install clang)" >&2; exit 2; }
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -g"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIX_FUZZ=ON \
  -DTARVIX_BUILD_GUI=OFF -DTARVIX_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build build-fuzz -j2 --target direct_fuzz

corpus=build-fuzz/corpus
mkdir -p "$corpus" build-fuzz/findings
# max_len fits a flood of a thousand results; the time-outs of the session are 5 s.
exec build-fuzz/tests/direct/direct_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=20 \
  -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 "$@" "$corpus" tests/direct/fuzz-seeds
