#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh release   -> build/release (warnings as errors)
#   scripts/build.sh asan      -> build/asan (AddressSanitizer + UBSan)
#   scripts/build.sh fuzz      -> build/fuzz (clang, libFuzzer targets only)
#   scripts/build.sh KIND TARGET...  builds only those targets of the tree
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
shift || true
targets=()
for target in "$@"; do targets+=(--target "$target"); done
# Line tables are enough for stack traces and cost far less to compile.
lean_debug=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
case "$kind" in
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORA_WERROR=ON "${lean_debug[@]}") ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORA_WERROR=ON -DVELLORA_SANITIZE=ON "${lean_debug[@]}") ;;
  fuzz)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang
                 -DCMAKE_CXX_COMPILER=clang++ -DVELLORA_LIBFUZZER=ON -DVELLORA_BUILD_TESTS=OFF) ;;
  bench)   args=(-DCMAKE_BUILD_TYPE=Release -DVELLORA_BUILD_BENCH=ON -DVELLORA_BUILD_TESTS=OFF) ;;
  *) echo "usage: $0 release|asan|fuzz|bench" >&2; exit 2 ;;
esac
cmake -S "$here" -B "$here/build/$kind" -G Ninja "${args[@]}" >/dev/null
# -l keeps several builds on one machine from drowning it; no effect when idle.
cmake --build "$here/build/$kind" "${targets[@]}" -j "$(nproc)" -- -l "$(( $(nproc) + 2 ))"
